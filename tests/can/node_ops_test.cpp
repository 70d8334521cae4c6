// The node operations: where each one's object lives, how its value travels, and
// which values it refuses without a transfer.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "can/can_library.h"
#include "can/can_nodes.h"
#include "can_fixture.hpp"
#include "core/errors.h"
#include "fake_bus.hpp"

using vx::test::Bytes;
using vx::test::FakeBus;
using vx::test::le;
using vx::test::le_float;

namespace {

// NaN compares false with every limit, so the rows that pass it check that the range tests treat
// it as outside the range rather than inside.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The fixture's si, bridge and capture come from CanTest; each test also owns a FakeBus whose
// transfer log it reads, whose objects it seeds with set() and whose replies it scripts.
class NodeOps : public vx::test::CanTest {
protected:
    FakeBus bus;
};

// A write: the operation, then the object it must reach and the bytes it must carry.
struct WriteRow {
    // Shown through SCOPED_TRACE, so a failing row names itself inside the shared loop.
    const char *name;
    // Runs against a freshly built record; a row may first set record fields such as the scanner
    // kind, rampMux or sysType.
    std::function<int(sysInfo *)> call;
    // node, index and sub are compared with the last transfer only, so an operation that makes
    // earlier transfers is judged by where it finally writes.
    std::uint8_t node;
    std::uint16_t index;
    std::uint8_t sub;
    // The exact payload; its length is also compared with the transfer's declared size.
    Bytes wire;
};

// A read: the bytes the node answers with, and the value the operation gives.
struct ReadRow {
    const char *name;
    std::function<int(sysInfo *, std::int64_t &)> call;
    std::uint8_t node;
    std::uint16_t index;
    std::uint8_t sub;
    // The byte count the read must request; the reply content is checked only through the decoded
    // value.
    std::uint32_t size;
    // Seeded into the fake node before the call, so the read answers with these bytes.
    Bytes reply;
    // The operation's output widened to 64 bits, which holds unsigned 32-bit product IDs and
    // negative values without change.
    std::int64_t value;
};

// Adapts an operation that writes a T through a pointer into the row form. v starts
// value-initialised, so an operation that does not write it yields 0; the value is widened to
// int64 whatever the return code.
template <typename T>
std::function<int(sysInfo *, std::int64_t &)> reads(int (*op)(sysInfo *, T *))
{
    return [op](sysInfo *si, std::int64_t &out) {
        T v{};
        const int rc = op(si, &v);
        out = static_cast<std::int64_t>(v);
        return rc;
    };
}

// The same adapter for operations that also take a node ID; the node is bound into the closure
// when the row is built.
template <typename T>
std::function<int(sysInfo *, std::int64_t &)> reads_node(int (*op)(sysInfo *, uint8_t, T *), uint8_t node)
{
    return [op, node](sysInfo *si, std::int64_t &out) {
        T v{};
        const int rc = op(si, node, &v);
        out = static_cast<std::int64_t>(v);
        return rc;
    };
}

// Points are i × 7 + 0x0102, so both bytes are non-zero and neighbouring points differ: point 0 is
// 0x0102, point 1 is 0x0109, and a swapped byte order gives different bytes. The cast wraps values
// above 65535.
std::vector<uint16_t> ramp_points(std::size_t n)
{
    std::vector<uint16_t> p(n);
    for (std::size_t i = 0; i < n; ++i)
        p[i] = static_cast<uint16_t>(i * 7 + 0x0102);
    return p;
}

// Two bytes per point, low byte first: 0x0102 becomes 0x02 then 0x01.
Bytes le_points(const std::vector<uint16_t> &points)
{
    Bytes out;
    for (uint16_t p : points) {
        out.push_back(static_cast<std::uint8_t>(p));
        out.push_back(static_cast<std::uint8_t>(p >> 8));
    }
    return out;
}

}  // namespace

