// Power-off and repeated power cycles against the virtual instrument: what
// power-on started ends with power-off (threads, device entry, handlers), a
// second power-off is harmless, power calls from two threads are serialised, a
// bus that drops does not hang power-off, and cycles run clean while a reader
// waits in dev_data_read and a node floods PDOs (the ThreadSanitizer run of
// this program checks the last one); the power dispatch on a CAN board.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "can/can_agc.h"
#include "can/can_events.h"
#include "can/can_nodes.h"
#include "can/can_power.h"
#include "can/can_sleep.h"
#include "core/errors.h"
#include "devices/device_table.h"
#include "instrument/instrument_power.h"
#include "platform/system.hpp"
#include "power_fixture.hpp"

using namespace vx::test;

namespace {

bool can_device_registered()
{
    return dev_has_device(reinterpret_cast<vx_handle>(static_cast<intptr_t>(CAN_DEVICE_TAG))) != 0;
}

bool sleep_thread_running()
{
    can_sleep_status status{};
    can_sleep_mode_status(&status);
    return status.running != 0;
}

// Floods the ND wheel's PDO and reports whether any of it reached the queues.
bool handlers_listen(vx::sim::VirtualInstrument &vi)
{
    CanQueueStats before{};
    can_events_stats(&before);
    vi.node(CAN_NODE_ID_FOCUS_NDW)->flood(0x2C0, 20, 0, {0x02});
    EXPECT_TRUE(eventually([&] { return !vi.node(CAN_NODE_ID_FOCUS_NDW)->flooding(); }));
    CanQueueStats after{};
    can_events_stats(&after);
    return after.length[0] + after.length[3] != before.length[0] + before.length[3] ||
           after.dropped[0] != before.dropped[0];
}

class PowerCycle : public PowerTest {
protected:
    // An HVS instrument with sleep mode and gain control.
    void start_hvs()
    {
        start(Kind::hvs);
        si.can.sleepDelay = 60;
    }
    // A fresh bridge record, as a new calibration read would give one.
    void new_bridge_record()
    {
        const auto mac = instrument->bridge().mac();
        si.can.bridge = can_bridge_info_create(mac.data());
        ASSERT_NE(si.can.bridge, nullptr);
    }
};

}  // namespace

// Power-on starts the sleep-mode thread and registers the bus; power-off ends
// both; a second power-off does nothing and says nothing.
TEST_F(PowerCycle, OffUndoesOnAndIsSafeToRepeat)
{
    start_hvs();
    ASSERT_EQ(can_inst_on(&si), 0) << capture.text();
    EXPECT_TRUE(sleep_thread_running());
    EXPECT_TRUE(can_device_registered());
    capture.clear();
    EXPECT_EQ(can_inst_off(&si), 0);
    EXPECT_EQ(without_stamps(capture.text()), "<time> Instrument OFF\n");
    EXPECT_EQ(si.can.bridge, nullptr);
    EXPECT_FALSE(sleep_thread_running());
    EXPECT_FALSE(can_device_registered());
    EXPECT_EQ(can_agc_thread_running(), 0);
    // The simulated bridge sees the connection close a moment later.
    EXPECT_TRUE(eventually([&] { return !instrument->bridge().connected(); }));
    instrument->call_log().clear();
    capture.clear();
    EXPECT_EQ(can_inst_off(&si), 0);
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(calls(), std::vector<std::string>{});
}

// A failed power-on leaves no sleep-mode thread and no gain control running.
TEST_F(PowerCycle, FailedOnStopsWhatItStarted)
{
    start_hvs();
    // The bridge configuration word is written after the sleep-mode start
    // would have come; failing the read before it leaves everything to undo.
    instrument->node(CAN_NODE_ID_RAMP)->add_fault({vx::sim::SdoFault::Kind::abort, 0x2010, 2, 0x08000022, -1});
    ASSERT_NE(can_inst_on(&si), 0);
    EXPECT_FALSE(sleep_thread_running());
    EXPECT_EQ(can_agc_thread_running(), 0);
    EXPECT_FALSE(can_device_registered());
    EXPECT_FALSE(handlers_listen(*instrument));
}

