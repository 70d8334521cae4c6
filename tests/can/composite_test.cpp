// The operations that move a motor and wait for it, on the time scale.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "can/can_events.h"
#include "can/can_nodes.h"
#include "can_fixture.hpp"
#include "core/errors.h"
#include "fake_bus.hpp"
#include "platform/events.hpp"

using vx::test::Bytes;
using vx::test::FakeBus;
using vx::test::le;
using vx::test::Transfer;

namespace {

// Gives each test a FakeBus, plus helpers that script a status turning from busy to done after a
// number of reads and that count transfers of one kind.
class Composite : public vx::test::CanTest {
protected:
    // Each read of (node, index, sub) counts; reads up to `busy` answer busy_value,
    // later ones done_value.
    void answer_after(std::uint8_t node, std::uint16_t index, std::uint8_t sub, int busy,
                      std::uint8_t busy_value, std::uint8_t done_value)
    {
        // Restarted on each call; with busy 3 the auxiliary-motor test expects four reads in all,
        // with busy 2 the ring-spot test three.
        reads = 0;
        bus.set(node, index, sub, {busy_value});
        // node, index and sub are captured by value because the callback outlives this call.
        bus.on_transfer([=, this](const Transfer &t) {
            if (!t.write && t.node == node && t.index == index && t.sub == sub)
                bus.set(node, index, sub, {++reads > busy ? done_value : busy_value});
        });
    }
    int count(bool write, std::uint8_t node, std::uint16_t index) const
    {
        int n = 0;
        for (const Transfer &t : bus.transfers())
            n += t.write == write && t.node == node && t.index == index;
        return n;
    }

    FakeBus bus;
    std::atomic<int> reads{0};
};

}  // namespace

TEST_F(Composite, NdWheelHomesFromItsStatus)
{
    // Searching (8) with the wheel moving for three polls, then home found and still
    // moving, then at rest.
    int polls = 0;
    // polls counts every read of 0x2021; the test expects exactly five, with 3 left in 0x2020
    // afterwards.
    bus.set(64, 0x2021, 0, {0x0A});
    bus.on_transfer([&](const Transfer &t) {
        if (!t.write && t.index == 0x2021)
            ++polls, bus.set(64, 0x2021, 0, {polls < 3 ? std::uint8_t{0x0A} : polls < 5 ? std::uint8_t{0x02} : std::uint8_t{0}});
    });
    ASSERT_EQ(can_home_ndw(&si, 1, 10000), 0) << capture.text();
    EXPECT_EQ(bus.get(64, 0x2020, 0), Bytes{3});
    EXPECT_EQ(polls, 5);
}

TEST_F(Composite, NdWheelHomingFailuresAndTimeouts)
{
    const struct {
        std::uint8_t status;
        const char *line;
    } rows[] = {
        {0x08, "can_home_ndw: timeout waiting for home search, time=300 ms\n"},
        {0x10, "can_home_ndw: llcHomeStatus=16\n"},
        {0x02, "can_home_ndw: timeout waiting for move to initial position, time=300 ms\n"},
    };
    // Each status stays fixed, so a row either waits the whole 300 ms or fails at once; 0x10 is
    // printed in decimal as 16.
    for (const auto &r : rows) {
        capture.clear();
        bus.set(64, 0x2021, 0, {r.status});
        EXPECT_EQ(can_home_ndw(&si, 1, 300), ERR_CAN_NDW_HOME_ERROR);
        EXPECT_EQ(capture.text(), r.line);
    }
}

// Without its status the wheel's state comes from its PDOs through the event pump,
// and the end of the move sets the "stopped" event.
TEST_F(Composite, NdWheelHomesFromItsPdos)
{
    namespace vp = vx::platform;
    vp::EventHandle stopped = vp::create_event(true, false, CAN_NDWHEEL_STOPPED_EVENT);
    const std::uint8_t found_moving[8] = {0x02};
    const std::uint8_t at_rest[8] = {0x00};
    // The homing write to 0x2020 makes the bus deliver two PDOs on 0x2C0 at once: home found and
    // moving, then at rest.
    bus.on_transfer([&](const Transfer &t) {
        if (t.write && t.index == 0x2020) {
            can_motion_pdo_entry(0x2C0, 0, found_moving);
            can_motion_pdo_entry(0x2C0, 0, at_rest);
        }
    });
    ASSERT_EQ(can_home_ndw(&si, 0, 1000), 0) << capture.text();
    // No status read at all: the PDOs alone end the homing.
    EXPECT_EQ(count(false, 64, 0x2021), 0);
    EXPECT_EQ(vp::wait_event(stopped, 0), 0);
    vp::close_event(stopped);
}

