// The device worker polls the controller from its own thread while the
// application moves the stage and finally closes the controller (run under
// ThreadSanitizer in the test command).
#include <gtest/gtest.h>

#include <atomic>

#include "devices/device_table.h"
#include "motion/backend_serial.h"
#include "motion_fixture.hpp"
#include "platform/thread.hpp"

namespace {

using vx::test::MotionSimTest;

class MotionThreads : public MotionSimTest {};

TEST_F(MotionThreads, DeviceReadsDuringMovesAndAClose)
{
    setup_homed();
    mc_info *m = mc();
    sim.set_report_period(20);
    ASSERT_EQ(mc_enable_pos_report_nova(m), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> found{0};
    vx::platform::Thread reader;
    ASSERT_TRUE(reader.start([&] {
        while (!stop.load()) {
            DevInfo out{};
            if (dev_data_read(DEV_TYPE_MOTION, &out, 0) == DEV_TYPE_MOTION)
                found.fetch_add(1);
        }
    }));
    ASSERT_EQ(mc_set_mode_nova(m, MC_ALL_AXES, MC_MODE_ABSOLUTE), 0);
    ASSERT_EQ(mc_push_joystick(m, 0), 0);
    for (float i = 1; i <= 4; ++i) {
        ASSERT_EQ(mc_coordinate(m, 0, 1, 0.25f * i, -0.25f * i), 0);
        ASSERT_EQ(mc_wait_for_stop(m, MC_ALL_AXES), 0);
        mc_process_events(m);
    }
    EXPECT_NEAR(stage_inches(0), 1.0, 1e-3);
    mc_free(&si);
    stop = true;
    reader.join();
    EXPECT_GT(found.load(), 0);
    EXPECT_EQ(dev_data_read(DEV_TYPE_MOTION, nullptr, 0), DEV_NONE_FOUND);
}

}  // namespace
