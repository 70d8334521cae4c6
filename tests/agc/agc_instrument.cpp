/*
 * Builds a whole simulated instrument for each gain-control test and takes it down again. SetUp
 * points the environment at the test's directory and starts the virtual instrument and its camera.
 * It connects the bus to the instrument's one bridge and writes the INI and calibration files. It
 * then initialises acquisition, CAN events, the live grab and gain control in that order,
 * asserting 0 from each. TearDown undoes this in roughly reverse order, and the helpers move the
 * ND wheel through si_ and measure fresh frames.
 */
#include "agc_instrument.hpp"

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "acquisition/acquisition.h"
#include "can/agc_law.hpp"
#include "can/can_events.h"
#include "can/can_library.hpp"
#include "can/can_nodes.h"
#include "core/memory.h"
#include "platform/process_guard.hpp"
#include "platform/system.hpp"
#include "platform/time_scale.hpp"

namespace vx::test {
namespace {

// One camera, one mode: 128 x 96 pixels of 8 bits at 30 frames a second.
const char *const kIni = R"([ACQDEVICE1]
NAME=SimGrabber
MODULE=pulsaracq.dll
GRAB DATA BUFFERS=8
[ACQDEVICE1.INPUT1]
NAME=Camera
PIXEL SIZE=7.4
[ACQDEVICE1.INPUT1.MODE1]
NAME=Live
DATA RATE=30
MAX USER WIDTH=128
MAX USER HEIGHT=96
DATA RESOLUTION=8
MEAS INTEGRATION PERIOD=10
MAN SHUTTER=10
)";

// Formats the MAC as six upper-case hex pairs joined by colons, e.g.
// {0x00,0x1A,0x2B,0x3C,0x4D,0x5E} gives 00:1A:2B:3C:4D:5E, 17 characters inside the 32-byte
// buffer.
std::string hvs_calibration(const std::array<std::uint8_t, 6> &mac)
{
    char mac_text[32];
    std::snprintf(mac_text, sizeof mac_text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3],
                  mac[4], mac[5]);
    return std::string("[system]\nsystem_type: 23\ninstr_board_type: 8\ncan_bridge_mac: ") + mac_text +
           "\nend\n[camera]\ncamera_type: 14\ncamera_control: 1\nlive_mode: 1\nend\n"
           "[light]\nagc_target: 127\nav_flag: 1\nend\n[nodes]\nfocus_nd_wheel: 1\nend\n";
}

}  // namespace

