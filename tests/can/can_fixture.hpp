// A CAN instrument record for the layer's tests: board type 8, a bridge record with
// firmware 2.0, every node available.
#ifndef VEXA_TESTS_CAN_FIXTURE_H
#define VEXA_TESTS_CAN_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>

#include "can/can_defaults.h"
#include "instrument/sysinfo.h"
#include "platform/time_scale.hpp"
#include "support/test_support.hpp"

namespace vx::test {

inline void make_can_instrument(sysInfo &si, BridgeInfo &bridge)
{
    sys_info_init(&si);
    can_bridge_info_init(&bridge);
    bridge.firmwareMajor = 2;
    bridge.firmwareMinor = 0;
    si.instrBdType = INSTR_BD_CAN;
    si.sysType = 23;
    si.can.bridge = &bridge;
    can_node_flags all;
    std::memset(&all, 1, sizeof all);
    si.can.available = all;
    si.can.required = all;
}

class CanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        make_can_instrument(si, bridge);
        // Hardware waits of seconds run in milliseconds.
        vx::platform::set_time_scale(0.001);
    }
    void TearDown() override { vx::platform::set_time_scale(1.0); }

    sysInfo si{};
    BridgeInfo bridge{};
    PrintCapture capture;
};

}  // namespace vx::test

#endif
