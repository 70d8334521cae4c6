// The sleep-mode thread on the library's time scale: requests after the delay,
// activity, acknowledgement and wake-up (also a wake-up that comes first), stops
// in every state, a stop that times out, and long delays.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "can/can_events.h"
#include "can/can_nodes.h"
#include "can/can_sdo.h"
#include "can/can_sleep.h"
#include "can_fixture.hpp"
#include "core/errors.h"
#include "core/print.h"
#include "live_bus.hpp"

using vx::test::eventually;
using vx::test::LiveBus;

namespace {

int sleep_records()
{
    int n = 0;
    PdoEventRecord r{};
    while (can_read_pdo_event(&r)) {
        EXPECT_EQ(r.code, CAN_EVENT_SLEEP);
        ++n;
    }
    return n;
}

can_sleep_status status()
{
    can_sleep_status s{};
    can_sleep_mode_status(&s);
    return s;
}

class SleepMode : public vx::test::CanTest {
protected:
    // One nominal second is 10 ms.
    void SetUp() override
    {
        CanTest::SetUp();
        vx::platform::set_time_scale(0.01);
    }
    void TearDown() override
    {
        EXPECT_EQ(can_sleep_mode_stop(), 0);
        CanTest::TearDown();
    }
    bool in_state(std::int32_t state, int limit_ms = 5000)
    {
        return eventually([state] { return status().state == state; }, limit_ms);
    }
};

}  // namespace

TEST_F(SleepMode, RequestsOnceASecondAfterTheDelayUntilAcknowledged)
{
    si.can.sleepDelay = 2;
    ASSERT_EQ(can_sleep_mode_start(&si), 0);
    EXPECT_EQ(status().delaySeconds, 2u);
    ASSERT_TRUE(in_state(CAN_SLEEP_REQUESTING));
    ASSERT_TRUE(eventually([] { return status().requests >= 3; }));
    EXPECT_GE(sleep_records(), 3);
    ASSERT_EQ(can_sleep_mode_acknowledge(), 0);
    ASSERT_TRUE(in_state(CAN_SLEEP_ASLEEP));
    const std::uint32_t asleep_at = status().requests;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(status().requests, asleep_at);
    ASSERT_EQ(can_sleep_mode_wake_up(), 0);
    ASSERT_TRUE(in_state(CAN_SLEEP_IDLE));
    // Idle again: after the delay the next round begins.
    ASSERT_TRUE(eventually([&] { return status().requests > asleep_at; }));
}

TEST_F(SleepMode, ActivityKeepsTheInstrumentAwake)
{
    si.can.sleepDelay = 60;
    ASSERT_EQ(can_sleep_mode_start(&si), 0);
    // Activity every three seconds for two nominal minutes.
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        can_signal_activity();
    }
    EXPECT_EQ(status().requests, 0u);
    EXPECT_EQ(status().state, CAN_SLEEP_IDLE);
    EXPECT_EQ(sleep_records(), 0);
}

// A wake-up given before the acknowledgement is not lost: the instrument
// acknowledges and is at once awake again, instead of asleep for good.
TEST_F(SleepMode, WakeUpBeforeTheAcknowledgementCounts)
{
    si.can.sleepDelay = 1;
    ASSERT_EQ(can_sleep_mode_start(&si), 0);
    ASSERT_TRUE(in_state(CAN_SLEEP_REQUESTING));
    ASSERT_EQ(can_sleep_mode_wake_up(), 0);
    ASSERT_EQ(can_sleep_mode_acknowledge(), 0);
    ASSERT_TRUE(eventually([] { return status().state != CAN_SLEEP_REQUESTING; }));
    EXPECT_TRUE(in_state(CAN_SLEEP_IDLE, 500));
}

TEST_F(SleepMode, StopEndsTheThreadInEveryState)
{
    si.can.sleepDelay = 1;
    // At once, before the thread has looked at anything.
    ASSERT_EQ(can_sleep_mode_start(&si), 0);
    EXPECT_EQ(can_sleep_mode_stop(), 0);
    EXPECT_EQ(status().running, 0);
    // Requesting: within about a second (10 ms here), well inside the limit.
    ASSERT_EQ(can_sleep_mode_start(&si), 0);
    ASSERT_TRUE(in_state(CAN_SLEEP_REQUESTING));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(can_sleep_mode_stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(40));
    // Asleep.
    ASSERT_EQ(can_sleep_mode_start(&si), 0);
    ASSERT_TRUE(in_state(CAN_SLEEP_REQUESTING));
    ASSERT_EQ(can_sleep_mode_acknowledge(), 0);
    ASSERT_TRUE(in_state(CAN_SLEEP_ASLEEP));
    EXPECT_EQ(can_sleep_mode_stop(), 0);
    EXPECT_EQ(status().running, 0);
    // Nothing runs: stop is harmless, the answers are refused.
    EXPECT_EQ(can_sleep_mode_stop(), 0);
    EXPECT_EQ(can_sleep_mode_acknowledge(), ERR_INVALID_PARAM);
    EXPECT_EQ(can_sleep_mode_wake_up(), ERR_INVALID_PARAM);
    EXPECT_EQ(capture.text(), "");
}

