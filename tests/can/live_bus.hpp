// The library bound to the stand-in bus library by name (DP_MODULE_DIR) and
// connected to the virtual instrument hosted in the test process. The binding is
// made once per process, as in the field; each test runs in a process of its own.
#ifndef VEXA_TESTS_CAN_LIVE_BUS_H
#define VEXA_TESTS_CAN_LIVE_BUS_H

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "can/can_events.h"
#include "can/can_library.h"
#include "can/can_library.hpp"
#include "can_fixture.hpp"
#include "platform/module.hpp"
#include "platform/system.hpp"
#include "sim/vi/virtual_instrument.hpp"

namespace vx::test {

// Polls cond for up to limit_ms of real time.
inline bool eventually(const std::function<bool()> &cond, int limit_ms = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (std::chrono::steady_clock::now() < end) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return cond();
}

// Points the module search at one build of the stand-in.
inline void use_module_dir(const char *dir)
{
    platform::set_env_value(platform::kModuleDirVariable, tree_path(dir).c_str());
}

class LiveBus : public ::testing::Test {
protected:
    // The library and the simulator at a tenth of real time; the stand-in module
    // keeps a time scale of its own, set through its environment.
    static constexpr double kScale = 0.1;

    void SetUp() override { SetUpWith(sim::InstrumentConfig{}); }

    void SetUpWith(const sim::InstrumentConfig &config)
    {
        platform::set_time_scale(kScale);
        platform::set_env_value("VEXA_SIM_TIME_SCALE", "0.1");
        instrument = std::make_unique<sim::VirtualInstrument>(config);
        ASSERT_TRUE(instrument->start());
        ASSERT_TRUE(platform::set_env_value(sim::kSimAddressVariable, instrument->address().c_str()));
        use_module_dir(VEXA_STANDIN_DIR);
        ASSERT_EQ(can_library_bind(), 0);
        bus = can::bus();
        make_can_instrument(si, bridge);
        bridge.firmwareMajor = config.bridge.firmware_major;
        bridge.firmwareMinor = config.bridge.firmware_minor;
        bridge.ledProductId = static_cast<int32_t>(config.led_product);
        bridge.brushMotorProductId = static_cast<int32_t>(config.brush_motor_product);
        std::uint8_t entries[CAN_MAX_BRIDGES * CAN_BRIDGE_ENTRY_BYTES] = {};
        ASSERT_EQ(bus->EnumerateBridges(entries, CAN_MAX_BRIDGES), 1);
        std::uint32_t address;
        std::memcpy(&address, entries, sizeof address);
        ASSERT_EQ(bus->Connect(address), 1);
        for (std::uint8_t id : instrument->node_ids()) {
            ASSERT_TRUE(eventually([&] {
                std::uint8_t state = 0;
                return bus->GetNodeState(id, &state) == 1 && state == CAN_NODE_OPERATIONAL;
            })) << "node " << int(id);
        }
        capture.clear();
    }

    void TearDown() override
    {
        if (bus != nullptr) {
            can_register_events(&si, 0);
            bus->Disconnect();
        }
        if (instrument)
            instrument->stop();
        platform::set_time_scale(1.0);
    }

    std::unique_ptr<sim::VirtualInstrument> instrument;
    const can::BusLibrary *bus = nullptr;
    sysInfo si{};
    BridgeInfo bridge{};
    PrintCapture capture;
};

}  // namespace vx::test

#endif