TEST_F(Composite, NdWheelLevelResetsTheStoppedEventAndSetsItAgainOnFailure)
{
    namespace vp = vx::platform;
    // Created set, so the wait that times out after the write shows that the write reset it.
    vp::EventHandle stopped = vp::create_event(true, true, CAN_NDWHEEL_STOPPED_EVENT);
    ASSERT_EQ(can_write_ndw_llcLevel(&si, 0x1234, 1), 0);
    // The level goes out as its complement: 0xFFFF - 0x1234 = 0xEDCB, little-endian.
    EXPECT_EQ(bus.get(64, 0x2028, 0), le(0xEDCB, 2));
    EXPECT_EQ(vp::wait_event(stopped, 0), vp::kWaitTimeout);
    // The next transfer fails with -3, which comes back as ERR_CAN_TIMEOUT and leaves the event
    // set again.
    bus.script({-3});
    EXPECT_EQ(can_write_ndw_llcLevel(&si, 5, 0), ERR_CAN_TIMEOUT);
    EXPECT_EQ(vp::wait_event(stopped, 0), 0);
    vp::close_event(stopped);
}

TEST_F(Composite, RingSpotMoveClearsTheKeypadAndRestoresIt)
{
    bus.set(68, 0x2047, 0, {1});           // at position 0
    bus.set(68, 0x2044, 8, {0x03});        // keypad moves enabled
    bus.set(68, 0x2036, 0, le(700, 2));    // maximum current
    answer_after(68, 0x2021, 0, 2, 0x02, 0x00);
    ASSERT_EQ(can_rs_move(&si, 1, 1), 0) << capture.text();
    const auto t = bus.transfers();
    // Keypad off, then the negated maximum current, and the keypad back at the end.
    std::vector<Bytes> keypress_writes;
    for (const Transfer &x : t)
        if (x.write && x.index == 0x2044)
            keypress_writes.push_back(x.bytes);
    // Keypad byte 0x03 loses bit 0x02 while the ring spot moves and gets it back afterwards.
    EXPECT_EQ(keypress_writes, (std::vector<Bytes>{{0x01}, {0x03}}));
    // Moving from position 0 to 1 uses the negated maximum, -700 stored as 16 bits.
    EXPECT_EQ(bus.get(68, 0x2034, 0), le(static_cast<std::uint16_t>(-700), 2));
    EXPECT_EQ(reads.load(), 3);
    EXPECT_TRUE(t.back().write && t.back().index == 0x2044);

    // Already there: nothing moves.
    bus.clear_transfers();
    // Position byte 2 is position 1, the target, so only that one read happens.
    bus.set(68, 0x2047, 0, {2});
    EXPECT_EQ(can_rs_move(&si, 1, 1), 0);
    EXPECT_EQ(bus.transfers().size(), 1u);
}

TEST_F(Composite, RingSpotMoveTimesOutAndStillRestoresTheKeypad)
{
    bus.set(68, 0x2047, 0, {2});
    bus.set(68, 0x2044, 8, {0x02});
    bus.set(68, 0x2036, 0, le(700, 2));
    answer_after(68, 0x2021, 0, 1000, 0x02, 0x00);
    EXPECT_EQ(can_rs_move(&si, 0, 1), ERR_RS_TIMEOUT);
    // The status never turns done: 500 reads, then ERR_RS_TIMEOUT; the keypad byte is restored,
    // and the current toward position 0 is +700.
    EXPECT_EQ(reads.load(), 500);
    EXPECT_EQ(bus.get(68, 0x2044, 8), Bytes{0x02});
    EXPECT_EQ(bus.get(68, 0x2034, 0), le(700, 2));
}

