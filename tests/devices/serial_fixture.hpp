// Shared set-up of the tests that talk to a simulated device over a
// pseudo-terminal: a fast time scale, a capturing print hook and a skip where
// the platform has no pseudo-terminals.
#ifndef VEXA_TESTS_DEVICES_SERIAL_FIXTURE_H
#define VEXA_TESTS_DEVICES_SERIAL_FIXTURE_H

#include <gtest/gtest.h>

#include "platform/time_scale.hpp"
#include "sim/serial/serial_line_sim.hpp"
#include "support/test_support.hpp"

namespace vx::test {

// 10 s become 500 ms, the 100 ms byte interval 5 ms.
constexpr double kSerialTimeScale = 0.05;

template <typename Sim>
class SerialDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vx::platform::set_time_scale(kSerialTimeScale);
        if (!sim.start())
            GTEST_SKIP() << "the serial simulators need a pseudo-terminal (POSIX only)";
    }

    Sim sim;
    PrintCapture capture;
};

}  // namespace vx::test

#endif
