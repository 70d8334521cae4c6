// A PMAC board behind the stand-in communication library: the library loaded by
// name (DP_MODULE_DIR), the stage of the virtual instrument attached to it.
// Three linear axes X, Y, Z on motors 1 to 3 (1000 counts per millimetre, travel
// +-40 mm, limit switches at +-50 mm, home switches at the world's origin).
#ifndef VEXA_TESTS_MOTION_PMAC_FIXTURE_H
#define VEXA_TESTS_MOTION_PMAC_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "devices/device_table.h"
#include "instrument/sysinfo.h"
#include "motion/backend_pmac.h"
#include "motion/motion.h"
#include "motion/pmac_comm.h"
#include "platform/time_scale.hpp"
#include "sim/stage/motion_stage.hpp"
#include "support/test_support.hpp"
#include "wrapper_fixture.hpp"

namespace vx::test {

inline const char *kPmacConfig =
    "CONFIG BENCH 3 1\n"
    "AXIS 0 X\nSTEPS_PER_REV 1000\nPITCH_GEARRATIO 1\nMOTOR_NUM 1\nGOT_LIMITS 1\nTRAVEL -40 40\n"
    "AXIS 1 Y\nSTEPS_PER_REV 1000\nPITCH_GEARRATIO 1\nMOTOR_NUM 2\nGOT_LIMITS 1\nTRAVEL -40 40\n"
    "AXIS 2 Z\nSTEPS_PER_REV 1000\nPITCH_GEARRATIO 1\nMOTOR_NUM 3\nTRAVEL -5 5\n";

class PmacTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::set_time_scale(kWrapperScale);
        use_module_dirs({VEXA_PMAC_DIR});
        vx::test::three_linear_axes(stage);
        stage.set_identity("BENCH", 3, 1, 2, 4);
        ASSERT_TRUE(stage.attach(PMAC_MODULE));
        ASSERT_EQ(dev_init_cntrl(0), 0);
        sys_info_init(&si);
        config = dir.file("pmac.cfg");
        write_file(config, kPmacConfig);
        std::snprintf(si.motion.configFile, sizeof si.motion.configFile, "%s", config.c_str());
        std::snprintf(si.motion.deviceSpec, sizeof si.motion.deviceSpec, "%s", "PMAC");
    }

    void TearDown() override
    {
        mc_free(&si);
        platform::set_time_scale(1.0);
    }

    void open() { ASSERT_EQ(mc_setup(&si, 0), 0) << capture.text(); }

    void open_homed()
    {
        for (int a = 0; a < 3; ++a)
            stage.set_homed(a);
        open();
        capture.clear();
    }

    mc_info *mc() { return si.motion.motionCtrlInfo; }

    sim::World world;
    sim::MotionStage stage{world};
    PrintCapture capture;
    TempDir dir;
    std::string config;
    sysInfo si{};
};

}  // namespace vx::test

#endif
