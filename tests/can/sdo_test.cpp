#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "can/activity.hpp"
#include "can/can_sdo.h"
#include "core/errors.h"
#include "fake_bus.hpp"
#include "platform/events.hpp"
#include "platform/thread.hpp"
#include "support/test_support.hpp"

using vx::test::Bytes;
using vx::test::FakeBus;

TEST(SdoMapping, BusStatusToCatalogueCode)
{
    const struct {
        int32_t status;
        int code;
    } cases[] = {
        {1, 0},
        {-1, ERR_CAN_ERROR},
        {-2, ERR_CAN_NOT_CONNECTED},
        {-3, ERR_CAN_TIMEOUT},
        {-4, ERR_CAN_TCP_TRANSMISSION_ERROR},
        {-5, ERR_CAN_BUFFER_TOO_SMALL},
        {-6, ERR_CAN_NO_PDO},
        {0, ERR_UNKNOWN},
        {7, ERR_UNKNOWN},
        {-7, ERR_UNKNOWN},
    };
    for (const auto &c : cases)
        EXPECT_EQ(can_sdo_error_from_bus(c.status), c.code) << c.status;
}

// The two failure kinds: the bus did not carry the transfer (its status, mapped),
// or the node refused it (the caller's code, with the abort code in the line).
TEST(SdoWrappers, FailuresAreReportedOnceEach)
{
    FakeBus bus;
    vx::test::PrintCapture capture;
    const struct {
        bool write;
        vx::test::Outcome outcome;
        int caller_code;
        int expected;
        const char *line;
    } cases[] = {
        {false, {1, 0, 0x0602000A}, ERR_CAN_SDO_LED_ERROR, ERR_CAN_SDO_LED_ERROR,
         "can_sdo_read2 called by op: err=ERR_CAN_SDO_LED_ERROR, result=0, abortcode=0602000A\n"},
        {true, {1, 3, 0x8000}, ERR_CAN_SDO_RAMP_ERROR, ERR_CAN_SDO_RAMP_ERROR,
         "can_sdo_write2 called by op: err=ERR_CAN_SDO_RAMP_ERROR, result=3, abortcode=00008000\n"},
        // A caller that passes no code still never sees success for a refusal.
        {true, {1, 0, 0x06090011}, 0, ERR_CAN_ERROR,
         "can_sdo_write2 called by op: err=ERR_CAN_ERROR, result=0, abortcode=06090011\n"},
        {true, {-3, 1, 0}, ERR_CAN_SDO_LED_ERROR, ERR_CAN_TIMEOUT,
         "can_sdo_write2 called by op: err=ERR_CAN_TIMEOUT\n"},
        {false, {7, 0, 0}, ERR_CAN_SDO_LED_ERROR, ERR_UNKNOWN,
         "can_sdo_read2 called by op: err=ERR_UNKNOWN\n"},
    };
    for (const auto &c : cases) {
        capture.clear();
        bus.script(c.outcome);
        std::uint8_t buffer[2] = {1, 2};
        const int rc = c.write ? can_sdo_write2(61, 0x2001, 0, buffer, 2, 0, c.caller_code, "op")
                               : can_sdo_read2(61, 0x2001, 0, buffer, 2, 0, c.caller_code, "op");
        EXPECT_EQ(rc, c.expected);
        EXPECT_EQ(capture.text(), c.line);
    }
    EXPECT_EQ(bus.transfers().size(), std::size(cases));
    // Success prints nothing.
    capture.clear();
    std::uint8_t value = 5;
    EXPECT_EQ(can_sdo_write2(61, 0x2000, 0, &value, 1, 0, ERR_CAN_SDO_LED_ERROR, "op"), 0);
    EXPECT_EQ(capture.text(), "");
}

// A short reply leaves zeros, never what the caller's buffer held; a failed read
// leaves nothing of a partial reply.
TEST(SdoWrappers, ReadsLeaveNoStaleBytes)
{
    FakeBus bus;
    vx::test::PrintCapture capture;
    bus.set(64, 0x2021, 0, {0x42});
    std::uint8_t buffer[4];
    std::memset(buffer, 0xAA, sizeof buffer);
    ASSERT_EQ(can_sdo_read2(64, 0x2021, 0, buffer, 4, 0, ERR_CAN_SDO_DMD_ERROR, "op"), 0);
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0x42, 0, 0, 0}));

    std::memset(buffer, 0xAA, sizeof buffer);
    bus.script({1, 0, 0x05040000});
    EXPECT_EQ(can_sdo_read2(64, 0x2021, 0, buffer, 4, 0, ERR_CAN_SDO_DMD_ERROR, "op"), ERR_CAN_SDO_DMD_ERROR);
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0, 0, 0, 0}));

    EXPECT_EQ(can_sdo_read2(64, 0x2021, 0, nullptr, 4, 0, ERR_CAN_SDO_DMD_ERROR, "op"), ERR_INVALID_PARAM);
    EXPECT_EQ(bus.transfers().size(), 2u);
}

// A transfer made with signalActivity sets the attached event whatever its outcome;
// one made without does not.
TEST(SdoWrappers, ActivityIsSignalledWhenAsked)
{
    namespace vp = vx::platform;
    FakeBus bus;
    vx::test::PrintCapture capture;
    vp::EventHandle activity = vp::create_event(false, false, nullptr);
    ASSERT_EQ(vx::can::attach_activity_event(activity), nullptr);
    std::uint8_t b = 0;
    can_sdo_read2(127, 0x2010, 1, &b, 1, 0, ERR_CAN_SDO_BRIDGE_ERROR, "op");
    EXPECT_EQ(vp::wait_event(activity, 0), vp::kWaitTimeout);
    bus.script({-2});
    can_sdo_read2(127, 0x2010, 1, &b, 1, 1, ERR_CAN_SDO_BRIDGE_ERROR, "op");
    EXPECT_EQ(vp::wait_event(activity, 0), 0);
    EXPECT_EQ(vx::can::attach_activity_event(nullptr), activity);
    vp::close_event(activity);
    // Without a listener, signalling is harmless.
    can_signal_activity();
    EXPECT_EQ(can_sdo_write2(127, 0x2010, 1, &b, 1, 1, ERR_CAN_SDO_BRIDGE_ERROR, "op"), 0);
}

// The sleep-mode thread comes and goes while other threads make transfers: the event
// it closes is never set afterwards (ThreadSanitizer and ASan watch this).
TEST(SdoWrappers, ActivityListenerMayComeAndGoAnyTime)
{
    namespace vp = vx::platform;
    FakeBus bus;
    std::atomic<bool> stop{false};
    vp::Thread transfers;
    ASSERT_TRUE(transfers.start([&] {
        std::uint8_t b = 1;
        while (!stop.load())
            can_sdo_write2(127, 0x2010, 1, &b, 1, 1, ERR_CAN_SDO_BRIDGE_ERROR, "op");
    }));
    for (int i = 0; i < 2000; ++i) {
        vp::EventHandle e = vp::create_event(false, false, nullptr);
        vx::can::attach_activity_event(e);
        can_signal_activity();
        vp::close_event(vx::can::attach_activity_event(nullptr));
    }
    stop = true;
    transfers.join();
}
