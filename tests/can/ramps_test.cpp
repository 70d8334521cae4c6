// Ramp slots against a bus whose every transfer is recorded: which slot a load
// takes and what it writes there, the checks of a start, gains, slopes, IDs and the
// comparison with expected parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "can/can_nodes.h"
#include "can/can_ramps.h"
#include "can_fixture.hpp"
#include "core/errors.h"
#include "fake_bus.hpp"

using vx::test::Bytes;
using vx::test::FakeBus;
using vx::test::le;

namespace {

class Ramps : public vx::test::CanTest {
protected:
    // Frees the ramp table built by add() first, then runs the base teardown, so no test's table
    // carries into the next.
    void TearDown() override
    {
        rr_free_ramp_table(&si);
        CanTest::TearDown();
    }

    // A ramp of the table: type, ID, points 0, 100, 200, ...
    int add(std::int32_t type, std::int32_t id, std::int32_t points = 8)
    {
        // Point i is 100 × i, so a three-point ramp holds 0, 100, 200, the values the generator
        // test reads back.
        std::vector<std::uint16_t> drive(static_cast<std::size_t>(points));
        for (std::size_t i = 0; i < drive.size(); ++i)
            drive[i] = static_cast<std::uint16_t>(100 * i);
        // Value-initialized, so every field not set below starts at zero.
        rr_ramp_record r{};
        std::snprintf(r.name, sizeof r.name, "ramp%d", id);
        r.rampType = type;
        r.rampId = id;
        r.nPoints = points;
        r.points = drive.data();
        // Rate 1.5 goes out as 1500; with cameraRate 30 and start 50 it gives the trigger 1 that
        // GeneratorTableIsPaddedWithTheLastPoint expects.
        r.rate = 1.5f;
        r.cameraRate = 30;
        r.start = 50;
        r.end = 16000;
        // Unit gains on all three channels; the gain and slope tests overwrite these on the stored
        // record.
        r.t[0] = r.t[1] = r.t[2] = 1.0f;
        r.instrBdType = INSTR_BD_CAN;
        // Returns 0 when the ramp joins the table and ERR_PARAM_OUT_OF_RANGE once it holds
        // RR_MAX_RAMPS ramps.
        return rr_add_ramp(&si, &r);
    }

    // The slot whose data object a transfer wrote, or -1.
    static int data_slot(const vx::test::Transfer &t)
    {
        // Only writes to subindex 5 of objects 0x2003 to 0x2006 count; for example, a write to
        // 0x2005 sub 5 gives slot 2, and reads or other subindices give -1.
        return t.write && t.sub == 5 && t.index >= 0x2003 && t.index <= 0x2006 ? t.index - 0x2003 : -1;
    }

    // Every slot valid and idle, so that a start goes through.
    void instrument_ready(std::uint8_t node)
    {
        // Subindex 1 of each slot object is the valid flag that a start reads, and 0x2000 sub 0 is
        // the status, where 0 passes the idle check.
        for (std::uint16_t index = 0x2003; index <= 0x2006; ++index)
            bus.set(node, index, 1, {1});
        bus.set(node, 0x2000, 0, {0});
    }

    // No test hands this to the code under test; the library's transfers reach it just because it
    // exists for the test's lifetime.
    FakeBus bus;
};

}  // namespace

TEST_F(Ramps, SlotCountByBoardAndScanner)
{
    struct Row {
        std::int32_t board, scanner, slots;
    } rows[] = {{1, 0, 12}, {7, 0, 12}, {8, 0, 4}, {8, 1, 15}, {8, 2, 100}, {3, 0, 4}, {5, 0, 4}, {6, 0, 4}, {2, 0, 0}};
    for (const Row &r : rows) {
        si.instrBdType = r.board;
        si.can.scanner.kind = r.scanner;
        // The board/scanner pair goes into the failure message, so a wrong row can be found.
        EXPECT_EQ(rr_get_max_num_instr_ramps(&si), r.slots) << r.board << "/" << r.scanner;
    }
    // Board 2 is the only row the function does not know, so exactly one diagnostic line is
    // expected for the whole loop.
    EXPECT_EQ(capture.text(), "rr_get_max_num_instr_ramps: unknown instrBdType 2\n");
}