// Two threads power the same record on and off at once: the calls never
// interleave, so the record ends either fully on or fully off.
TEST_F(PowerCycle, PowerCallsAreSerialised)
{
    start(Kind::kr1000);
    for (int round = 0; round < 3; ++round) {
        if (si.can.bridge == nullptr)
            new_bridge_record();
        std::atomic<int> on_rc{-1};
        std::thread on([&] { on_rc = can_inst_on(&si); });
        std::thread off([&] { can_inst_off(&si); });
        on.join();
        off.join();
        // Power-off first has freed the record, and power-on then has none.
        if (si.can.bridge == nullptr && on_rc.load() != 0)
            EXPECT_EQ(on_rc.load(), ERR_HW_FAIL);
        else
            EXPECT_EQ(on_rc.load(), 0);
        if (si.can.bridge != nullptr) {
            EXPECT_TRUE(can_device_registered());
            EXPECT_EQ(can_inst_off(&si), 0);
        }
        EXPECT_FALSE(can_device_registered());
        EXPECT_EQ(si.can.bridge, nullptr);
    }
}

// A bus that falls silent while the instrument is on: power-off still ends,
// frees the record and unregisters; once the bus is back, power-on works again.
TEST_F(PowerCycle, BusThatDropsWhileOn)
{
    start(Kind::kr1000);
    ASSERT_EQ(can_inst_on(&si), 0) << capture.text();
    instrument->drop_bus();
    can_inst_off(&si);
    EXPECT_EQ(si.can.bridge, nullptr);
    EXPECT_FALSE(can_device_registered());
    instrument->restore_bus();
    new_bridge_record();
    ASSERT_TRUE(eventually([&] { return instrument->node(CAN_NODE_ID_LED)->nmt_state() != 0; }));
    capture.clear();
    EXPECT_EQ(can_inst_on(&si), 0) << capture.text();
}

// On/off cycles while a reader waits in dev_data_read and the primary wand
// floods PDOs: every cycle ends with the threads of before it and no device entry.
TEST_F(PowerCycle, CyclesLeaveNothingBehindUnderLoad)
{
    start_hvs();
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::thread reader([&] {
        DevInfo info{};
        while (!stop) {
            if (dev_data_read(DEV_TYPE_ALL, &info, 0) == DEV_TYPE_CAN) {
                PdoEventRecord record{};
                while (can_read_pdo_event(&record) != 0)
                    ++reads;
            }
        }
    });
    const int threads_before = vx::platform::process_thread_count();
    constexpr int kCycles = 5;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        if (si.can.bridge == nullptr)
            new_bridge_record();
        ASSERT_EQ(can_inst_on(&si), 0) << cycle << capture.text();
        instrument->node(CAN_NODE_ID_WAND)->flood(0x1C8, 400, 0, {1});
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(can_inst_off(&si), 0) << cycle;
        ASSERT_TRUE(eventually([&] { return !instrument->node(CAN_NODE_ID_WAND)->flooding(); }));
        EXPECT_FALSE(can_device_registered());
        EXPECT_FALSE(sleep_thread_running());
        if (threads_before > 0) {
            // The stand-in's delivery threads end with the connection a moment
            // after power-off returns.
            EXPECT_TRUE(eventually([&] { return vx::platform::process_thread_count() <= threads_before; }))
                << "cycle " << cycle << ": " << vx::platform::process_thread_count() << " threads, "
                << threads_before << " before";
        }
    }
    stop = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
}

// The power dispatch on a CAN board: on with the configuration check, the
// bridge's status, a reset (the bridge reset, its pause, power-on again) and off.
TEST_F(PowerCycle, DispatchDrivesTheCanBoard)
{
    start(Kind::hvs);
    ASSERT_EQ(inst_on(&si, 0, 0, 0), 0) << capture.text();
    EXPECT_EQ(si.instrumentOn, 1);
    EXPECT_EQ(inst_status(&si, 0, 0, 0), 0);
    ASSERT_EQ(inst_reset(&si), 0) << capture.text();
    EXPECT_EQ(instrument->bridge().resets(), 1u);
    EXPECT_TRUE(can_device_registered());
    EXPECT_EQ(inst_off(&si, 0), 0);
    EXPECT_EQ(si.instrumentOn, 0);
    EXPECT_EQ(si.can.bridge, nullptr);
    EXPECT_FALSE(can_device_registered());
}