TEST_F(NodeOps, WritesReachTheirObjectWithTheirBytes)
{
    // A full table for the ramp node; the PZT data write takes an explicit count, so three points
    // suffice for it.
    const auto ramp = ramp_points(CAN_RAMP_POINTS);
    // The ramp rows put slot n's objects at 0x2003 + n (trigger slot 2 at 0x2005, rate slot 1 at
    // 0x2004, data slot 3 at 0x2006), and the sub-index picks trigger (2), rate (4) or data (5).
    const auto three = ramp_points(3);
    // Setting a scanner kind moves the ramp select from 0x2001 and the ramp start from 0x2000 to
    // object 0x2041, where the PI select also goes.
    auto digital = [](sysInfo *s, int kind) { s->can.scanner.kind = kind; };
    // The rows show the encodings. Inversion sends 0xFFFF minus the level (0x1234 → 0xEDCB, 0xFF00
    // → 0x00FF). The driver current is 16-bit two's complement (−500 → 65536 − 500 = 0xFE0C). Ramp
    // and PZT rates go as floats times 1000 (1.5 → 1500.0, 2.5 → 2500.0). The sync generator and
    // velocities go as floats. With rampMux 1 the PZT start goes to node 52 instead of 62.
    const WriteRow rows[] = {
        {"bridge config", [](sysInfo *s) { return can_bridge_write_config(s, 0x2900); }, 127, 0x2010, 2, le(0x2900, 2)},
        {"fg trigger, firmware 2.0", [](sysInfo *s) { return can_write_fg_trigger(s, 0x1234); }, 127, 0x2010, 5, le(0x1234, 2)},
        {"digital out", [](sysInfo *s) { return can_bridge_write_digitalout(s, 0x5A); }, 127, 0x6200, 1, {0x5A}},
        {"sync generator", [](sysInfo *s) { return can_write_syncgen(s, 100000); }, 127, 0x2030, 0, le_float(100000)},
        {"ramp start", [](sysInfo *s) { return can_ramp_start(s); }, 127, 0x2000, 0, {1}},
        {"ramp select", [](sysInfo *s) { return can_write_ramp_select(s, 3); }, 127, 0x2001, 0, {3}},
        // floor(100 x 60 / 1000 + 0.5) = 6
        {"ramp trigger", [](sysInfo *s) { return can_write_ramp_trigger(s, 2, 100, 60.0f, 1.0f); }, 127, 0x2005, 2, le(6, 2)},
        // 2550 x 100 / 1000 = 255: the last frame number sent.
        {"ramp trigger 255", [](sysInfo *s) { return can_write_ramp_trigger(s, 0, 2550, 100.0f, 1.0f); }, 127, 0x2003, 2, le(255, 2)},
        {"ramp rate", [](sysInfo *s) { return can_write_ramp_rate(s, 1, 1.5); }, 127, 0x2004, 4, le_float(1500.0f)},
        {"ramp data", [&](sysInfo *s) { return can_write_ramp_data(s, 3, ramp.data()); }, 127, 0x2006, 5, le_points(ramp)},
        {"pifoc offset", [](sysInfo *s) { return can_write_pifoc_offset(s, 65535, 0); }, 127, 0x2009, 1, le(65535, 2)},
        {"PI ramp select", [&](sysInfo *s) { digital(s, 1); return can_write_pi_ramp_select(s, 15); }, 127, 0x2041, 1, {15}},
        {"PI ramp select, kind 2", [&](sysInfo *s) { digital(s, 2); return can_write_pi_ramp_select(s, 100); }, 127, 0x2041, 1, {100}},
        {"ramp select with a digital scanner", [&](sysInfo *s) { digital(s, 2); return can_write_ramp_select(s, 42); }, 127, 0x2041, 1, {42}},
        {"PI ramp start", [&](sysInfo *s) { digital(s, 1); return can_ramp_start(s); }, 127, 0x2041, 6, {1}},
        {"LED setup", [](sysInfo *s) { return can_write_led_setup(s, 7); }, 61, 0x2000, 0, {7}},
        {"LED level", [](sysInfo *s) { return can_write_llc(s, 0x1234, 0); }, 61, 0x2001, 0, le(0x1234, 2)},
        {"LED level inverted", [](sysInfo *s) { return can_write_llc(s, 0x1234, 1); }, 61, 0x2001, 0, le(0xEDCB, 2)},
        {"LED current limit", [](sysInfo *s) { return can_write_llc_avgcurlmt(s, 1000); }, 61, 0x2002, 0, le(1000, 2)},
        {"LED forward voltage", [](sysInfo *s) { return can_write_llc_fwdvlt(s, 10000); }, 61, 0x2004, 0, le(10000, 2)},
        {"LED PWM frequency", [](sysInfo *s) { return can_write_llc_pwmfreq(s, 1000000); }, 61, 0x2006, 0, le(1000000, 4)},
        {"driver motor 1 control", [](sysInfo *s) { return can_write_dmd_motor1_control(s, 70, 1); }, 70, 0x2000, 0, {1}},
        {"driver motor 1 mode", [](sysInfo *s) { return can_write_dmd_motor1_mode(s, 68, 4); }, 68, 0x2002, 0, {4}},
        {"driver target velocity", [](sysInfo *s) { return can_write_dmd_motor1_targetVel(s, 70, 10.0); }, 70, 0x2004, 0, le_float(10.0f)},
        {"driver motor 2 control", [](sysInfo *s) { return can_write_dmd_motor2_control(s, 64, 3); }, 64, 0x2020, 0, {3}},
        {"driver level", [](sysInfo *s) { return can_write_dmd_motor2_llcLevel(s, 64, 0xFF00, 1); }, 64, 0x2028, 0, le(0x00FF, 2)},
        {"driver current", [](sysInfo *s) { return can_write_dmd_motor2_current(s, 68, -500); }, 68, 0x2034, 0, le(0xFE0C, 2)},
        {"driver keypress mode", [](sysInfo *s) { return can_write_dmd_keypress_mode(s, 70, 2); }, 70, 0x2044, 8, {2}},
        {"ring-of-fire disk mode", [](sysInfo *s) { return can_write_rs_dd_mode(s, 1); }, 68, 0x2002, 0, {1}},
        {"ND wheel control", [](sysInfo *s) { return can_write_ndw_control(s, 3); }, 64, 0x2020, 0, {3}},
        {"focus keypress mode", [](sysInfo *s) { return can_write_focus_keypress_mode(s, 1); }, 64, 0x2044, 8, {1}},
        {"zoom disk velocity", [](sysInfo *s) { return can_write_zoom_dd_targetVel(s, 10000); }, 70, 0x2004, 0, le_float(10000.0f)},
        {"PZT start, triple PZT", [](sysInfo *s) { return can_pztramp_start(s); }, 62, 0x2000, 0, {1}},
        {"PZT start, large aperture", [](sysInfo *s) { s->can.rampMux = 1; return can_pztramp_start(s); }, 52, 0x2000, 0, {1}},
        {"PZT select", [](sysInfo *s) { return can_write_pztramp_select(s, 2); }, 62, 0x2001, 0, {2}},
        {"PZT trigger", [](sysInfo *s) { return can_write_pztramp_trigger(s, 0, 100, 60.0f, 1.0f); }, 62, 0x2003, 2, le(6, 2)},
        // System type 25 counts half frames: 6 x 2 + 1.
        {"PZT trigger, type 25", [](sysInfo *s) { s->sysType = 25; return can_write_pztramp_trigger(s, 0, 100, 60.0f, 1.0f); }, 62, 0x2003, 2, le(13, 2)},
        {"PZT rate", [](sysInfo *s) { return can_write_pztramp_rate(s, 1, 2.5); }, 62, 0x2004, 4, le_float(2500.0f)},
        {"PZT data", [&](sysInfo *s) { return can_write_pztramp_data(s, 0, three.data(), 3); }, 62, 0x2003, 5, le_points(three)},
        {"PZT gain", [](sysInfo *s) { return can_write_pztramp_gain(s, 3, 2, 16383); }, 62, 0x2006, 7, le(16383, 2)},
    };
    for (const WriteRow &r : rows) {
        SCOPED_TRACE(r.name);
        // Each row rebuilds the record, so fields one row sets never reach the next, and clears
        // the log so only this call's transfers are seen.
        vx::test::make_can_instrument(si, bridge);
        bus.clear_transfers();
        // On failure the captured messages are printed, since they explain the refusal.
        ASSERT_EQ(r.call(&si), 0) << capture.text();
        const auto t = bus.transfers();
        ASSERT_FALSE(t.empty());
        EXPECT_TRUE(t.back().write);
        EXPECT_EQ(t.back().node, r.node);
        EXPECT_EQ(t.back().index, r.index);
        EXPECT_EQ(t.back().sub, r.sub);
        // The declared size must equal the payload length, so a transfer that declares more or
        // fewer bytes than it carries fails here.
        EXPECT_EQ(t.back().size, r.wire.size());
        EXPECT_EQ(t.back().bytes, r.wire);
    }
    // No successful write may print anything.
    EXPECT_EQ(capture.text(), "");
}

