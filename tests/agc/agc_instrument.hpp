// A whole HVS instrument for the gain-control tests: the virtual instrument
// (bridge, nodes, world) and its simulated camera hosted in the test process, the
// stand-in bus and acquisition libraries loaded by name from one directory, the
// bus connected and its events registered, the acquisition system initialised
// from an HVS calibration with its live frame buffer running.
#ifndef VEXA_TESTS_AGC_AGC_INSTRUMENT_HPP
#define VEXA_TESTS_AGC_AGC_INSTRUMENT_HPP

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "can/can_agc.h"
#include "instrument/sysinfo.h"
#include "sim/camera/sim_camera.hpp"
#include "sim/vi/virtual_instrument.hpp"
#include "support/test_support.hpp"

namespace vx::test {

class AgcInstrument : public ::testing::Test {
public:
    // scale: the time scale of the whole instrument (library and simulator).
    explicit AgcInstrument(double scale = 0.02) : scale_(scale) {}
    void SetUp() override;
    void TearDown() override;

protected:
    // Moves the ND wheel to a light level (as the library counts it) and waits
    // until it stands there.
    void set_wheel(std::int32_t level);
    std::int32_t wheel();
    // The bright level of the current live frame (8-bit camera: 0-255).
    std::uint32_t bright_level();
    // Waits up to limit_ms of real time for cond.
    static bool eventually(const std::function<bool()> &cond, int limit_ms = 20000);
    static can_agc_status status();

    double scale_;
    TempDir dir_;
    sysInfo si_{};
    std::unique_ptr<vx::sim::VirtualInstrument> vi_;
    std::unique_ptr<vx::sim::SimCamera> camera_;
};

}  // namespace vx::test

#endif