TEST_F(SleepMode, OneThreadAtMostAndNoZeroDelay)
{
    si.can.sleepDelay = 0;
    EXPECT_EQ(can_sleep_mode_start(&si), ERR_INVALID_PARAM);
    EXPECT_EQ(capture.text(), "Failed to start Sleep Mode thread\n");
    si.can.sleepDelay = 30;
    ASSERT_EQ(can_sleep_mode_start(&si), 0);
    si.can.sleepDelay = 1;
    ASSERT_EQ(can_sleep_mode_start(&si), 0);
    EXPECT_EQ(status().delaySeconds, 30u);
}

// 430 s is 4.3e9 units of 100 ns, past 32 bits: the delay must still be 430 s.
TEST_F(SleepMode, LongDelayDoesNotWrapAround)
{
    vx::platform::set_time_scale(0.001);
    si.can.sleepDelay = 430;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(can_sleep_mode_start(&si), 0);
    ASSERT_TRUE(in_state(CAN_SLEEP_REQUESTING, 5000));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(400));
}

// A stop that times out reports it, and the run it let go keeps its own handles:
// the next run works with its own, before and after the old one ends.
namespace {

std::mutex g_hold_lock;
std::condition_variable g_hold_changed;
bool g_holding = true;
bool g_held = false;

// Stands for a slow message sink: the queue-full line of the sleep thread waits
// until the test lets it go.
int slow_sink(const char *format, ...)
{
    char text[256];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (std::string(text).rfind("can_pdo_event_push: PDO event queue full", 0) == 0) {
        std::unique_lock<std::mutex> guard(g_hold_lock);
        g_held = true;
        g_hold_changed.notify_all();
        g_hold_changed.wait(guard, [] { return !g_holding; });
    }
    return 0;
}

}  // namespace

TEST_F(SleepMode, TimedOutStopLetsTheRunGoWithItsOwnHandles)
{
    u_print_fn previous = u_set_print_hook(&slow_sink);
    PdoEventRecord filler{};
    for (int i = 0; i < CAN_PDO_EVENT_QUEUE_CAP; ++i)
        ASSERT_EQ(can_pdo_event_push(&filler), 0);
    si.can.sleepDelay = 1;
    ASSERT_EQ(can_sleep_mode_start(&si), 0);
    {
        std::unique_lock<std::mutex> guard(g_hold_lock);
        ASSERT_TRUE(g_hold_changed.wait_for(guard, std::chrono::seconds(5), [] { return g_held; }));
    }
    EXPECT_EQ(can_sleep_mode_stop(), ERR_INTERNAL_DP);
    EXPECT_EQ(status().running, 0);
    // The next run, while the old one still hangs.
    while (can_read_pdo_event(&filler)) {
    }
    si.can.sleepDelay = 2;
    ASSERT_EQ(can_sleep_mode_start(&si), 0);
    ASSERT_TRUE(in_state(CAN_SLEEP_REQUESTING));
    {
        std::lock_guard<std::mutex> guard(g_hold_lock);
        g_holding = false;
    }
    g_hold_changed.notify_all();
    // The old run ends and closes its handles; the new one's still answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(can_sleep_mode_acknowledge(), 0);
    ASSERT_TRUE(in_state(CAN_SLEEP_ASLEEP));
    ASSERT_EQ(can_sleep_mode_wake_up(), 0);
    ASSERT_TRUE(in_state(CAN_SLEEP_IDLE));
    EXPECT_EQ(status().delaySeconds, 2u);
    u_set_print_hook(previous);
}

// The nodes' own transfers are the activity: an instrument in use over the bus
// stays awake, one left alone is asked to sleep.
TEST_F(LiveBus, TransfersOfTheUserKeepItAwake)
{
    // 1 s at this time scale; the transfers go on for twice as long, 40 ms
    // apart, so that only a stall of a whole second on a loaded machine could
    // let a request through.
    si.can.sleepDelay = 10;
    ASSERT_EQ(can_sleep_mode_start(&si), 0);
    for (int i = 0; i < 50; ++i) {
        std::uint8_t status_byte = 0;
        ASSERT_EQ(can_read_bridge_status(&si, &status_byte), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    EXPECT_EQ(status().requests, 0u);
    EXPECT_TRUE(eventually([] { return status().requests > 0; }));
    EXPECT_EQ(can_sleep_mode_stop(), 0);
}