TEST_F(NodeOps, ReadsTakeTheirValueFromTheirObject)
{
    // The rows show the decodings. The amplitude is multiplied by 4 so the 12.25 reply compares
    // exactly as 49. Inversion returns 0xFFFF minus the reply (0xFFFE → 1, 0x1234 → 0xEDCB). The
    // uninverted driver level 0x8001 comes back as 32769, so 16-bit levels read unsigned. The
    // version packs major in the upper and minor in the lower 16 bits: 0x00020010 gives 2 and 16,
    // combined as 2016. Zoom code 15 reads as −2.
    const ReadRow rows[] = {
        {"bridge status", reads(can_read_bridge_status), 127, 0x2010, 1, 1, {0x08}, 8},
        {"bridge config", reads(can_bridge_read_config), 127, 0x2010, 2, 2, le(0x2900, 2), 0x2900},
        {"digital out", reads(can_bridge_read_digitalout), 127, 0x6200, 1, 1, {0xA5}, 0xA5},
        {"ramp status", reads(can_read_ramp_status), 127, 0x2000, 0, 1, {1}, 1},
        {"ramp valid", [](sysInfo *s, std::int64_t &v) { uint8_t b = 0; int rc = can_read_ramp_valid(s, 1, &b); v = b; return rc; }, 127, 0x2004, 1, 1, {1}, 1},
        {"PI amplitude", [](sysInfo *s, std::int64_t &v) { s->can.scanner.kind = 2; float f = 0; int rc = can_read_pi_ramp_amplitude(s, &f); v = static_cast<std::int64_t>(f * 4); return rc; }, 127, 0x2041, 2, 4, le_float(12.25f), 49},
        {"PI velocity", [](sysInfo *s, std::int64_t &v) { s->can.scanner.kind = 1; float f = 0; int rc = can_read_pi_ramp_velocity(s, &f); v = static_cast<std::int64_t>(f); return rc; }, 127, 0x2041, 3, 4, le_float(-300.0f), -300},
        // Firmware 2.0 keeps the scanner state in the serial object; non-zero means running.
        {"PI status, old firmware", [](sysInfo *s, std::int64_t &v) { s->can.scanner.kind = 1; uint8_t b = 0; int rc = can_read_ramp_status(s, &b); v = b; return rc; }, 127, 0x2041, 11, 2, le(0x0100, 2), 3},
        {"PI status, firmware 5.6", [](sysInfo *s, std::int64_t &v) { s->can.scanner.kind = 1; s->can.bridge->firmwareMajor = 5; s->can.bridge->firmwareMinor = 6; uint8_t b = 9; int rc = can_read_pi_ramp_status(s, &b); v = b; return rc; }, 127, 0x2040, 0, 2, le(0, 2), 0},
        {"LED level inverted", [](sysInfo *s, std::int64_t &v) { int32_t l = 0; int rc = can_read_llc(s, &l, 1); v = l; return rc; }, 61, 0x2001, 0, 2, le(0x1234, 2), 0xEDCB},
        {"turret status", [](sysInfo *s, std::int64_t &v) { s->can.turretType = 2; uint8_t b = 0; int rc = can_read_turret_status(s, &b); v = b; return rc; }, 63, 0x2001, 0, 1, {0x80}, 0x80},
        {"turret", [](sysInfo *s, std::int64_t &v) { s->can.turretType = 1; uint8_t b = 0; int rc = can_read_turret(s, &b); v = b; return rc; }, 63, 0x2002, 0, 1, {4}, 4},
        // Brush motor 645010903 with an encoded zoom counts backwards: code 2 is position 5.
        {"zoom, reversed", [](sysInfo *s, std::int64_t &v) { s->can.zoomType = 1; s->can.bridge->brushMotorProductId = 645010903; int32_t p = 0; int rc = can_read_zoom(s, &p); v = p; return rc; }, 63, 0x2012, 0, 1, {2}, 5},
        {"zoom, unknown", [](sysInfo *s, std::int64_t &v) { s->can.zoomType = 2; s->can.bridge->brushMotorProductId = 645010901; int32_t p = 0; int rc = can_read_zoom(s, &p); v = p; return rc; }, 63, 0x2012, 0, 1, {15}, -2},
        {"zoom, direct", [](sysInfo *s, std::int64_t &v) { s->can.zoomType = 1; s->can.bridge->brushMotorProductId = 645010901; int32_t p = 0; int rc = can_read_zoom(s, &p); v = p; return rc; }, 63, 0x2012, 0, 1, {3}, 3},
        {"brush motor config", [](sysInfo *s, std::int64_t &v) { int rc = can_get_brmtr_config(s); v = s->can.numZoomPositions * 10 + s->can.numTurretPositions; return rc; }, 63, 0x2020, 1, 2, {0x0D, 0x0B}, 53},
        {"driver motor 1 control", reads_node(can_read_dmd_motor1_control, 70), 70, 0x2000, 0, 1, {1}, 1},
        {"driver status", reads_node(can_read_dmd_motor2_status, 68), 68, 0x2021, 0, 1, {0x1A}, 0x1A},
        {"driver max current", reads_node(can_read_dmd_motor2_maxCurrent, 68), 68, 0x2036, 0, 2, le(900, 2), 900},
        {"driver position", reads_node(can_read_dmd_motor2_position, 68), 68, 0x2047, 0, 1, {2}, 2},
        {"driver keypress", reads_node(can_read_dmd_keypress_mode, 64), 64, 0x2044, 8, 1, {3}, 3},
        {"driver level", [](sysInfo *s, std::int64_t &v) { int32_t l = 0; int rc = can_read_dmd_motor2_llcLevel(s, 64, &l, 0); v = l; return rc; }, 64, 0x2028, 0, 2, le(0x8001, 2), 0x8001},
        {"ring-of-fire position", reads(can_read_rs_position), 68, 0x2047, 0, 1, {1}, 1},
        {"ND wheel status", reads(can_read_ndw_status), 64, 0x2021, 0, 1, {0x10}, 0x10},
        {"ND wheel level", [](sysInfo *s, std::int64_t &v) { int32_t l = 0; int rc = can_read_ndw_llcLevel(s, &l, 1); v = l; return rc; }, 64, 0x2028, 0, 2, le(0xFFFE, 2), 1},
        {"zoom disk control", reads(can_read_zoom_dd_control), 70, 0x2000, 0, 1, {1}, 1},
        {"zoom keypress", reads(can_read_zoom_keypress_mode), 70, 0x2044, 8, 1, {2}, 2},
        {"PZT status, large aperture", [](sysInfo *s, std::int64_t &v) { s->can.rampMux = 1; uint8_t b = 0; int rc = can_read_pztramp_status(s, &b); v = b; return rc; }, 52, 0x2000, 0, 1, {1}, 1},
        {"PZT valid", [](sysInfo *s, std::int64_t &v) { uint8_t b = 0; int rc = can_read_pztramp_valid(s, 3, &b); v = b; return rc; }, 62, 0x2006, 1, 1, {1}, 1},
        // The fault byte is the status register's most significant byte.
        {"PZT faults", reads(can_read_pztramp_errchk), 62, 0x1002, 0, 4, le(0x41000000, 4), 0x41},
        {"product ID", reads_node(can_read_productID, 61), 61, 0x1018, 2, 4, le(645010701, 4), 645010701},
        {"version", [](sysInfo *s, std::int64_t &v) { int32_t a = 0, b = 0; int rc = can_read_version(s, 63, &a, &b); v = a * 1000 + b; return rc; }, 63, 0x1018, 3, 4, le(0x00020010, 4), 2016},
        {"PI serial integer", [](sysInfo *s, std::int64_t &v) { s->can.scanner.kind = 1; int32_t n = 0; int rc = can_read_pi_serial_integer(s, 20, &n); v = n; return rc; }, 127, 0x2041, 20, 2, le(12, 2), 12},
    };
    for (const ReadRow &r : rows) {
        SCOPED_TRACE(r.name);
        vx::test::make_can_instrument(si, bridge);
        bus.clear_transfers();
        bus.set(r.node, r.index, r.sub, r.reply);
        std::int64_t value = -12345;
        ASSERT_EQ(r.call(&si, value), 0) << capture.text();
        EXPECT_EQ(value, r.value);
        const auto t = bus.transfers();
        ASSERT_FALSE(t.empty());
        EXPECT_FALSE(t.back().write);
        EXPECT_EQ(t.back().node, r.node);
        EXPECT_EQ(t.back().index, r.index);
        EXPECT_EQ(t.back().sub, r.sub);
        // Only the requested size is compared; what the reply held is checked through the decoded
        // value instead.
        EXPECT_EQ(t.back().size, r.size);
    }
    EXPECT_EQ(capture.text(), "");
}

