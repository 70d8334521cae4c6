// A motion controller set up on the simulated serial controller: three linear
// axes X, Y and Z (2000 counts per inch) with home switches at the world's
// origin, limit switches, and a Z stop above the Z travel. The controller runs
// firmware 2.3 (every feature of its family) unless a test says otherwise.
//
// The controller is made through the simulator's control channel: in the test's
// own process (native build), or in the simulator program that maps it into Wine
// as a COM port (Windows build; see tests/devices/serial_fixture.hpp).
#ifndef VEXA_TESTS_MOTION_FIXTURE_H
#define VEXA_TESTS_MOTION_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "devices/device_table.h"
#include "instrument/sysinfo.h"
#include "motion/motion.h"
#include "platform/system.hpp"
#include "platform/time_scale.hpp"
#include "sim/control/control_channel.hpp"
#include "sim/control/motion_clients.hpp"
#include "support/test_support.hpp"

namespace vx::test {

constexpr double kMotionTimeScale = 0.05;
constexpr double kRemoteTimeScale = 0.2;
// Counts per inch of every test axis, and the simulator's counts per millimetre.
constexpr double kCountsPerInch = 2000.0;
constexpr double kCountsPerMm = kCountsPerInch / 25.4;

inline const char *kStageConfig =
    "# three linear axes\n"
    "NAME simstage\n"
    "VERSION 1 0\n"
    "AXIS 0 X\n"
    "STEPS_PER_REV 200\n"
    "MICROSTEP 10\n"
    "PITCH_GEARRATIO 1\n"
    "HOME_TYPE 1\n"
    "GOT_LIMITS 1\n"
    "TRAVEL -5 5\n"
    "AXIS 1 Y\n"
    "STEPS_PER_REV 200\n"
    "MICROSTEP 10\n"
    "PITCH_GEARRATIO 1\n"
    "HOME_TYPE 1\n"
    "TRAVEL -5 5\n"
    "AXIS 2 Z\n"
    "steps_per_rev 200\n"
    "MICROSTEP 10\n"
    "PITCH_GEARRATIO 1\n"
    "HOME_TYPE 1\n"
    "TRAVEL -2 2\n";

class MotionSimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const bool named = vx::platform::env_value(vx::sim::kSimulatorPortVariable).has_value();
        channel = vx::sim::open_control_channel();
        ASSERT_TRUE(channel != nullptr) << "the simulator program cannot be reached";
        // A controller in another process (under Wine, perhaps) answers slower:
        // its exchanges get more of the real time that a deadline allows.
        time_scale = channel->remote() ? kRemoteTimeScale : kMotionTimeScale;
        vx::platform::set_time_scale(time_scale);
        ASSERT_TRUE(vx::sim::set_simulator_time_scale(*channel, time_scale));
        if (!sim.start(*channel)) {
            ASSERT_FALSE(named) << "the simulator program cannot make the controller";
            GTEST_SKIP() << "no pseudo-terminal here: run the tests under vexa_serial_sim";
        }
        vx::sim::SimAxisConfig axis;
        axis.present = true;
        axis.counts_per_unit = kCountsPerMm;
        axis.limit_min = -6 * 25.4;
        axis.limit_max = 6 * 25.4;
        sim.set_axis(0, axis);
        sim.set_axis(1, axis);
        axis.limit_min = -3 * 25.4;
        axis.limit_max = 3 * 25.4;
        sim.set_axis(2, axis);
        sim.set_z_stop(2, 2.5 * 25.4);
        sim.set_identity("simstage", 1, 0, 2, 3);
        ASSERT_EQ(dev_init_cntrl(0), 0);
        sys_info_init(&si);
        write_config(kStageConfig);
        std::snprintf(si.motion.deviceSpec, sizeof si.motion.deviceSpec, "%s", sim.port_name().c_str());
    }

    void TearDown() override { mc_free(&si); }

    void write_config(const std::string &text)
    {
        const std::string path = dir.file("stage.cfg");
        write_file(path, text);
        std::snprintf(si.motion.configFile, sizeof si.motion.configFile, "%s", path.c_str());
    }

    // mc_setup, then every axis homed where it stands.
    void setup_homed()
    {
        ASSERT_EQ(mc_setup(&si, 0), 0) << capture.text();
        for (int a = 0; a < 3; ++a)
            sim.set_homed(a);
        ASSERT_EQ(mc_all_axes_homed(mc()), 1);
        capture.clear();
    }

    mc_info *mc() { return si.motion.motionCtrlInfo; }

    // Where the simulated stage is, in inches.
    double stage_inches(int axis) { return sim.stage(axis) / 25.4; }

    double time_scale = kMotionTimeScale;
    // Declared before the controller, which it must outlive.
    std::unique_ptr<vx::sim::ControlChannel> channel;
    vx::sim::MotionControllerSimClient sim;
    PrintCapture capture;
    TempDir dir;
    sysInfo si{};
};

}  // namespace vx::test

#endif
