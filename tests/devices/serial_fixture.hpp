// Shared set-up of the tests that talk to a simulated device over a serial line:
// a fast time scale, a capturing print hook, and the device, made through the
// simulator's control channel. The native build runs the device in the test's
// own process on a pseudo-terminal; the Windows build's tests run under the
// native simulator program (vexa_serial_sim run --wine), which maps the device's
// terminal into the Wine prefix as a COM port. A test program started without
// either (a Windows build run by hand, not under the simulator) skips these tests.
#ifndef VEXA_TESTS_DEVICES_SERIAL_FIXTURE_H
#define VEXA_TESTS_DEVICES_SERIAL_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>

#include "platform/system.hpp"
#include "platform/time_scale.hpp"
#include "sim/control/control_channel.hpp"
#include "sim/control/sim_clients.hpp"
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
        const bool named = vx::platform::env_value(vx::sim::kSimulatorPortVariable).has_value();
        channel = vx::sim::open_control_channel();
        ASSERT_TRUE(channel != nullptr) << "the simulator program named by "
                                        << vx::sim::kSimulatorPortVariable << " cannot be reached";
        if (!sim.start(*channel)) {
            ASSERT_FALSE(named) << "the simulator program cannot make the device";
            GTEST_SKIP() << "no pseudo-terminal here: run the tests under vexa_serial_sim";
        }
    }

    // Declared before the device, which it must outlive.
    std::unique_ptr<vx::sim::ControlChannel> channel;
    Sim sim;
    PrintCapture capture;
};

}  // namespace vx::test

#endif