// Values outside an operation's limits (NaN among them) are refused before any
// transfer.
TEST_F(NodeOps, RefusedValuesMakeNoTransfer)
{
    // Only the counts matter in the rows that use these points: 0 and 16385 are both refused with
    // no transfer.
    const uint16_t points[4] = {};
    // The PI select limits depend on the kind: kind 1 accepts 15 and refuses 16; kind 2 accepts
    // 100 and refuses 0 and 101.
    auto kind = [](sysInfo *s, int k) { s->can.scanner.kind = k; };
    // Many rows sit one step past a value the write rows accept: current limit 1000 and 1001,
    // forward voltage 10000 and 10001, PWM 1000000 and 1000001, sync 100000 and 100000.5, velocity
    // 10 and 10000 accepted but 9.99 and 10000.5 refused. Frame numbers are computed before the
    // check: 2560 × 100 / 1000 = 256 exceeds 255, and 16384 × 1000 / 1000 = 16384 exceeds 16383.
    // The driver mode and velocity refusals use ERR_INVALID_PARAM, not ERR_PARAM_OUT_OF_RANGE.
    const struct {
        const char *name;
        std::function<int(sysInfo *)> call;
        int code;
    } rows[] = {
        {"fg trigger 65536", [](sysInfo *s) { return can_write_fg_trigger(s, 65536); }, ERR_PARAM_OUT_OF_RANGE},
        {"fg trigger -1", [](sysInfo *s) { return can_write_fg_trigger(s, -1); }, ERR_PARAM_OUT_OF_RANGE},
        {"digital out 256", [](sysInfo *s) { return can_bridge_write_digitalout(s, 256); }, ERR_PARAM_OUT_OF_RANGE},
        {"bridge config 0x10000", [](sysInfo *s) { return can_bridge_write_config(s, 0x10000); }, ERR_PARAM_OUT_OF_RANGE},
        {"sync generator above", [](sysInfo *s) { return can_write_syncgen(s, 100000.5); }, ERR_PARAM_OUT_OF_RANGE},
        {"sync generator NaN", [](sysInfo *s) { return can_write_syncgen(s, kNaN); }, ERR_PARAM_OUT_OF_RANGE},
        {"ramp select 4", [](sysInfo *s) { return can_write_ramp_select(s, 4); }, ERR_PARAM_OUT_OF_RANGE},
        {"ramp slot 4", [](sysInfo *s) { uint8_t v; return can_read_ramp_valid(s, 4, &v); }, ERR_PARAM_OUT_OF_RANGE},
        {"ramp slot -1", [](sysInfo *s) { return can_write_ramp_rate(s, -1, 1.0); }, ERR_PARAM_OUT_OF_RANGE},
        {"ramp rate 200.5", [](sysInfo *s) { return can_write_ramp_rate(s, 0, 200.5); }, ERR_PARAM_OUT_OF_RANGE},
        {"ramp rate NaN", [](sysInfo *s) { return can_write_ramp_rate(s, 0, kNaN); }, ERR_PARAM_OUT_OF_RANGE},
        {"ramp rate negative", [](sysInfo *s) { return can_write_ramp_rate(s, 0, -0.5); }, ERR_PARAM_OUT_OF_RANGE},
        {"ramp trigger frame 256", [](sysInfo *s) { return can_write_ramp_trigger(s, 0, 2560, 100.0f, 1.0f); }, ERR_PARAM_OUT_OF_RANGE},
        {"ramp trigger rate 0", [](sysInfo *s) { return can_write_ramp_trigger(s, 0, 100, 60.0f, 0.0f); }, ERR_PARAM_OUT_OF_RANGE},
        {"ramp trigger negative", [](sysInfo *s) { return can_write_ramp_trigger(s, 0, -100, 60.0f, 1.0f); }, ERR_PARAM_OUT_OF_RANGE},
        {"ramp data NULL", [](sysInfo *s) { return can_write_ramp_data(s, 0, nullptr); }, ERR_INVALID_PARAM},
        {"pifoc offset 65536", [](sysInfo *s) { return can_write_pifoc_offset(s, 65536, 0); }, ERR_PARAM_OUT_OF_RANGE},
        {"pifoc wait on a type without one", [](sysInfo *s) { return can_write_pifoc_offset(s, 10, 1); }, ERR_WRONG_SYSTEM_TYPE},
        {"PI select without a scanner", [](sysInfo *s) { return can_write_pi_ramp_select(s, 1); }, ERR_INVALID_PARAM},
        {"PI select 16, kind 1", [&](sysInfo *s) { kind(s, 1); return can_write_pi_ramp_select(s, 16); }, ERR_PARAM_OUT_OF_RANGE},
        {"PI select 0, kind 2", [&](sysInfo *s) { kind(s, 2); return can_write_pi_ramp_select(s, 0); }, ERR_PARAM_OUT_OF_RANGE},
        {"PI select 101, kind 2", [&](sysInfo *s) { kind(s, 2); return can_write_pi_ramp_select(s, 101); }, ERR_PARAM_OUT_OF_RANGE},
        {"PI amplitude without a scanner", [](sysInfo *s) { float f; return can_read_pi_ramp_amplitude(s, &f); }, ERR_INVALID_PARAM},
        {"DDL tables, kind 2", [&](sysInfo *s) { kind(s, 2); int32_t n; return can_pi_load_ddl_tables(s, &n); }, ERR_INVALID_PARAM},
        {"LED setup 256", [](sysInfo *s) { return can_write_led_setup(s, 256); }, ERR_PARAM_OUT_OF_RANGE},
        {"LED level 65536", [](sysInfo *s) { return can_write_llc(s, 65536, 0); }, ERR_PARAM_OUT_OF_RANGE},
        {"LED level -1", [](sysInfo *s) { return can_write_llc(s, -1, 1); }, ERR_PARAM_OUT_OF_RANGE},
        {"LED current limit 1001", [](sysInfo *s) { return can_write_llc_avgcurlmt(s, 1001); }, ERR_PARAM_OUT_OF_RANGE},
        {"LED forward voltage 10001", [](sysInfo *s) { return can_write_llc_fwdvlt(s, 10001); }, ERR_PARAM_OUT_OF_RANGE},
        {"LED PWM 1000001", [](sysInfo *s) { return can_write_llc_pwmfreq(s, 1000001); }, ERR_PARAM_OUT_OF_RANGE},
        {"driver mode 5", [](sysInfo *s) { return can_write_dmd_motor1_mode(s, 70, 5); }, ERR_INVALID_PARAM},
        {"driver velocity 9.99", [](sysInfo *s) { return can_write_dmd_motor1_targetVel(s, 70, 9.99); }, ERR_INVALID_PARAM},
        {"driver velocity NaN", [](sysInfo *s) { return can_write_dmd_motor1_targetVel(s, 70, kNaN); }, ERR_INVALID_PARAM},
        {"zoom velocity 10000.5", [](sysInfo *s) { return can_write_zoom_dd_targetVel(s, 10000.5); }, ERR_INVALID_PARAM},
        {"driver current 32768", [](sysInfo *s) { return can_write_dmd_motor2_current(s, 68, 32768); }, ERR_PARAM_OUT_OF_RANGE},
        {"driver control 256", [](sysInfo *s) { return can_write_dmd_motor2_control(s, 64, 256); }, ERR_PARAM_OUT_OF_RANGE},
        {"ND wheel level 65536", [](sysInfo *s) { return can_write_ndw_llcLevel(s, 65536, 0); }, ERR_PARAM_OUT_OF_RANGE},
        {"PZT select 4", [](sysInfo *s) { return can_write_pztramp_select(s, 4); }, ERR_PARAM_OUT_OF_RANGE},
        {"PZT trigger 16384", [](sysInfo *s) { return can_write_pztramp_trigger(s, 0, 16384, 1000.0f, 1.0f); }, ERR_PARAM_OUT_OF_RANGE},
        {"PZT rate NaN", [](sysInfo *s) { return can_write_pztramp_rate(s, 0, kNaN); }, ERR_PARAM_OUT_OF_RANGE},
        {"PZT data 0 points", [&](sysInfo *s) { return can_write_pztramp_data(s, 0, points, 0); }, ERR_PARAM_OUT_OF_RANGE},
        {"PZT data 16385 points", [&](sysInfo *s) { return can_write_pztramp_data(s, 0, points, 16385); }, ERR_PARAM_OUT_OF_RANGE},
        {"PZT gain kind 4", [](sysInfo *s) { return can_write_pztramp_gain(s, 0, 4, 1); }, ERR_PARAM_OUT_OF_RANGE},
        {"PZT gain 16384", [](sysInfo *s) { return can_write_pztramp_gain(s, 0, 1, 16384); }, ERR_PARAM_OUT_OF_RANGE},
        {"turret without a turret", [](sysInfo *s) { uint8_t b; return can_read_turret(s, &b); }, ERR_MOTORIZED_OR_ENCODED_TURRET_NOT_AVAILABLE},
        {"zoom without a zoom", [](sysInfo *s) { int32_t p; return can_read_zoom(s, &p); }, ERR_ZOOM_NOT_AVAILABLE},
        {"all zoom codes, reversed zoom", [](sysInfo *s) { s->can.zoomType = 1; s->can.bridge->brushMotorProductId = 645010903; return can_read_all_zoom(s); }, ERR_INVALID_PARAM},
        {"not a CAN instrument", [](sysInfo *s) { s->instrBdType = 1; return can_ramp_start(s); }, ERR_WRONG_INSTR_BOARD},
        {"driver on a non-CAN instrument", [](sysInfo *s) { s->instrBdType = 1; return can_write_dmd_motor2_control(s, 64, 1); }, ERR_INVALID_PARAM},
        {"no instrument record", [](sysInfo *) { return can_write_llc(nullptr, 1, 0); }, ERR_SYS_INFO_NOT_AVAIL},
        {"NULL result", [](sysInfo *s) { return can_read_bridge_status(s, nullptr); }, ERR_INVALID_PARAM},
    };
    // The transfer log must stay empty: each refusal comes before any bus traffic. Messages are
    // not checked here; the next test checks their text.
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        vx::test::make_can_instrument(si, bridge);
        bus.clear_transfers();
        EXPECT_EQ(r.call(&si), r.code);
        EXPECT_TRUE(bus.transfers().empty());
    }
}

