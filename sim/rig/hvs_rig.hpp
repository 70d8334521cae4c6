// An HVS instrument in one process, ready for the library: the virtual
// instrument (bridge, nodes, world) and its simulated camera, the stand-in bus
// and acquisition libraries loaded by name from one directory, the bus connected
// and its events registered, and the acquisition system initialised from an
// HVS calibration with its live frame buffer running.
//
// It is what the gain-control tests and benchmarks stand on, and what an
// application developer can start to try the camera and its gain control
// without hardware.
#ifndef VEXA_SIM_RIG_HVS_RIG_HPP
#define VEXA_SIM_RIG_HVS_RIG_HPP

#include <cstdint>
#include <memory>
#include <string>

#include "instrument/sysinfo.h"
#include "platform/events.hpp"
#include "sim/camera/sim_camera.hpp"
#include "sim/vi/virtual_instrument.hpp"

namespace vx::sim {

struct RigOptions {
    double time_scale = 1.0;      // of the library and the simulator alike
    std::string work_dir;         // where the INI and calibration files go (must exist)
    std::string module_dir;       // holds VexaCANopen, DiZez and pulsaracq
    std::int32_t width = 128;     // the camera's one mode: 8 bits at rate frames/s
    std::int32_t height = 96;
    double rate = 30;
    double shutter_ms = 40;       // exposure: the open wheel saturates the image fourfold
    double light = 1.0;           // the light source's output in the world
    double nd_density_range = 3.0; // the fitted ND wheel's optical density range
    std::uint16_t agc_target = 127;
};

class HvsRig {
public:
    explicit HvsRig(RigOptions options);
    ~HvsRig();
    HvsRig(const HvsRig &) = delete;
    HvsRig &operator=(const HvsRig &) = delete;

    // Brings everything up; false with why set when a step fails.
    bool start(std::string &why);
    void stop();

    sysInfo &record() { return si_; }
    VirtualInstrument &instrument() { return *vi_; }
    SimCamera &camera() { return *camera_; }

    // Moves the ND wheel to a light level as the library counts it and waits
    // for it to stand; 0 or the library's code.
    int set_wheel(std::int32_t level);
    // The wheel's light level, -1 when it cannot be read.
    std::int32_t wheel();
    // The bright level (AGC's measure, 0-255) of the newest live frame.
    std::uint32_t bright_level();

private:
    RigOptions options_;
    sysInfo si_{};
    std::unique_ptr<VirtualInstrument> vi_;
    std::unique_ptr<SimCamera> camera_;
    bool connected_ = false;
    platform::EventHandle wheel_stopped_ = nullptr;  // the ND wheel's "stopped" event, held as power-on holds it
};

}  // namespace vx::sim

#endif