// Four slots all taken: the fifth ramp evicts the one started longest ago, never
// started counting as oldest and ties going to the first in table order.
struct EvictionRow {
    const char *name;
    // Start times given to the four loaded ramps; ramp i sits in slot i, and 0 means never
    // started.
    std::int64_t starts[4];
    // The slot the fifth ramp is expected to take.
    int evicted;
};

// Cases are named in test output by their name alone.
void PrintTo(const EvictionRow &c, std::ostream *os)
{
    *os << c.name;
}

class Eviction : public Ramps, public ::testing::WithParamInterface<EvictionRow> {};

TEST_P(Eviction, TakesTheSlotStartedLongestAgo)
{
    // IDs 10 to 14, so the fifth ramp (index 4) carries ID 14, which the slot map must then
    // record.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(add(RR_TYPE_SWLI, 10 + i), 0);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(rr_load_ramp(&si, i), 0);
        EXPECT_EQ(si.can.ramps[i].slot, i);
        // Set after the load, so only eviction reads these values.
        si.can.ramps[i].startTime = GetParam().starts[i];
    }
    // Only the fifth load's transfers remain to be checked.
    bus.clear_transfers();
    ASSERT_EQ(rr_load_ramp(&si, 4), 0);
    const int slot = GetParam().evicted;
    EXPECT_EQ(si.can.ramps[4].slot, slot);
    EXPECT_EQ(si.can.ramps[slot].slot, RR_SLOT_NOT_LOADED);
    EXPECT_EQ(si.can.rampSlotMap[slot], 14);
    // The new ramp's points, trigger and rate went to that slot, on the PZT node.
    std::vector<int> written;
    for (const auto &t : bus.transfers()) {
        EXPECT_EQ(t.node, CAN_NODE_ID_TRIPLEPZT);
        EXPECT_EQ(t.index, 0x2003 + slot);
        written.push_back(t.sub);
    }
    // Points first (sub 5), then trigger (sub 2), then sub 4.
    EXPECT_EQ(written, (std::vector<int>{5, 2, 4}));
}

// Oldest: 50 is the lowest start, so slot 1. NeverStartedFirst: the 0 in slot 2 wins over 50.
// TieToTableOrder: slots 1 and 2 both hold 200, and slot 1 comes first. The name generator turns
// each row's name into its test name.
INSTANTIATE_TEST_SUITE_P(Slots, Eviction,
                         ::testing::Values(EvictionRow{"NoneStarted", {0, 0, 0, 0}, 0},
                                           EvictionRow{"Oldest", {100, 50, 200, 300}, 1},
                                           EvictionRow{"NeverStartedFirst", {100, 100, 0, 50}, 2},
                                           EvictionRow{"TieToTableOrder", {300, 200, 200, 250}, 1}),
                         [](const auto &param) { return std::string(param.param.name); });

TEST_F(Ramps, LoadedRampIsNotWrittenAgainAndStaleSlotsAreFree)
{
    ASSERT_EQ(add(RR_TYPE_SWLI, 3), 0);
    ASSERT_EQ(add(RR_TYPE_SWLI, 4), 0);
    // A slot map entry no loaded ramp answers for (a ramp since gone) is free.
    si.can.rampSlotMap[0] = 7;
    ASSERT_EQ(rr_load_ramp(&si, 1), 0);
    EXPECT_EQ(si.can.ramps[1].slot, 0);
    bus.clear_transfers();
    // A second load of a ramp already in its slot must not touch the bus.
    ASSERT_EQ(rr_load_ramp(&si, 1), 0);
    EXPECT_TRUE(bus.transfers().empty());
    // The ramp that points at the slot without the map's agreement is not loaded.
    si.can.ramps[0].slot = 0;
    // Ramp 0 claims slot 0, but the map holds ID 4 there, so it loads into slot 1 and leaves ramp
    // 1 in place.
    ASSERT_EQ(rr_load_ramp(&si, 0), 0);
    EXPECT_EQ(si.can.ramps[0].slot, 1);
}