TEST_F(NodeOps, RangeMessagesNameTheOperationAndTheValue)
{
    // The fixture's record is used as built and the capture is never cleared, so the expected text
    // lists the four messages in call order.
    EXPECT_EQ(can_write_ramp_trigger(&si, 0, 2560, 100.0f, 1.0f), ERR_PARAM_OUT_OF_RANGE);
    EXPECT_EQ(can_write_pztramp_trigger(&si, 0, 16384, 1000.0f, 1.0f), ERR_PARAM_OUT_OF_RANGE);
    EXPECT_EQ(can_write_dmd_motor1_mode(&si, 70, 7), ERR_INVALID_PARAM);
    // rampMux 2 is neither the default, which starts the triple PZT node, nor 1, the large
    // aperture node, so the start is refused as an invalid parameter.
    si.can.rampMux = 2;
    EXPECT_EQ(can_pztramp_start(&si), ERR_INVALID_PARAM);
    // Only the PZT message prints its valid range; the ramp message gives the computed frame
    // number alone.
    EXPECT_EQ(capture.text(),
              "can_write_ramp_trigger: calculated frameNumber=256 outside of valid range\n"
              "can_write_pztramp_trigger: calculated frameNumber=16384 outside of valid range [0,16383]\n"
              "can_write_dmd_motor1_mode: invalid mode=7\n"
              "Invalid parameter si->rampMux=2\n");
    EXPECT_TRUE(bus.transfers().empty());
}

