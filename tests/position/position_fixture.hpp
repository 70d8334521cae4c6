// The position instruments against the virtual instrument: the driver-module
// stand-ins attached to the simulator's boards, all reading the world model.
#ifndef VEXA_TESTS_POSITION_FIXTURE_H
#define VEXA_TESTS_POSITION_FIXTURE_H

#include <gtest/gtest.h>

#include "instrument/sysinfo.h"
#include "platform/module.hpp"
#include "platform/system.hpp"
#include "platform/time_scale.hpp"
#include "position/position.h"
#include "sim/position/dmi_boards.hpp"
#include "sim/world/world.hpp"
#include "support/test_support.hpp"

namespace vx::test {

// Wavelength entry 25 and a resolution divisor of 4: the counts per millimetre
// of the two counter types, so that the library's conversion gives the stage.
constexpr double kResolution = 4.0;
inline double counts_per_mm(int type)
{
    return kResolution * (type == 1 ? 254.0 : 256.0) / (pi_unit_factor(25) * 1000.0);
}

class PositionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vx::platform::set_time_scale(0.05);
        vx::platform::set_env_value(vx::platform::kModuleDirVariable, tree_path(VEXA_DMI_STANDIN_DIR).c_str());
        pi_dmi_init(&dmi);
        dmi.resolution = kResolution;
    }

    // Attaches the boards; the two counter types count in step with the stage.
    void attach_boards()
    {
        for (int type : {1, 2}) {
            vx::sim::DmiBoards::Board b;
            b.counts_per_mm = counts_per_mm(type);
            boards.configure(type, b);
        }
        ASSERT_TRUE(boards.attach());
    }

    void move_stage(int axis, double mm)
    {
        world.update([&](vx::sim::WorldState &w) { w.stage[static_cast<std::size_t>(axis)] = mm; });
    }

    vx::sim::World world;
    vx::sim::DmiBoards boards{world};
    PrintCapture capture;
    pi_dmi dmi{};
};

}  // namespace vx::test

#endif
