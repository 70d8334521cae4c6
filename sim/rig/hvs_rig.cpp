/*
 * Builds a simulated HVS rig in one process: a virtual instrument with its world model, a
 * simulated camera and a CAN bridge connection. It also writes the INI and calibration files that
 * the acquisition and CAN code read. start() performs these steps in a fixed order and returns
 * false with a reason at the first failure, without undoing the earlier steps. stop(), which the
 * destructor also calls, shuts everything down. set_wheel, wheel and bright_level then drive the
 * ND wheel and measure frame brightness through the real library calls.
 */
#include "sim/rig/hvs_rig.hpp"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "acquisition/acquisition.h"
#include "can/agc_law.hpp"
#include "can/can_agc.h"
#include "can/can_events.h"
#include "can/can_library.hpp"
#include "can/can_nodes.h"
#include "core/memory.h"
#include "platform/events.hpp"
#include "platform/files.hpp"
#include "platform/file_handle.hpp"
#include "platform/paths.hpp"
#include "platform/process_guard.hpp"
#include "platform/system.hpp"
#include "platform/time_scale.hpp"

namespace vx::sim {
namespace {

bool write_text(const std::string &path, const std::string &text)
{
    platform::FileHandle file = platform::open_file_handle(path.c_str(), "wb");
    // Returns false if the file cannot be opened or fewer bytes than the text holds are written.
    return file && std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
}

std::string ini_text(const RigOptions &o)
{
    char text[512];
    // The fields fill in the acquisition device's rate, size and shutter from the rig options.
    // Text longer than 512 bytes would be truncated.
    std::snprintf(text, sizeof text,
                  "[ACQDEVICE1]\nNAME=SimGrabber\nMODULE=pulsaracq.dll\nGRAB DATA BUFFERS=8\n"
                  "[ACQDEVICE1.INPUT1]\nNAME=Camera\nPIXEL SIZE=7.4\n"
                  "[ACQDEVICE1.INPUT1.MODE1]\nNAME=Live\nDATA RATE=%g\nMAX USER WIDTH=%d\n"
                  "MAX USER HEIGHT=%d\nDATA RESOLUTION=8\nMEAS INTEGRATION PERIOD=10\nMAN SHUTTER=%g\n",
                  o.rate, o.width, o.height, o.shutter_ms);
    return text;
}

std::string calibration_text(const RigOptions &o, const std::array<std::uint8_t, 6> &mac)
{
    char text[512];
    // The bridge MAC written here comes from the virtual instrument, so the calibration file names
    // the bridge the rig connects to.
    std::snprintf(text, sizeof text,
                  "[system]\nsystem_type: 23\ninstr_board_type: 8\n"
                  "can_bridge_mac: %02X:%02X:%02X:%02X:%02X:%02X\nend\n"
                  "[camera]\ncamera_type: 14\ncamera_control: 1\nlive_mode: 1\nend\n"
                  "[light]\nagc_target: %d\nav_flag: 1\nend\n[nodes]\nfocus_nd_wheel: 1\nend\n",
                  mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], o.agc_target);
    return text;
}

}  // namespace

HvsRig::HvsRig(RigOptions options) : options_(std::move(options))
{
    sys_info_init(&si_);
}

HvsRig::~HvsRig()
{
    stop();
}