// The node wrappers guard their node, and report refusals with their node's code.
TEST_F(NodeOps, NodeGroupsHaveTheirOwnCodes)
{
    const struct {
        const char *name;
        std::function<int(sysInfo *)> call;
        int code;
    } rows[] = {
        {"bridge status", [](sysInfo *s) { uint8_t b; return can_read_bridge_status(s, &b); }, ERR_CAN_SDO_BRIDGE_ERROR},
        {"bridge config", [](sysInfo *s) { return can_bridge_write_config(s, 1); }, ERR_CAN_SDO_RAMP_ERROR},
        {"ramp rate", [](sysInfo *s) { return can_write_ramp_rate(s, 0, 1.0); }, ERR_CAN_SDO_RAMP_ERROR},
        {"LED", [](sysInfo *s) { return can_write_llc(s, 1, 0); }, ERR_CAN_SDO_LED_ERROR},
        {"brush motor", [](sysInfo *s) { return can_get_brmtr_config(s); }, ERR_CAN_SDO_BRMOTOR_ERROR},
        {"driver", [](sysInfo *s) { return can_write_dmd_keypress_mode(s, 70, 1); }, ERR_CAN_SDO_DMD_ERROR},
        {"ring-of-fire", [](sysInfo *s) { return can_write_rs_keypress_mode(s, 1); }, ERR_CAN_SDO_ROF_ERROR},
        {"ND wheel", [](sysInfo *s) { uint8_t b; return can_read_ndw_status(s, &b); }, ERR_CAN_SDO_NDW_ERROR},
        {"ND wheel level", [](sysInfo *s) { return can_write_ndw_llcLevel(s, 1, 0); }, ERR_CAN_SDO_NDW_ERROR},
        {"focus keypress", [](sysInfo *s) { uint8_t b; return can_read_focus_keypress_mode(s, &b); }, ERR_CAN_SDO_FZM_ERROR},
        {"zoom disk", [](sysInfo *s) { return can_write_zoom_dd_mode(s, 0); }, ERR_CAN_SDO_ZOOM_ERROR},
        {"triple PZT", [](sysInfo *s) { return can_pztramp_start(s); }, ERR_CAN_SDO_PZT_ERROR},
        {"large aperture", [](sysInfo *s) { s->can.rampMux = 1; return can_pztramp_start(s); }, ERR_CAN_SDO_LAP_ERROR},
        {"identity", [](sysInfo *s) { uint32_t id; return can_read_productID(s, 61, &id); }, ERR_CAN_ERROR},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        // The record is rebuilt each row, so the rampMux set by the large-aperture row does not
        // reach the identity row.
        vx::test::make_can_instrument(si, bridge);
        // The scripted reply ends the transfer in an abort, so each operation answers with its
        // group's code. The code follows the node group, not the object: the bridge status read
        // gives ERR_CAN_SDO_BRIDGE_ERROR, the bridge config write ERR_CAN_SDO_RAMP_ERROR, and the
        // identity read, which takes any node, plain ERR_CAN_ERROR.
        bus.script({1, 0, 0x06020000});
        EXPECT_EQ(r.call(&si), r.code);
    }
}