TEST_F(Ramps, IndexOutsideTheTableOrNoTable)
{
    EXPECT_EQ(rr_load_ramp(&si, 0), ERR_NO_RAMP_INFO);
    EXPECT_EQ(can_start_ramp(&si, 0), ERR_NO_RAMP_INFO);
    ASSERT_EQ(add(RR_TYPE_SWLI, 3), 0);
    // One ramp in the table, so only index 0 is valid. For the same bad indices the slope
    // adjustment reports ERR_NO_RAMP_INFO, not ERR_INVALID_RAMP_INDEX.
    for (std::int32_t index : {-1, 1, 254}) {
        EXPECT_EQ(rr_load_ramp(&si, index), ERR_INVALID_RAMP_INDEX);
        EXPECT_EQ(can_start_ramp(&si, index), ERR_INVALID_RAMP_INDEX);
        EXPECT_EQ(rr_assign_ramp_id(&si, index), ERR_INVALID_RAMP_INDEX);
        EXPECT_EQ(rr_adjust_ramp_slope(&si, index, 1.0), ERR_NO_RAMP_INFO);
    }
    // Slots 0 and 3 are refused too while no ramp is loaded; the empty transfer list below shows
    // that each refusal happens before any bus access.
    for (std::int32_t slot : {-1, 0, 3, 255, 256})
        EXPECT_EQ(rr_ramp_start_slot(&si, slot), ERR_INVALID_RAMP_INDEX);
    // Current index 5 lies past the one-ramp table, so setting the gain finds no ramp.
    si.can.rampCurrent = 5;
    EXPECT_EQ(rr_setRampGain(&si, 10), ERR_NO_RAMP_INFO);
    EXPECT_TRUE(bus.transfers().empty());
}

// The ramp generator plays a full table: a short ramp holds its last point, and
// nothing is read past the ramp's own points.
TEST_F(Ramps, GeneratorTableIsPaddedWithTheLastPoint)
{
    // With this sysType the load goes to the ramp generator node, as the first transfer's node
    // shows.
    si.sysType = 22;
    ASSERT_EQ(add(RR_TYPE_SWLI, 1, 3), 0);
    ASSERT_EQ(rr_load_ramp(&si, 0), 0);
    const auto transfers = bus.transfers();
    // Point table, trigger and rate, then subindex 4.
    ASSERT_EQ(transfers.size(), 3u);
    EXPECT_EQ(transfers[0].node, CAN_NODE_ID_RAMP);
    EXPECT_EQ(data_slot(transfers[0]), 0);
    const Bytes &table = transfers[0].bytes;
    ASSERT_EQ(table.size(), 2u * CAN_RAMP_POINTS);
    // Entries are little-endian 16-bit, so byte 2i is the low byte of point i: points 1 and 2 read
    // 100 and 200.
    EXPECT_EQ(table[2], 100);
    EXPECT_EQ(table[4], 200);
    for (std::size_t i = 3; i < CAN_RAMP_POINTS; ++i)
        ASSERT_EQ(table[2 * i] | table[2 * i + 1] << 8, 200) << i;
    // Trigger floor(50 x 30 / 1500 + 0.5) = 1, rate 1500.
    EXPECT_EQ(transfers[1].bytes, le(1, 2));
    EXPECT_EQ(transfers[2].sub, 4);
}

TEST_F(Ramps, RampLongerThanTheGeneratorTableIsRefused)
{
    si.sysType = 22;
    ASSERT_EQ(add(RR_TYPE_SWLI, 1, CAN_RAMP_POINTS + 1), 0);
    // CAN_RAMP_POINTS + 1 points cannot fit the generator table, so the load fails and leaves no
    // slot or map entry behind.
    EXPECT_EQ(rr_load_ramp(&si, 0), ERR_PARAM_OUT_OF_RANGE);
    EXPECT_EQ(capture.text(), "rr_load_ramp failed: ERR_PARAM_OUT_OF_RANGE\n");
    EXPECT_EQ(si.can.ramps[0].slot, RR_SLOT_NOT_LOADED);
    EXPECT_EQ(si.can.rampSlotMap[0], CAN_RAMP_SLOT_FREE);
}