void AgcInstrument::SetUp()
{
    platform::set_time_scale(scale_);
    std::random_device seed;
    // Two random draws make the guard scope name differ from run to run.
    const std::string scope = "agc" + std::to_string(seed()) + std::to_string(seed());
    platform::set_env_value(platform::kGuardScopeVariable, scope.c_str());
    // The library reads its INI under SystemRoot; this and DP_CONFIG_DIR both point at dir_, where
    // DiZez.ini and system.cal are written before acq_mgrinit.
    platform::set_env_value("SystemRoot", dir_.path().string().c_str());
    platform::set_env_value("DP_CONFIG_DIR", dir_.path().string().c_str());
    platform::set_env_value("DP_MODULE_DIR", tree_path(VEXA_INSTRUMENT_MODULES_DIR).c_str());

    vx::sim::InstrumentConfig config;
    config.family = vx::sim::InstrumentFamily::hvs;
    vi_ = std::make_unique<vx::sim::VirtualInstrument>(config);
    ASSERT_TRUE(vi_->start());
    // The address exists only after start() succeeds, so it is published here and not earlier.
    ASSERT_TRUE(platform::set_env_value(vx::sim::kSimAddressVariable, vi_->address().c_str()));
    vi_->world().update([](vx::sim::WorldState &s) { s.light_level = 1.0; });

    vx::sim::CameraOptions options;
    options.max_width = 128;
    options.max_height = 96;
    options.max_bytes_per_pixel = 1;
    camera_ = std::make_unique<vx::sim::SimCamera>(vi_->world(), options);
    ASSERT_TRUE(camera_->start());
    ASSERT_TRUE(camera_->export_link());

    // The bus, as power-on leaves it: connected to the instrument's bridge.
    const vx::can::BusLibrary *bus = vx::can::bus();
    ASSERT_NE(bus, nullptr);
    std::uint8_t entries[CAN_MAX_BRIDGES * CAN_BRIDGE_ENTRY_BYTES] = {};
    // Exactly one bridge must be found; the first four bytes of its entry are its address, copied
    // out with memcpy rather than read through a cast pointer.
    ASSERT_EQ(bus->EnumerateBridges(entries, CAN_MAX_BRIDGES), 1);
    std::uint32_t address;
    std::memcpy(&address, entries, sizeof address);
    ASSERT_EQ(bus->Connect(address), 1);

    write_file(dir_.file("DiZez.ini"), kIni);
    write_file(dir_.file("system.cal"), hvs_calibration(vi_->bridge().mac()));
    sys_info_init(&si_);
    PrintCapture capture;
    ASSERT_EQ(acq_mgrinit(&si_, 0, dir_.file("system.cal").c_str()), 0) << capture.text();
    si_.can.available = si_.can.required;
    ASSERT_EQ(can_register_events(&si_, 1), 0);
    ASSERT_EQ(pl_grab_frames(0, 0), 0);
    ASSERT_EQ(can_agc_init(), 0);
}

// Gain control goes first, then acquisition, events and the bus. The bridge record is freed and
// nulled so si_ keeps no dangling pointer. camera_ and vi_ are checked because a failed ASSERT in
// SetUp can return before they exist.
void AgcInstrument::TearDown()
{
    can_agc_shutdown();
    acq_shutdown();
    can_register_events(&si_, 0);
    if (const vx::can::BusLibrary *bus = vx::can::bus())
        bus->Disconnect();
    u_mem_free(si_.can.bridge);
    si_.can.bridge = nullptr;
    if (camera_)
        camera_->stop();
    if (vi_)
        vi_->stop();
}

void AgcInstrument::set_wheel(std::int32_t level)
{
    ASSERT_EQ(can_write_ndw_llcLevel(&si_, level, 1), 0);
    ASSERT_EQ(ac_llc_wait(&si_), 0);
}

std::int32_t AgcInstrument::wheel()
{
    std::int32_t level = -1;
    EXPECT_EQ(can_read_ndw_llcLevel(&si_, &level, 1), 0);
    return level;
}

std::uint32_t AgcInstrument::bright_level()
{
    std::vector<std::uint8_t> frame(128 * 96);
    acq_frame_buffer fb{0, 0, 128, 96, 1, 1, frame.data(), frame.size()};
    // A frame made after the last wheel move.
    const std::uint64_t after = camera_->frames() + 2;
    // The wait's result is not checked: after 5 s the copy is taken anyway.
    eventually([&] { return camera_->frames() >= after; }, 5000);
    EXPECT_EQ(pl_copy_fb(&fb), 0);
    std::vector<std::uint32_t> hist(256);
    // One byte per pixel, a 128 x 96 region in rows of 128, top 255; the bright level is where the
    // hundredth pixel from the top lies, or 0 below 100 pixels.
    vx::can::agc_histogram(frame.data(), 1, 128, 96, 128, 255, hist.data());
    return vx::can::agc_bright_level(hist.data(), 255);
}

// Polls every 2 ms of real time; the last check after the deadline still counts a condition that
// turns true as time runs out, and a limit_ms of 0 gives one check.
bool AgcInstrument::eventually(const std::function<bool()> &cond, int limit_ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (std::chrono::steady_clock::now() < end) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return cond();
}

can_agc_status AgcInstrument::status()
{
    can_agc_status s{};
    can_agc_get_status(&s);
    return s;
}

}  // namespace vx::test