TEST_F(Composite, RingSpotMoveArguments)
{
    EXPECT_EQ(can_rs_move(nullptr, 0, 0), ERR_SYS_INFO_NOT_AVAIL);
    EXPECT_EQ(can_rs_move(&si, 2, 0), ERR_INVALID_PARAM);
    // Only system types 23, 30 and 32 with the node required and available.
    si.sysType = 25;
    // Neither case touches the bus, and both still return 0.
    EXPECT_EQ(can_rs_move(&si, 1, 1), 0);
    si.sysType = 30;
    si.can.required.rsDiffuserDisk = 0;
    EXPECT_EQ(can_rs_move(&si, 1, 1), 0);
    EXPECT_TRUE(bus.transfers().empty());
}

TEST_F(Composite, AuxiliaryMotorMove)
{
    si.sysType = 26;
    bus.set(66, 0x2036, 0, le(800, 2));
    answer_after(66, 0x2021, 0, 3, 0x02, 0x00);
    ASSERT_EQ(can_aux_motor_move(&si, 1), 0) << capture.text();
    // The current written is 500, not the 800 preset at 0x2036.
    EXPECT_EQ(bus.get(66, 0x2034, 0), le(500, 2));
    EXPECT_EQ(reads.load(), 4);

    answer_after(66, 0x2021, 0, 1000, 0x02, 0x00);
    EXPECT_EQ(can_aux_motor_move(&si, 0), ERR_AV_TIMEOUT);
    // A status stuck at busy gives up after 21 reads with ERR_AV_TIMEOUT; moving to 0 writes -500.
    EXPECT_EQ(reads.load(), 21);
    EXPECT_EQ(bus.get(66, 0x2034, 0), le(static_cast<std::uint16_t>(-500), 2));

    // A refused current is the motor's error, a refused status read the node's.
    bus.script({1, 1, 0});
    bus.script({1, 0, 0x06090030});
    EXPECT_EQ(can_aux_motor_move(&si, 1), ERR_CAN_AUX_MOTOR_ERROR);
    bus.script({});
    bus.script({});
    bus.script({1, 0, 0x06090030});
    EXPECT_EQ(can_aux_motor_move(&si, 1), ERR_CAN_SDO_AUX_MOTOR_ERROR);

    si.sysType = 23;
    EXPECT_EQ(can_aux_motor_move(&si, 1), ERR_WRONG_SYSTEM_TYPE);
}

TEST_F(Composite, PifocOffsetWaitsForTheRampGenerator)
{
    si.sysType = 22;
    answer_after(127, 0x2000, 0, 3, 1, 0);
    // Three busy reads of the ramp generator and done on the fourth; the offset goes to 0x2009 sub
    // 1 and a write time is recorded.
    ASSERT_EQ(can_write_pifoc_offset(&si, 1234, 1), 0);
    EXPECT_EQ(bus.get(127, 0x2009, 1), le(1234, 2));
    EXPECT_EQ(reads.load(), 4);
    EXPECT_GT(si.can.scanner.offsetWriteTime, 1.0e9);

    answer_after(127, 0x2000, 0, 1000, 1, 0);
    EXPECT_EQ(can_write_pifoc_offset(&si, 1234, 1), ERR_RAMP_WAIT_TIMEOUT);
    // Stuck busy: 20 reads, then ERR_RAMP_WAIT_TIMEOUT.
    EXPECT_EQ(reads.load(), 20);

    // A digital scanner needs no offset: success without a transfer.
    bus.clear_transfers();
    si.can.scanner.kind = 1;
    EXPECT_EQ(can_write_pifoc_offset(&si, 1234, 1), 0);
    EXPECT_TRUE(bus.transfers().empty());
}

TEST_F(Composite, DdlTablesLoadThenCount)
{
    si.can.scanner.kind = 1;
    bus.set(127, 0x2041, 20, le(12, 2));
    int32_t n = 0;
    // Exactly two transfers: 0 written to sub 19, then the count read back from sub 20.
    ASSERT_EQ(can_pi_load_ddl_tables(&si, &n), 0);
    EXPECT_EQ(n, 12);
    const auto t = bus.transfers();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_TRUE(t[0].write && t[0].sub == 19 && t[0].bytes == Bytes{0});
    EXPECT_TRUE(!t[1].write && t[1].sub == 20);
}