TEST_F(Ramps, PztRouteFollowsTheRampsMux)
{
    ASSERT_EQ(add(RR_TYPE_SWLI, 1), 0);
    // Mux 1 routes the load to the LARGEAP node, and si.can.rampMux follows the ramp's mux.
    si.can.ramps[0].rampMux = 1;
    ASSERT_EQ(rr_load_ramp(&si, 0), 0);
    EXPECT_EQ(si.can.rampMux, 1);
    EXPECT_EQ(bus.transfers().at(0).node, CAN_NODE_ID_LARGEAP);
    si.can.ramps[0].rampMux = 2;
    // Slot and map are reset by hand; otherwise the ramp would count as loaded and the second load
    // would return 0 without checking the mux.
    si.can.ramps[0].slot = RR_SLOT_NOT_LOADED;
    si.can.rampSlotMap[0] = CAN_RAMP_SLOT_FREE;
    EXPECT_EQ(rr_load_ramp(&si, 0), ERR_INVALID_PARAM);
}

TEST_F(Ramps, StartChecksValidityAndIdleThenStamps)
{
    ASSERT_EQ(add(RR_TYPE_SWLI, 1), 0);
    ASSERT_EQ(rr_load_ramp(&si, 0), 0);
    const std::uint8_t pzt = CAN_NODE_ID_TRIPLEPZT;
    // Valid flag 0 on slot 0: the start is refused as an invalid index.
    bus.set(pzt, 0x2003, 1, {0});
    EXPECT_EQ(can_start_ramp(&si, 0), ERR_INVALID_RAMP_INDEX);
    instrument_ready(pzt);
    bus.set(pzt, 0x2000, 0, {1});
    EXPECT_EQ(can_start_ramp(&si, 0), ERR_RAMP_BUSY);
    EXPECT_EQ(capture.text(), "can_start_ramp/pztramp: cannot start ramp, status = 1\n");
    // A refused start leaves startTime at 0, so eviction still sees this ramp as never started.
    EXPECT_EQ(si.can.ramps[0].startTime, 0);
    bus.set(pzt, 0x2000, 0, {0});
    bus.clear_transfers();
    ASSERT_EQ(rr_ramp_start_slot(&si, 0), 0);
    EXPECT_GT(si.can.ramps[0].startTime, 0);
    const auto t = bus.transfers();
    // Start sequence: select the slot at 0x2001, read its valid flag, read the status, then write
    // 1 to 0x2000.
    ASSERT_EQ(t.size(), 4u);
    EXPECT_TRUE(t[0].write && t[0].index == 0x2001 && t[0].bytes == Bytes{0});  // select
    EXPECT_TRUE(!t[1].write && t[1].index == 0x2003 && t[1].sub == 1);          // valid
    EXPECT_TRUE(!t[2].write && t[2].index == 0x2000);                           // status
    EXPECT_TRUE(t[3].write && t[3].index == 0x2000 && t[3].bytes == Bytes{1});  // start
    // A ramp that is not loaded cannot start.
    ASSERT_EQ(add(RR_TYPE_SWLI, 2), 0);
    // Ramp 1 is in the table but not loaded, so starting it by index is refused.
    EXPECT_EQ(rr_ramp_start_index(&si, 1), ERR_INVALID_RAMP_INDEX);
}

TEST_F(Ramps, WaitForIdlePollsTwentyTimesASecond)
{
    ASSERT_EQ(add(RR_TYPE_SWLI, 1), 0);
    bus.set(CAN_NODE_ID_TRIPLEPZT, 0x2000, 0, {1});
    // Status stays 1 for the whole wait; 40 reads over 2 seconds is 20 a second.
    EXPECT_EQ(rr_wait_ramp_idle(&si, 2), ERR_RAMP_WAIT_TIMEOUT);
    EXPECT_EQ(bus.transfers().size(), 40u);
    bus.clear_transfers();
    int reads = 0;
    // Status turns idle during the third transfer, and the test requires the wait to return 0 with
    // no fourth read.
    bus.on_transfer([&](const vx::test::Transfer &) {
        if (++reads == 3)
            bus.set(CAN_NODE_ID_TRIPLEPZT, 0x2000, 0, {0});
    });
    EXPECT_EQ(rr_wait_ramp_idle(&si, 2), 0);
    EXPECT_EQ(reads, 3);
}

