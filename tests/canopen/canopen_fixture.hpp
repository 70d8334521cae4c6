// The virtual instrument in the test process and the stand-in bus library
// loaded from its build directory, with every entry point bound.
#ifndef VEXA_TESTS_CANOPEN_CANOPEN_FIXTURE_HPP
#define VEXA_TESTS_CANOPEN_CANOPEN_FIXTURE_HPP

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "can/vexa_canopen.h"
#include "platform/system.hpp"
#include "platform/time_scale.hpp"
#include "sim/vi/virtual_instrument.hpp"
#include "standin_module.hpp"

namespace vx::test {

struct CanApi {
    CAN_EnumerateBridges_fn enumerate_bridges = nullptr;
    CAN_Connect_fn connect = nullptr;
    CAN_GetFirmwareVersion_fn firmware = nullptr;
    CAN_GetBridgeConfiguration_fn get_config = nullptr;
    CAN_SetBridgeConfiguration_fn set_config = nullptr;
    CAN_GetLastBridgeError_fn last_error = nullptr;
    CAN_ResetBridge_fn reset = nullptr;
    CAN_EnumerateNodes_fn enumerate_nodes = nullptr;
    CAN_FindNode_fn find_node = nullptr;
    CAN_GetNodeState_fn node_state = nullptr;
    CAN_SDORead_fn sdo_read = nullptr;
    CAN_SDOWrite_fn sdo_write = nullptr;
    CAN_RegisterEvents_fn register_events = nullptr;
    CAN_RegisterPDO_fn register_pdo = nullptr;
    CAN_UnregisterPDOs_fn unregister_pdos = nullptr;
    CAN_GetPDO_fn get_pdo = nullptr;
    CAN_Disconnect_fn disconnect = nullptr;

    // Binding happens once, here. The module must stay loaded for as long as these pointers are
    // used, which the fixture ensures by owning both.
    explicit CanApi(const StandinModule &m)
        : enumerate_bridges(m.fn<CAN_EnumerateBridges_fn>("CAN_EnumerateBridges")),
          connect(m.fn<CAN_Connect_fn>("CAN_Connect")),
          firmware(m.fn<CAN_GetFirmwareVersion_fn>("CAN_GetFirmwareVersion")),
          get_config(m.fn<CAN_GetBridgeConfiguration_fn>("CAN_GetBridgeConfiguration")),
          set_config(m.fn<CAN_SetBridgeConfiguration_fn>("CAN_SetBridgeConfiguration")),
          last_error(m.fn<CAN_GetLastBridgeError_fn>("CAN_GetLastBridgeError")),
          reset(m.fn<CAN_ResetBridge_fn>("CAN_ResetBridge")),
          enumerate_nodes(m.fn<CAN_EnumerateNodes_fn>("CAN_EnumerateNodes")),
          find_node(m.fn<CAN_FindNode_fn>("CAN_FindNode")),
          node_state(m.fn<CAN_GetNodeState_fn>("CAN_GetNodeState")),
          sdo_read(m.fn<CAN_SDORead_fn>("CAN_SDORead")),
          sdo_write(m.fn<CAN_SDOWrite_fn>("CAN_SDOWrite")),
          register_events(m.fn<CAN_RegisterEvents_fn>("CAN_RegisterEvents")),
          register_pdo(m.fn<CAN_RegisterPDO_fn>("CAN_RegisterPDO")),
          unregister_pdos(m.fn<CAN_UnregisterPDOs_fn>("CAN_UnregisterPDOs")),
          get_pdo(m.fn<CAN_GetPDO_fn>("CAN_GetPDO")),
          disconnect(m.fn<CAN_Disconnect_fn>("CAN_Disconnect"))
    {
    }
};

// Polls cond every few milliseconds for up to limit_ms of real time.
inline bool eventually(const std::function<bool()> &cond, int limit_ms = 5000)
{
    // Uses the steady clock, so the limit is real time and does not depend on the simulator's time
    // scale.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (std::chrono::steady_clock::now() < end) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last check after the deadline, so a condition that became true during the final sleep
    // still counts.
    return cond();
}

// The bridge address of an enumeration entry as CAN_Connect takes it.
inline std::uint32_t entry_address(const std::uint8_t *entry)
{
    // memcpy rather than a pointer cast, because the byte buffer has no alignment for a 32-bit
    // read; the four bytes are kept in host byte order.
    std::uint32_t a;
    std::memcpy(&a, entry, sizeof a);
    return a;
}

class CanopenTest : public ::testing::Test {
protected:
    // The simulator runs at a tenth of real time; the stand-in at its own scale
    // (real time unless a test sets VEXA_SIM_TIME_SCALE before connecting).
    static constexpr double kSimScale = 0.1;

    // Uses the default instrument configuration; SetUpWith accepts another one.
    void SetUp() override { SetUpWith(sim::InstrumentConfig{}); }

    void SetUpWith(const sim::InstrumentConfig &config)
    {
        // Set before the instrument starts, so its clocks run at this scale from the beginning.
        platform::set_time_scale(kSimScale);
        instrument = std::make_unique<sim::VirtualInstrument>(config);
        ASSERT_TRUE(instrument->start());
        ASSERT_TRUE(platform::set_env_value(sim::kSimAddressVariable, instrument->address().c_str()));
        module = std::make_unique<StandinModule>(VEXA_STANDIN_DIR);
        ASSERT_TRUE(module->loaded());
        // Created last: a failed ASSERT above returns from SetUp and leaves can null, which
        // TearDown checks.
        can = std::make_unique<CanApi>(*module);
    }

    void TearDown() override
    {
        // Disconnects while the simulated bridge is still running, and only then stops the
        // instrument.
        if (can)
            can->disconnect();
        if (instrument)
            instrument->stop();
    }

    // Finds the bridge and connects to it.
    void connect()
    {
        std::uint8_t entries[CAN_MAX_BRIDGES * CAN_BRIDGE_ENTRY_BYTES] = {};
        ASSERT_EQ(1, can->enumerate_bridges(entries, CAN_MAX_BRIDGES));
        // Takes the first entry, the one bridge the simulator offers.
        ASSERT_EQ(1, can->connect(entry_address(entries)));
    }

    // Connects and waits until the node reports operational.
    void connect_operational(std::uint8_t node)
    {
        connect();
        ASSERT_TRUE(eventually([&] {
            std::uint8_t state = 0;
            return can->node_state(node, &state) == 1 && state == CAN_NODE_OPERATIONAL;
        }));
    }

    // Members are destroyed in reverse order, so the bound pointers in can go before the module is
    // released, and the instrument goes last.
    std::unique_ptr<sim::VirtualInstrument> instrument;
    std::unique_ptr<StandinModule> module;
    std::unique_ptr<CanApi> can;
};

}  // namespace vx::test

#endif
