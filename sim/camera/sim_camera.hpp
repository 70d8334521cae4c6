// The simulated camera of the virtual instrument.
//
// It looks at the instrument's World (light level, ND transmission, stage focus)
// through the optics of sim/camera/camera_model.hpp and publishes frames on a
// camera link (sim/camera/camera_link.hpp) at the rate of the mode the library
// opened, into the link's ring of buffers. The stand-in acquisition library finds
// the link through VEXA_SIM_CAMERA; everything the library sets (frame size, bit
// depth, rate, frame skip, gain, shutter, window origin) it reads from the link.
//
// The frame clock runs on the library's time scale, so a test at scale 0.01
// sees a 30 frames-per-second camera deliver 3000 frames a second (or as many
// as it can render).
#ifndef VEXA_SIM_CAMERA_SIM_CAMERA_HPP
#define VEXA_SIM_CAMERA_SIM_CAMERA_HPP

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/shared_memory.hpp"
#include "platform/thread.hpp"
#include "sim/camera/camera_link.hpp"
#include "sim/camera/camera_model.hpp"
#include "sim/world/world.hpp"

namespace vx::sim {

struct CameraOptions {
    std::uint32_t max_width = 1024;
    std::uint32_t max_height = 1024;
    std::uint32_t max_bytes_per_pixel = 2;
    std::uint32_t slots = 8;
    std::string link_name;  // empty: a name of its own, unique on the machine
    CameraModel model;
};

class SimCamera {
public:
    explicit SimCamera(World &world, CameraOptions options = {});
    ~SimCamera();
    SimCamera(const SimCamera &) = delete;
    SimCamera &operator=(const SimCamera &) = delete;

    // Creates the link and starts the frame clock. False when the link cannot
    // be created or the thread cannot start.
    bool start();
    void stop();

    // The link's name, and setting it into VEXA_SIM_CAMERA for the stand-in.
    const std::string &link_name() const { return options_.link_name; }
    bool export_link() const;

    std::uint64_t frames() const;
    // The link as the camera sees it (for tests that look at the settings).
    const LinkHeader *link() const { return header_; }

private:
    void run();
    void produce(LinkHeader &h, std::uint32_t generation, std::int64_t number);

    World &world_;
    CameraOptions options_;
    platform::SharedMemory memory_;
    LinkHeader *header_ = nullptr;
    platform::Thread thread_;
    std::atomic<bool> stopping_{false};
    std::unique_ptr<FrameRenderer> renderer_;
};

}  // namespace vx::sim

#endif