// Gains: all three computed and checked before the first is written.
TEST_F(Ramps, GainsAreCheckedBeforeAnyWrite)
{
    ASSERT_EQ(add(RR_TYPE_PMI, 1), 0);
    ASSERT_EQ(rr_load_ramp(&si, 0), 0);
    rr_ramp_record &r = si.can.ramps[0];
    // Each gain is gain × t × 4: 1000 × 4.0 × 4 = 16000 and 1000 × 0.5 × 4 = 2000, with t of 0
    // giving 0.
    r.t[0] = 4.0f;
    r.t[1] = 0.5f;
    r.t[2] = 0.0f;
    bus.clear_transfers();
    ASSERT_EQ(rr_setRampGain(&si, 1000), 0);
    const auto t = bus.transfers();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].sub, 6);
    EXPECT_EQ(t[0].bytes, le(16000, 2));
    EXPECT_EQ(t[1].bytes, le(2000, 2));
    EXPECT_EQ(t[2].bytes, le(0, 2));
    EXPECT_EQ(r.gain, 1000);

    struct Bad {
        float t0, t2;
        std::int32_t gain;
        const char *line;
    } bad[] = {
        {4.1f, 0.0f, 1000, "rr_setRampGain: g[0]=16400 is out of range [0,16383]  gain=1000  t[0]=4.100\n"},
        {1.0f, -1.0f, 10, "rr_setRampGain: g[2]=-40 is out of range [0,16383]  gain=10  t[2]=-1.000\n"},
    };
    // Each bad row must fail with no transfer and leave the stored gain at 1000, so no gain is
    // written when any one is out of range.
    for (const Bad &b : bad) {
        r.t[0] = b.t0;
        r.t[2] = b.t2;
        bus.clear_transfers();
        capture.clear();
        EXPECT_EQ(rr_setRampGain(&si, b.gain), ERR_PARAM_OUT_OF_RANGE);
        EXPECT_EQ(capture.text(), b.line);
        EXPECT_TRUE(bus.transfers().empty());
        EXPECT_EQ(r.gain, 1000);
    }
    // A NaN t is refused as well, before any write.
    r.t[0] = std::numeric_limits<float>::quiet_NaN();
    bus.clear_transfers();
    EXPECT_EQ(rr_setRampGain(&si, 10), ERR_PARAM_OUT_OF_RANGE);
    EXPECT_TRUE(bus.transfers().empty());
}

TEST_F(Ramps, SlopeRescalesOnlyWhatItCanAndUnloads)
{
    ASSERT_EQ(add(RR_TYPE_SWLI, 1), 0);
    rr_ramp_record &r = si.can.ramps[0];
    // Factor 2 doubles rate and slope to 200 and 160.
    r.rate = 100;
    r.slope = 80;
    r.grabSkip = 1;
    r.start = 0;
    r.end = 20000;
    ASSERT_EQ(rr_load_ramp(&si, 0), 0);
    ASSERT_EQ(rr_adjust_ramp_slope(&si, 0, 2.0), 0);
    EXPECT_FLOAT_EQ(r.rate, 200);
    EXPECT_FLOAT_EQ(r.slope, 160);
    EXPECT_EQ(r.timerReload, 65516);
    // 30 / 2 x (20000 / (4000 / 20 x 1000)) = 1.5
    EXPECT_EQ(r.nBuckets, 1);
    // A slope change unloads the ramp and frees its slot, so the next load writes it again.
    EXPECT_EQ(r.slot, RR_SLOT_NOT_LOADED);
    EXPECT_EQ(si.can.rampSlotMap[0], CAN_RAMP_SLOT_FREE);

    const rr_ramp_record before = r;
    // Factor 2.0, which just succeeded, is now refused, as are zero, negative, NaN and tiny
    // factors; memcmp then checks that no refusal changed any byte of the record.
    for (double factor : {2.0, 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), 1e-9})
        EXPECT_EQ(rr_adjust_ramp_slope(&si, 0, factor), ERR_PARAM_OUT_OF_RANGE) << factor;
    EXPECT_EQ(std::memcmp(&before, &r, sizeof r), 0);
    // Only SWLI and BTW ramps can have their slope adjusted.
    r.rampType = RR_TYPE_PMI;
    capture.clear();
    EXPECT_EQ(rr_adjust_ramp_slope(&si, 0, 0.5), ERR_INVALID_PARAM);
    EXPECT_EQ(capture.text(), "rr_adjust_ramp_slope: ramp must be type SWLI or BTW\n");
}