bool HvsRig::start(std::string &why)
{
    platform::set_time_scale(options_.time_scale);
    std::random_device seed;
    // Two random values give the guard scope a fresh name on each start.
    const std::string scope = "rig" + std::to_string(seed()) + std::to_string(seed());
    platform::set_env_value(platform::kGuardScopeVariable, scope.c_str());
    // The configuration and module locations are set in the environment before anything that reads
    // them starts.
    platform::set_env_value("SystemRoot", options_.work_dir.c_str());
    platform::set_env_value("DP_CONFIG_DIR", options_.work_dir.c_str());
    platform::set_env_value("DP_MODULE_DIR", options_.module_dir.c_str());

    InstrumentConfig config;
    config.family = InstrumentFamily::hvs;
    vi_ = std::make_unique<VirtualInstrument>(config);
    // The instrument's address is exported so that library code in this process can find the
    // simulation.
    if (!vi_->start() || !platform::set_env_value(kSimAddressVariable, vi_->address().c_str())) {
        why = "the virtual instrument did not start";
        return false;
    }
    const double light = options_.light;
    const double density = options_.nd_density_range;
    vi_->world().update([light, density](WorldState &s) {
        s.light_level = light;
        s.nd_density_range = density;
    });

    CameraOptions camera;
    camera.max_width = static_cast<std::uint32_t>(options_.width);
    camera.max_height = static_cast<std::uint32_t>(options_.height);
    camera.max_bytes_per_pixel = 1;
    camera_ = std::make_unique<SimCamera>(vi_->world(), camera);
    if (!camera_->start() || !camera_->export_link()) {
        why = "the camera did not start";
        return false;
    }

    // The bus, as power-on leaves it: connected to the instrument's bridge.
    const can::BusLibrary *bus = can::bus();
    if (bus == nullptr) {
        why = "the bus library did not load";
        return false;
    }
    std::uint8_t entries[CAN_MAX_BRIDGES * CAN_BRIDGE_ENTRY_BYTES] = {};
    // The first four bytes of the first bridge entry are copied out as the bridge address to
    // connect to.
    if (bus->EnumerateBridges(entries, CAN_MAX_BRIDGES) < 1) {
        why = "no bridge was found";
        return false;
    }
    std::uint32_t address = 0;
    std::memcpy(&address, entries, sizeof address);
    if (bus->Connect(address) != 1) {
        why = "the bridge did not connect";
        return false;
    }
    // Recorded so that stop() unregisters events and disconnects only when a connection was made.
    connected_ = true;

    const std::string cal = options_.work_dir + platform::kPathSeparator + "system.cal";
    if (!write_text(options_.work_dir + platform::kPathSeparator + "DiZez.ini", ini_text(options_)) ||
        !write_text(cal, calibration_text(options_, vi_->bridge().mac()))) {
        why = "the INI or calibration file could not be written";
        return false;
    }
    // acq_mgrinit reads the calibration file just written, so the file must exist before this
    // call.
    if (const int rc = acq_mgrinit(&si_, 0, cal.c_str())) {
        why = "acq_mgrinit failed: " + std::to_string(rc);
        return false;
    }
    // What power-on would have found and made: the nodes the configuration
    // requires, and the event that tells when the ND wheel has stopped.
    si_.can.available = si_.can.required;
    wheel_stopped_ = platform::create_event(true, true, CAN_NDWHEEL_STOPPED_EVENT);
    // These three calls run in order and stop at the first nonzero result.
    if (can_register_events(&si_, 1) != 0 || pl_grab_frames(0, 0) != 0 || can_agc_init() != 0) {
        why = "events, the live grab or gain control did not start";
        return false;
    }
    return true;
}

void HvsRig::stop()
{
    // Gain control and acquisition are shut down before the bus connection, and the simulated
    // camera and instrument are stopped last.
    can_agc_shutdown();
    acq_shutdown();
    if (connected_) {
        can_register_events(&si_, 0);
        if (const can::BusLibrary *bus = can::bus())
            bus->Disconnect();
        connected_ = false;
    }
    platform::close_event(wheel_stopped_);
    wheel_stopped_ = nullptr;
    // Setting the pointer to null after freeing it means that a second stop() does not free it
    // again.
    u_mem_free(si_.can.bridge);
    si_.can.bridge = nullptr;
    if (camera_)
        camera_->stop();
    if (vi_)
        vi_->stop();
}

int HvsRig::set_wheel(std::int32_t level)
{
    // A write failure is returned as is. Otherwise the result is that of waiting for the wheel's
    // move to finish.
    if (const int rc = can_write_ndw_llcLevel(&si_, level, 1))
        return rc;
    return ac_llc_wait(&si_);
}

std::int32_t HvsRig::wheel()
{
    std::int32_t level = -1;
    // -1 stands for both a failed read and no level read.
    return can_read_ndw_llcLevel(&si_, &level, 1) == 0 ? level : -1;
}

std::uint32_t HvsRig::bright_level()
{
    const auto pixels = static_cast<std::size_t>(options_.width) * static_cast<std::size_t>(options_.height);
    std::vector<std::uint8_t> frame(pixels);
    acq_frame_buffer fb{0, 0, options_.width, options_.height, 1, 1, frame.data(), frame.size()};
    // A frame made after whatever just changed: two frames from now.
    const std::uint64_t after = camera_->frames() + 2;
    // The wait lasts at most about 5000 × 1 ms. If the camera falls behind, the frame is copied
    // anyway.
    for (int i = 0; i < 5000 && camera_->frames() < after; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A failed copy reads as brightness 0.
    if (pl_copy_fb(&fb) != 0)
        return 0;
    std::vector<std::uint32_t> hist(256);
    // The 8-bit frame is binned into 256 levels, using the width as the row stride.
    can::agc_histogram(frame.data(), 1, static_cast<std::size_t>(options_.width),
                       static_cast<std::size_t>(options_.height), static_cast<std::size_t>(options_.width), 255,
                       hist.data());
    return can::agc_bright_level(hist.data(), 255);
}

}  // namespace vx::sim
