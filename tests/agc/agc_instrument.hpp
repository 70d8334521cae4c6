// The gain-control tests' instrument: an HVS rig (sim/rig/hvs_rig.hpp) with its
// files in a directory of the test's own.
#ifndef VEXA_TESTS_AGC_AGC_INSTRUMENT_HPP
#define VEXA_TESTS_AGC_AGC_INSTRUMENT_HPP

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "can/can_agc.h"
#include "sim/rig/hvs_rig.hpp"
#include "support/test_support.hpp"

namespace vx::test {

// Starts an HvsRig for each test with time scale 0.5, its files in dir_ and the modules from the
// build tree; a failed start ends the test with the rig's reason and everything printed meanwhile.
class AgcInstrument : public ::testing::Test {
public:
    void SetUp() override
    {
        vx::sim::RigOptions options;
        options.time_scale = 0.5;
        options.work_dir = dir_.path().string();
        options.module_dir = tree_path(VEXA_INSTRUMENT_MODULES_DIR);
        rig_ = std::make_unique<vx::sim::HvsRig>(options);
        std::string why;
        PrintCapture capture;
        ASSERT_TRUE(rig_->start(why)) << why << "\n" << capture.text();
    }
    void TearDown() override { rig_.reset(); }

protected:
    // A failed ASSERT returns only from this helper, so the calling test carries on after the
    // fatal failure is recorded.
    void set_wheel(std::int32_t level) { ASSERT_EQ(rig_->set_wheel(level), 0); }
    std::int32_t wheel() { return rig_->wheel(); }
    std::uint32_t bright_level() { return rig_->bright_level(); }

    // Waits up to limit_ms of real time for cond.
    static bool eventually(const std::function<bool()> &cond, int limit_ms = 20000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        while (std::chrono::steady_clock::now() < end) {
            if (cond())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Checked once more after the deadline, so a condition met as time runs out still counts.
        return cond();
    }
    static can_agc_status status()
    {
        can_agc_status s{};
        can_agc_get_status(&s);
        return s;
    }

    // Declared before rig_, so it is destroyed after the rig that works in it.
    TempDir dir_;
    std::unique_ptr<vx::sim::HvsRig> rig_;
};

}  // namespace vx::test

#endif