TEST_F(Ramps, AssignsTheLowestFreeId)
{
    // The duplicate ID 1 is accepted; reassigning index 3 picks 2, the lowest ID that 0, 1 and 3
    // leave free.
    for (std::int32_t id : {0, 1, 3, 1})
        ASSERT_EQ(add(RR_TYPE_SWLI, id), 0);
    ASSERT_EQ(rr_assign_ramp_id(&si, 3), 0);
    EXPECT_EQ(si.can.ramps[3].rampId, 2);
    // A full table takes no more ramps: every ramp keeps an ID of its own.
    rr_free_ramp_table(&si);
    // One point each fills the table to RR_MAX_RAMPS; the next add is refused and the count stays
    // put.
    for (std::int32_t id = 0; id < RR_MAX_RAMPS; ++id)
        ASSERT_EQ(add(RR_TYPE_SWLI, id, 1), 0);
    EXPECT_EQ(add(RR_TYPE_SWLI, 0, 1), ERR_PARAM_OUT_OF_RANGE);
    EXPECT_EQ(si.can.rampCount, RR_MAX_RAMPS);
}

struct VerifyRow {
    const char *name;
    std::int32_t ramp_type;
    // A bucket count of 0, a scan length of 0, a camera rate of 0, a mux of -1 and a grab skip of
    // -1 skip their checks, as the ChecksOff row shows; type is always compared.
    std::int32_t type, buckets;
    float scan_len;
    std::int32_t mux;
    float camera_rate;
    std::int32_t grab_skip;
    const char *reason;  // "" for a match
};

void PrintTo(const VerifyRow &c, std::ostream *os)
{
    *os << c.name;
}

class Verify : public Ramps, public ::testing::WithParamInterface<VerifyRow> {};

TEST_P(Verify, FirstMismatchIsTheReason)
{
    const VerifyRow &v = GetParam();
    ASSERT_EQ(add(v.ramp_type, 1), 0);
    rr_ramp_record &r = si.can.ramps[0];
    // The values the rows compare against; cameraRate 30 comes from add().
    r.nBuckets = 8;
    r.scanLen = 10;
    r.rampMux = 0;
    r.grabSkip = 1;
    char reason[RR_VERIFY_REASON_SIZE + 1];
    // Sentinel one byte past the reason size: the reason must stay within RR_VERIFY_REASON_SIZE.
    reason[RR_VERIFY_REASON_SIZE] = '#';
    const int matches = rr_verify_ramp(&si, 0, v.type, v.buckets, v.scan_len, v.mux, v.camera_rate, v.grab_skip,
                                       reason);
    EXPECT_EQ(matches, v.reason[0] == '\0' ? 1 : 0);
    EXPECT_STREQ(reason, v.reason);
    EXPECT_EQ(reason[RR_VERIFY_REASON_SIZE], '#');
}

INSTANTIATE_TEST_SUITE_P(
    Expected, Verify,
    ::testing::Values(VerifyRow{"PmiFamilyAsPmi", 3, 1, 8, 10, 0, 30, 1, ""},
                      VerifyRow{"PmiFamilyAsItself", 3, 3, 8, 10, 0, 30, 1, "ramp rampType = 3 (PMI)  expected 3 (PMI)"},
                      VerifyRow{"OtherType", RR_TYPE_SWLI, RR_TYPE_BTW, 0, 0, -1, 0, -1,
                                "ramp rampType = 0 (SWLI)  expected 17 (BTW)"},
                      VerifyRow{"UnknownType", RR_TYPE_SWLI, 21, 0, 0, -1, 0, -1, "expected rampType = 21 is invalid"},
                      VerifyRow{"Buckets", RR_TYPE_SWLI, 0, 9, 0, -1, 0, -1, "ramp nBuckets = 8  expected nBuckets = 9"},
                      VerifyRow{"ScanLenOff1", RR_TYPE_SWLI, 0, 0, 11, -1, 0, -1, ""},
                      VerifyRow{"ScanLenOff101", RR_TYPE_SWLI, 0, 0, 11.01f, -1, 0, -1,
                                "ramp scanLen = 10  expected scanLen = 11.01"},
                      VerifyRow{"Mux", RR_TYPE_SWLI, 0, 0, 0, 1, 0, -1, "ramp rampMux = 0  expected rampMux = 1"},
                      VerifyRow{"CameraRate", RR_TYPE_SWLI, 0, 0, 0, -1, 30.2f, -1,
                                "ramp cameraRate = 30  expected cameraRate = 30.2"},
                      VerifyRow{"GrabSkip", RR_TYPE_SWLI, 0, 0, 0, -1, 0, 0, "ramp grabSkip = 1  expected grabSkip = 0"},
                      VerifyRow{"ChecksOff", RR_TYPE_SWLI, 0, 0, 0, -1, 0, -1, ""}),
    [](const auto &param) { return std::string(param.param.name); });

