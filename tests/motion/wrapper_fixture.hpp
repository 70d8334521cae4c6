// A motion controller behind the stand-in motion wrapper library: the library
// loaded by name (DP_MODULE_DIR), the stage of the virtual instrument attached to
// it. Three linear axes X, Y, Z (1000 counts per millimetre, travel +-40 mm,
// limit switches at +-50 mm, home switches at the world's origin) and a T axis
// without a node.
#ifndef VEXA_TESTS_MOTION_WRAPPER_FIXTURE_H
#define VEXA_TESTS_MOTION_WRAPPER_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "can/live_bus.hpp"
#include "devices/device_table.h"
#include "instrument/sysinfo.h"
#include "motion/backend_wrapper.h"
#include "motion/motion.h"
#include "motion/motion_wrapper.h"
#include "platform/module.hpp"
#include "platform/system.hpp"
#include "platform/time_scale.hpp"
#include "sim/stage/motion_stage.hpp"
#include "support/test_support.hpp"

namespace vx::test {

constexpr double kWrapperScale = 0.02;

inline const char *kWrapperConfig =
    "# the simulated motion system\n"
    "axis 0 X node=10 pitch=1000 home=1 min=-40 max=40 accel=2000000 velocity=100000\n"
    "axis 1 Y node=11 pitch=1000 home=1 min=-40 max=40 accel=2000000 velocity=100000\n"
    "axis 2 Z node=12 pitch=1000 home=1 min=-5 max=5 accel=2000000 velocity=50000 closed_loop\n"
    "axis 3 T node=-1 pitch=1000\n";

// Points the module search at dirs (several joined as the platform's path
// list).
inline void use_module_dirs(std::initializer_list<const char *> dirs)
{
#ifdef _WIN32
    const char sep = ';';
#else
    const char sep = ':';
#endif
    std::string list;
    for (const char *d : dirs)
        list += (list.empty() ? "" : std::string(1, sep)) + tree_path(d);
    platform::set_env_value(platform::kModuleDirVariable, list.c_str());
}

// Stage axes 0 to 2: linear, 1000 counts per millimetre, limit switches at
// +-50 mm.
inline void three_linear_axes(sim::MotionStage &stage)
{
    sim::StageAxisConfig axis;
    axis.present = true;
    axis.counts_per_unit = 1000.0;
    axis.limit_min = -50.0;
    axis.limit_max = 50.0;
    for (int a = 0; a < 3; ++a)
        stage.set_axis(a, axis);
}

class WrapperTest : public ::testing::Test {
protected:
    void SetUp() override { SetUpWith(VEXA_MWI_DIR); }

    void SetUpWith(const char *module_dir, double scale = kWrapperScale)
    {
        platform::set_time_scale(scale);
        use_module_dirs({module_dir});
        three_linear_axes(stage);
        ASSERT_TRUE(stage.attach(MWI_MODULE));
        ASSERT_EQ(dev_init_cntrl(0), 0);
        sys_info_init(&si);
        write_config(kWrapperConfig);
        std::snprintf(si.motion.deviceSpec, sizeof si.motion.deviceSpec, "%s", "LumetrixX");
    }

    void TearDown() override
    {
        mc_free(&si);
        platform::set_time_scale(1.0);
    }

    void write_config(const std::string &text)
    {
        config = dir.file("motion.cfg");
        write_file(config, text);
        std::snprintf(si.motion.configFile, sizeof si.motion.configFile, "%s", config.c_str());
    }

    void open()
    {
        ASSERT_EQ(mc_setup(&si, 0), 0) << capture.text();
    }

    // Opened, every stage axis homed where it stands.
    void open_homed()
    {
        open();
        for (int a = 0; a < 3; ++a)
            stage.set_homed(a);
        ASSERT_EQ(mc_update_home_states_qmx(mc()), 0);
        capture.clear();
    }

    mc_info *mc() { return si.motion.motionCtrlInfo; }

    // An entry point of the module the library loaded, called directly.
    template <typename F>
    F entry(const char *name)
    {
        if (!module.loaded())
            module.attach(MWI_MODULE);
        return module.function<F>(name);
    }

    // Declared before what uses them.
    sim::World world;
    sim::MotionStage stage{world};
    platform::Module module;
    PrintCapture capture;
    TempDir dir;
    std::string config;
    sysInfo si{};
};

}  // namespace vx::test

#endif