TEST_F(NodeOps, UnavailableNodesAreGuarded)
{
    // Clearing these flags makes each guarded operation return ERR_CAN_NODE_NOT_AVAIL with no
    // transfer; the two PZT nodes, chosen by rampMux 0 and 1, are guarded separately.
    si.can.available.rsDiffuserDisk = 0;
    si.can.available.focusNdWheel = 0;
    si.can.available.zoomDiffuserDisk = 0;
    si.can.available.triplePzt = 0;
    si.can.available.largeAperture = 0;
    uint8_t b;
    EXPECT_EQ(can_read_rs_position(&si, &b), ERR_CAN_NODE_NOT_AVAIL);
    EXPECT_EQ(can_write_ndw_llcLevel(&si, 5, 0), ERR_CAN_NODE_NOT_AVAIL);
    EXPECT_EQ(can_write_zoom_dd_control(&si, 1), ERR_CAN_NODE_NOT_AVAIL);
    EXPECT_EQ(can_pztramp_start(&si), ERR_CAN_NODE_NOT_AVAIL);
    si.can.rampMux = 1;
    EXPECT_EQ(can_pztramp_start(&si), ERR_CAN_NODE_NOT_AVAIL);
    EXPECT_TRUE(bus.transfers().empty());
    const std::string text = capture.text();
    // Each line is searched for anywhere in the text, so their order is not fixed; unlike the
    // others, the PZT messages do not name the operation.
    for (const char *line : {"can_read_rs_position: CAN Ring-of-Fire and Diffuser Disk node is not available\n",
                             "can_write_ndw_llcLevel: CAN Focus and ND Wheel node is not available\n",
                             "can_write_zoom_dd_control: CAN Zoom and Diffuser Disk node is not available\n",
                             "The triple PZT node is not available\n",
                             "The large aperture PZT power node is not available\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "in:\n" << text;
}

// Firmware versions compare as (major, minor) pairs: 0.12 is not newer than 1.11.
TEST_F(NodeOps, FirmwareVersionsCompareAsPairs)
{
    const struct {
        uint8_t major, minor;
        std::size_t trigger_bytes;
    } rows[] = {{0, 12, 1}, {1, 11, 1}, {1, 12, 2}, {2, 0, 2}};
    // The threshold lies between 1.11 and 1.12: from 1.12 on the trigger goes out as two bytes;
    // before it only the low byte 0x34 is sent.
    for (const auto &r : rows) {
        // si.can.bridge refers to this fixture's bridge, so changing its firmware fields changes
        // the next call without rebuilding the record.
        bridge.firmwareMajor = r.major;
        bridge.firmwareMinor = r.minor;
        bus.clear_transfers();
        ASSERT_EQ(can_write_fg_trigger(&si, 0x1234), 0);
        EXPECT_EQ(bus.transfers().back().bytes, r.trigger_bytes == 2 ? le(0x1234, 2) : Bytes{0x34})
            << int(r.major) << "." << int(r.minor);
    }
    // Only the sign of the result is checked: negative when the first pair is older, positive when
    // newer, zero when equal.
    EXPECT_LT(can_version_compare(0, 12, 1, 11), 0);
    EXPECT_GT(can_version_compare(2, 0, 1, 11), 0);
    EXPECT_EQ(can_version_compare(1, 11, 1, 11), 0);
}

TEST_F(NodeOps, AlignmentDiodeByFirmware)
{
    // Before 10.9 the diode is bit 0 of the output byte, active low.
    bridge.firmwareMajor = 10;
    bridge.firmwareMinor = 8;
    // The seeded 0x0F shows the other bits are kept: switching on clears only bit 0 (0x0E), and
    // switching off sets it again (0x0F).
    bus.set(127, 0x6200, 1, {0x0F});
    ASSERT_EQ(can_set_align_illumination_diode(&si, 1), 0);
    EXPECT_EQ(bus.get(127, 0x6200, 1), Bytes{0x0E});
    ASSERT_EQ(can_set_align_illumination_diode(&si, 0), 0);
    EXPECT_EQ(bus.get(127, 0x6200, 1), Bytes{0x0F});
    // From 10.9 on: polarity, then the output bit.
    bridge.firmwareMinor = 9;
    bus.clear_transfers();
    ASSERT_EQ(can_set_align_illumination_diode(&si, 1), 0);
    const auto t = bus.transfers();
    // Exactly two transfers: from 10.9 on, the output byte at 0x6200 is neither read nor written.
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].index, 0x6240);
    EXPECT_EQ(t[0].bytes, Bytes{1});
    EXPECT_EQ(t[1].index, 0x6220);
    EXPECT_EQ(t[1].bytes, Bytes{1});
    // Firmware 0.x has no diode.
    bridge.firmwareMajor = 0;
    bus.clear_transfers();
    // Firmware major 0 is not an error: the call returns 0 and makes no transfer.
    EXPECT_EQ(can_set_align_illumination_diode(&si, 1), 0);
    EXPECT_TRUE(bus.transfers().empty());
}