TEST_F(Ramps, VerifyWithoutTableOrOfAnotherBoard)
{
    char reason[RR_VERIFY_REASON_SIZE];
    // Without a table the reason is "invalid sysInfo"; a null si with a null reason just returns
    // 0.
    EXPECT_EQ(rr_verify_ramp(&si, 0, 0, 0, 0, -1, 0, -1, reason), 0);
    EXPECT_STREQ(reason, "invalid sysInfo");
    EXPECT_EQ(rr_verify_ramp(nullptr, 0, 0, 0, 0, -1, 0, -1, nullptr), 0);
    ASSERT_EQ(add(RR_TYPE_SWLI, 1), 0);
    EXPECT_EQ(rr_verify_ramp(&si, 1, 0, 0, 0, -1, 0, -1, reason), 0);
    EXPECT_STREQ(reason, "invalid rampIndex");
    si.can.ramps[0].instrBdType = 3;
    EXPECT_EQ(rr_verify_ramp(&si, 0, 0, 0, 0, -1, 0, -1, reason), 0);
    EXPECT_STREQ(reason, "ramp instrBdType = 3  expected instrBdType = 8");
    // Board 1 is accepted against the same expectation that rejected board 3.
    si.can.ramps[0].instrBdType = 1;
    EXPECT_EQ(rr_verify_ramp(&si, 0, 0, 0, 0, -1, 0, -1, reason), 1);
}

// The serial boards' ramps go to their own layer; without one, a clear refusal.
TEST_F(Ramps, SerialBoardsUseTheirLayer)
{
    si.instrBdType = 3;
    ASSERT_EQ(add(RR_TYPE_SWLI, 1), 0);
    // Board 3 with no ops installed logs two lines: the missing ops, then the load failure.
    EXPECT_EQ(rr_load_ramp(&si, 0), ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(capture.text(), "rr_load_ramp: no ramp operations installed for instrBdType 3\n"
                              "rr_load_ramp failed: ERR_NOT_IMPLEMENTED\n");
    // The lambdas must capture nothing, so the call counts live in statics; each returns 0 for
    // slot 0.
    static int loads = 0, starts = 0;
    static const rr_board_ramp_ops ops{[](sysInfo *, int32_t, int32_t slot) { return ++loads, slot == 0 ? 0 : 1; },
                                       [](sysInfo *, int32_t slot) { return ++starts, slot == 0 ? 0 : 1; }, nullptr,
                                       nullptr};
    rr_set_board_ramp_ops(&ops);
    EXPECT_EQ(rr_load_ramp(&si, 0), 0);
    EXPECT_EQ(rr_ramp_start_index(&si, 0), 0);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(starts, 1);
    // The ops are global, so they are removed before the test ends.
    rr_set_board_ramp_ops(nullptr);
    si.instrBdType = 9;
    capture.clear();
    // Board 9 is refused outright, with one line per call and no transfer.
    EXPECT_EQ(rr_ramp_start_index(&si, 0), ERR_WRONG_INSTR_BOARD);
    EXPECT_EQ(rr_setRampGain(&si, 1), ERR_WRONG_INSTR_BOARD);
    EXPECT_EQ(capture.text(), "rr_ramp_start_index: invalid instrBdType 9\nrr_setRampGain: invalid instrBdType 9\n");
    EXPECT_TRUE(bus.transfers().empty());
}