TEST_F(NodeOps, ZoomCodesAndLightRanges)
{
    // Six codes from the node; 15 is unknown, a seventh position stays unknown.
    si.can.zoomType = 2;
    si.can.numZoomPositions = 7;
    bridge.brushMotorProductId = 645010901;
    // The codes land in bridge.zoomPositionCode, which the record reaches through si.can.bridge,
    // one entry per configured position.
    bus.set(63, 0x2015, 0, {1, 2, 15, 4, 5, 6});
    ASSERT_EQ(can_read_all_zoom(&si), 0);
    EXPECT_EQ(std::vector<int32_t>(bridge.zoomPositionCode, bridge.zoomPositionCode + 7),
              (std::vector<int32_t>{1, 2, -2, 4, 5, 6, -2}));
    // A reversed zoom code beyond its table is position 0 and out of range.
    si.can.zoomType = 1;
    bridge.brushMotorProductId = 645010903;
    bus.set(63, 0x2012, 0, {8});
    // Starting at 9 shows that the refused code still writes 0 to the output rather than leaving
    // it untouched.
    int32_t position = 9;
    EXPECT_EQ(can_read_zoom(&si, &position), ERR_PARAM_OUT_OF_RANGE);
    EXPECT_EQ(position, 0);

    // The configured pair of the current light source; a zero member is skipped,
    // the current limit goes first; any other choice is (1000, 4500).
    si.can.lightSource = 2;
    // Range 1 of light source 2 is llcRange[2][1]. Its zero current limit is skipped, so the one
    // transfer sends 3300 to 0x2004, the object the forward-voltage write uses.
    si.can.llcRange[2][1] = {0, 3300};
    bus.clear_transfers();
    ASSERT_EQ(can_set_llc_range(&si, 1), 0);
    auto t = bus.transfers();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].index, 0x2004);
    EXPECT_EQ(t[0].bytes, le(3300, 2));
    bus.clear_transfers();
    // −1 is no configured range, so both members of the fixed pair go out: two transfers, 1000
    // then 4500.
    ASSERT_EQ(can_set_llc_range(&si, -1), 0);
    t = bus.transfers();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].bytes, le(1000, 2));
    EXPECT_EQ(t[1].bytes, le(4500, 2));
    // The scripted −2 fails the first transfer; can_set_llc_range returns ERR_CAN_NOT_CONNECTED
    // and prints it by name. The text is searched because the refused zoom read above may have
    // printed first.
    bus.script({-2});
    EXPECT_EQ(can_set_llc_range(&si, 2), ERR_CAN_NOT_CONNECTED);
    EXPECT_NE(capture.text().find("can_set_llc_range failed: ERR_CAN_NOT_CONNECTED\n"), std::string::npos);
}
