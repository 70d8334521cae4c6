// The event layer: handlers, the pump and its decoders, registration, the caps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "can/can_events.h"
#include "can/can_nodes.h"
#include "can_fixture.hpp"
#include "core/errors.h"
#include "devices/device_table.h"
#include "fake_bus.hpp"
#include "platform/events.hpp"

using vx::test::FakeBus;

namespace {

// One PDO for feed(): its COB-ID and the first three payload bytes. feed() zero-fills the other
// five bytes.
struct Pdo {
    std::uint32_t cob;
    std::uint8_t d0, d1, d2;
};

// Fixture for the event-layer tests; si, bridge and capture come from CanTest, and bus replaces
// the bus module for as long as the test runs.
class Events : public vx::test::CanTest {
protected:
    // The queues are the process's: start from empty ones whatever ran before.
    void SetUp() override
    {
        CanTest::SetUp();
        // Runs one pump without a sysInfo before the read loop, so records still waiting in the
        // input queues are handled before the output queues are emptied.
        can_event_pump(nullptr);
        CanEventRecord e;
        PdoEventRecord p;
        // Because || short-circuits, PDO events are read only after CAN events run out; the loop
        // ends once both queues give nothing.
        while (can_read_can_event(&e) || can_read_pdo_event(&p)) {
        }
        // The zoom decoder keeps its moving and settling state between pumps, so it starts fresh
        // for each test.
        can_reset_zoom_decoder();
    }
    void feed(const Pdo &p)
    {
        const std::uint8_t data[8] = {p.d0, p.d1, p.d2};
        // The second argument comes back as pdo.word2 (see PdoEventsCarryTheirPdo); 0 keeps it out
        // of the comparisons.
        can_motion_pdo_entry(p.cob, 0, data);
    }
    // The codes one pump yields, in order.
    std::vector<int32_t> pump_codes()
    {
        // Codes are collected in the order the reader receives them, which is the order the
        // decoders produced them.
        can_event_pump(&si);
        std::vector<int32_t> codes;
        PdoEventRecord r;
        while (can_read_pdo_event(&r))
            codes.push_back(r.code);
        return codes;
    }
    CanQueueStats stats()
    {
        CanQueueStats s;
        can_events_stats(&s);
        return s;
    }

    FakeBus bus;
};

using Codes = std::vector<int32_t>;

}  // namespace

// Each row: a fresh decoder state, then PDOs one pump at a time, and the codes each
// pump yields.
TEST_F(Events, DecodersPerSystemType)
{
    // pdos[i] is fed and pumped by itself, and codes[i] is what that single pump must yield, so
    // both vectors must be the same length. An empty entry means that PDO gives no code.
    const struct {
        const char *name;
        int32_t sys_type;
        int32_t turret_type;
        std::vector<Pdo> pdos;
        std::vector<Codes> codes;
    } rows[] = {
        {"zoom moving, settling, stopped", 22, 0,
         {{0x2BF, 0x08, 1, 0}, {0x2BF, 0x00, 1, 0}, {0x2BF, 0x20, 1, 0}, {0x2BF, 0x00, 1, 0}},
         {{CAN_EVENT_ZOOM_MOVING, CAN_EVENT_ZOOM_POSITION}, {}, {}, {CAN_EVENT_ZOOM_STOPPED}}},
        // One PDO ends the settling, starts a new move and reports a new position.
        {"three codes from one PDO", 11, 0,
         {{0x2BF, 0x08, 1, 0}, {0x2BF, 0x00, 1, 0}, {0x2BF, 0x08, 2, 0}},
         {{CAN_EVENT_ZOOM_MOVING, CAN_EVENT_ZOOM_POSITION}, {},
          {CAN_EVENT_ZOOM_STOPPED, CAN_EVENT_ZOOM_MOVING, CAN_EVENT_ZOOM_POSITION}}},
        {"zoom code beyond the table", 31, 0, {{0x2BF, 0x00, 3, 0}, {0x2BF, 0x00, 8, 0}, {0x2BF, 0x00, 255, 0}},
         {{CAN_EVENT_ZOOM_POSITION}, {}, {}}},
        {"encoded turret", 13, 2, {{0x1BF, 3, 0, 0}, {0x1BF, 3, 0, 0}, {0x1BF, 1, 0, 0}},
         {{CAN_EVENT_TURRET_POSITION}, {}, {CAN_EVENT_TURRET_POSITION}}},
        {"motorized turret", 13, 1, {{0x1BF, 3, 0, 0}}, {{}}},
        {"wands", 23, 0, {{0x1C8, 1, 0, 0}, {0x1C9, 2, 0, 0}, {0x1C8, 3, 0, 0}, {0x1C8, 4, 0, 0}},
         {{CAN_EVENT_WAND_1}, {CAN_EVENT_WAND_2}, {CAN_EVENT_WAND_3}, {}}},
        // Only the node and function bits of a COB-ID count.
        {"COB-ID flags", 26, 0, {{0x400001C8, 1, 0, 0}}, {{CAN_EVENT_WAND_1}}},
        {"ring-of-fire at rest", 30, 0, {{0x2C4, 0x00, 0, 1}, {0x2C4, 0x00, 0, 2}, {0x2C4, 0x02, 0, 1}, {0x2C4, 0x00, 0, 3}},
         {{CAN_EVENT_RS_POSITION_1}, {CAN_EVENT_RS_POSITION_2}, {}, {}}},
        {"no ring-of-fire on 26", 26, 0, {{0x2C4, 0x00, 0, 1}}, {{}}},
        {"focus", 32, 0, {{0x1C0, 0, 0, 0}}, {{CAN_EVENT_FOCUS}}},
        {"no focus on 25", 25, 0, {{0x1C0, 0, 0, 0}}, {{}}},
        {"ND wheel gives no code", 23, 0, {{0x2C0, 0x1A, 0, 0}, {0x2C0, 0x00, 0, 0}}, {{}, {}}},
        {"a node no decoder reads", 23, 0, {{0x1C5, 1, 1, 1}, {0x2BF, 0x08, 1, 0}}, {{}, {}}},
        {"unknown system type", 4, 0, {{0x1C8, 1, 0, 0}}, {{}}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        // Each row starts from a reset zoom decoder, so a settling state left by one row cannot
        // produce a STOPPED code in the next.
        can_reset_zoom_decoder();
        si.sysType = r.sys_type;
        si.can.turretType = r.turret_type;
        // Resetting the stored position to 0 makes the encoded-turret row's first position (3) a
        // change; the repeated 3 is then no change, and 1 is one again.
        si.can.turretPosition = 0;
        for (std::size_t i = 0; i < r.pdos.size(); ++i) {
            feed(r.pdos[i]);
            EXPECT_EQ(pump_codes(), r.codes[i]) << "PDO " << i;
        }
    }
    // Every PDO in the table was consumed by some pump, including those that yielded no code, so
    // the input queue ends empty.
    EXPECT_EQ(stats().length[0], 0u);
}

TEST_F(Events, PdoEventsCarryTheirPdo)
{
    const std::uint8_t data[8] = {2, 9, 8, 7, 6, 5, 4, 3};
    // 0xCAFE is passed as the second argument and comes back as word2, while word1 stays 0.
    can_motion_pdo_entry(0x1C9, 0xCAFE, data);
    can_event_pump(&si);
    PdoEventRecord r;
    ASSERT_EQ(can_read_pdo_event(&r), 1);
    EXPECT_EQ(r.code, CAN_EVENT_WAND_2);
    EXPECT_EQ(r.pdo.cobId, 0x1C9u);
    EXPECT_EQ(r.pdo.word1, 0u);
    EXPECT_EQ(r.pdo.word2, 0xCAFEu);
    EXPECT_EQ(std::memcmp(r.pdo.data, data, 8), 0);
    // Exactly one event for one PDO.
    EXPECT_EQ(can_read_pdo_event(&r), 0);
    // A NULL payload is zeros: no wand code from byte 0 = 0.
    can_motion_pdo_entry(0x1C9, 0, nullptr);
    EXPECT_EQ(pump_codes(), Codes{});
}

TEST_F(Events, EmergenciesBecomeCanEvents)
{
    // Layout the checks below trace: bytes 0 to 3 become errorCode (copied as a host-order
    // uint32), byte 4 errorRegister, bytes 5 to 9 the manufacturer field, bytes 10 and 11 the
    // spare bytes.
    const std::uint8_t bytes[12] = {0x10, 0x23, 0, 0, 0x81, 1, 2, 3, 4, 5, 0xEE, 0xFF};
    EmcyHandler(7, 8, bytes, 1);
    const std::uint8_t manufacturer[5] = {9, 8, 7, 6, 5};
    // The motion entry passes the error code, register and manufacturer bytes separately, and the
    // spare bytes come out zero.
    can_motion_emcy_entry(17, 18, 0x5530, 0x11, manufacturer, 2);
    EmcyHandler(27, 28, nullptr, 3);
    // Three emergencies go through one pump, yet it returns 1, and it returns 0 once nothing is
    // left, so the test treats the result as "something was moved" rather than as a count.
    EXPECT_EQ(can_event_pump(&si), 1);

    CanEventRecord e;
    ASSERT_EQ(can_read_can_event(&e), 1);
    EXPECT_EQ(e.kind, CAN_EVENT_EMCY);
    EXPECT_EQ(e.emcy.first, 7u);
    EXPECT_EQ(e.emcy.second, 8u);
    std::uint32_t code;
    std::memcpy(&code, bytes, 4);
    EXPECT_EQ(e.emcy.errorCode, code);
    EXPECT_EQ(e.emcy.errorRegister, 0x81);
    EXPECT_EQ(std::memcmp(e.emcy.manufacturer, bytes + 5, 5), 0);
    EXPECT_EQ(e.emcy.spare[0], 0xEE);
    EXPECT_EQ(e.emcy.spare[1], 0xFF);
    EXPECT_EQ(e.emcy.flag, 1);

    ASSERT_EQ(can_read_can_event(&e), 1);
    EXPECT_EQ(e.emcy.first, 17u);
    EXPECT_EQ(e.emcy.errorCode, 0x5530u);
    EXPECT_EQ(e.emcy.errorRegister, 0x11);
    EXPECT_EQ(std::memcmp(e.emcy.manufacturer, manufacturer, 5), 0);
    EXPECT_EQ(e.emcy.spare[0], 0);
    EXPECT_EQ(e.emcy.flag, 2);

    // No data: zeros, not whatever the stack held.
    ASSERT_EQ(can_read_can_event(&e), 1);
    EXPECT_EQ(e.emcy.first, 27u);
    EXPECT_EQ(e.emcy.errorCode, 0u);
    EXPECT_EQ(e.emcy.errorRegister, 0);
    EXPECT_EQ(e.emcy.flag, 3);
    EXPECT_EQ(can_read_can_event(&e), 0);
    EXPECT_EQ(can_event_pump(&si), 0);
}

TEST_F(Events, PdoHandlerTakesWhatTheLibraryHas)
{
    // An overrun with nothing waiting only prints, once for a run of overruns.
    vx::platform::set_time_scale(1.0);
    // Two overruns with a count of 0 queue nothing and print one line, but the overrun counter
    // goes up on each call, to 2.
    ReceivePdoHandler(0, 1);
    ReceivePdoHandler(0, 1);
    EXPECT_EQ(capture.text(), "ReceivePdo overrun.\n");
    EXPECT_EQ(stats().length[0], 0u);
    EXPECT_EQ(stats().overruns, 2u);

    // The announced count is only a hint: "no more" (-6) ends the loop; another
    // failure is reported and skipped.
    capture.clear();
    PdoRecord a{}, b{};
    a.cobId = 0x1C8;
    a.data[0] = 1;
    b.cobId = 0x1C9;
    b.data[0] = 3;
    // Success, a -4 failure, then another success; after those the fake answers -6.
    FakeBus::deliver_on_this_thread({{1, a}, {-4, {}}, {1, b}});
    // The announced count of 1000000 far exceeds the three deliveries; only the fake's -6 ends the
    // loop.
    ReceivePdoHandler(1000000, 0);
    EXPECT_EQ(capture.text(), "ReceivePdoHandler canErr = -4\n");
    // Only the two successful deliveries are queued; the failed one is reported and skipped.
    EXPECT_EQ(stats().length[0], 2u);
    EXPECT_EQ(pump_codes(), (Codes{CAN_EVENT_WAND_1, CAN_EVENT_WAND_3}));
}

TEST_F(Events, PumpOnEmptyQueuesChangesNothing)
{
    EXPECT_EQ(can_event_pump(&si), 0);
    EXPECT_EQ(can_event_pump(nullptr), 0);
    const CanQueueStats s = stats();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.length[i], 0u);
        EXPECT_EQ(s.dropped[i], 0u);
    }
}

TEST_F(Events, SubscriptionsPerSystemType)
{
    const struct {
        int32_t sys_type, turret, zoom, brush_motor;
        std::vector<std::uint32_t> cobs;
    } rows[] = {
        {11, 2, 2, 645010901, {0x1BF, 0x2BF}},
        {13, 1, 2, 645010901, {0x2BF}},
        {22, 2, 2, 645010903, {0x1BF}},
        {29, 0, 1, 645010903, {0x2BF}},
        {31, 0, 1, 645010901, {0x2BF}},
        {35, 2, 0, 645010901, {0x1BF}},
        {23, 0, 0, -1, {0x1C0, 0x1C8, 0x1C9, 0x2C0, 0x2C4}},
        {30, 0, 0, -1, {0x1C0, 0x1C8, 0x1C9, 0x2C0, 0x2C4}},
        {32, 0, 0, -1, {0x1C0, 0x1C8, 0x1C9, 0x2C0, 0x2C4}},
        {33, 0, 0, -1, {0x1C0, 0x1C8, 0x1C9, 0x2C0, 0x2C4}},
        {25, 0, 0, -1, {0x1C8, 0x1C9, 0x2C0, 0x2C4}},
        {26, 0, 0, -1, {0x1C8, 0x1C9, 0x2C0}},
        {28, 2, 2, 645010901, {}},
        {4, 0, 0, -1, {}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.sys_type);
        si.sysType = r.sys_type;
        si.can.turretType = r.turret;
        si.can.zoomType = r.zoom;
        bridge.brushMotorProductId = r.brush_motor;
        // Each row registers and then unregisters, so one row's subscriptions cannot carry over
        // into the next row's comparison.
        ASSERT_EQ(can_register_events(&si, 1), 0);
        EXPECT_TRUE(bus.handlers_registered());
        // The list is compared with ==, so both the set of COB-IDs and the order in which they
        // were registered must match.
        EXPECT_EQ(bus.subscriptions(), r.cobs);
        ASSERT_EQ(can_register_events(&si, 0), 0);
        EXPECT_FALSE(bus.handlers_registered());
        EXPECT_TRUE(bus.subscriptions().empty());
    }
    // Not a CAN instrument: handlers, no subscriptions.
    si.sysType = 23;
    si.instrBdType = 1;
    ASSERT_EQ(can_register_events(&si, 1), 0);
    EXPECT_TRUE(bus.subscriptions().empty());
}

TEST_F(Events, RegistrationFailuresAreReturned)
{
    // Each bus status maps to its own error: -2 to ERR_CAN_NOT_CONNECTED, -1 to ERR_CAN_ERROR, -3
    // to ERR_CAN_TIMEOUT.
    bus.register_events_status = -2;
    EXPECT_EQ(can_register_events(&si, 1), ERR_CAN_NOT_CONNECTED);
    // RegisterEvents now succeeds, so the second attempt gets as far as the PDO subscriptions and
    // fails there.
    bus.register_events_status = 1;
    bus.register_pdo_status = -1;
    EXPECT_EQ(can_register_events(&si, 1), ERR_CAN_ERROR);
    // unregister_status stays at -3, so can_events_free_resources below meets the same failure and
    // prints it too.
    bus.unregister_status = -3;
    EXPECT_EQ(can_register_events(&si, 0), ERR_CAN_TIMEOUT);
    can_events_free_resources();
    EXPECT_EQ(capture.text(),
              "can_register_events canErr = -2\n"
              "can_register_pdos canErr = -1\n"
              "can_register_events canErr = -3\n"
              "can_events_free_resources canErr = -3\n");
    EXPECT_EQ(can_register_events(nullptr, 1), ERR_SYS_INFO_NOT_AVAIL);
}

// Power-off and a new power-on leave the queues and what they hold alone.
TEST_F(Events, QueuesOutliveRegistration)
{
    ASSERT_EQ(can_register_events(&si, 1), 0);
    // Queued while registered; it must survive the power cycle below.
    feed({0x1C8, 1, 0, 0});
    ASSERT_EQ(can_register_events(&si, 0), 0);
    can_events_free_resources();
    // Sync objects are created again after the free and before registering again, the same order
    // the stress test's power thread uses.
    ASSERT_EQ(CanCreateSyncObjects(), 0);
    ASSERT_EQ(can_register_events(&si, 1), 0);
    feed({0x1C9, 2, 0, 0});
    EXPECT_EQ(pump_codes(), (Codes{CAN_EVENT_WAND_1, CAN_EVENT_WAND_2}));
}

// At the cap a queue drops, counts, and says so once; after it drains a new
// episode is reported again.
TEST_F(Events, FullQueuesDropCountAndPrintOncePerEpisode)
{
    // The unknown-system-type row shows type 4 yields no codes, so pumping here empties the input
    // queue without filling the event queue.
    si.sysType = 4;  // consumed without decoding
    // Ten feeds past the cap give ten drops but one printed line.
    for (int i = 0; i < CAN_PDO_QUEUE_CAP + 10; ++i)
        feed({0x1C8, 1, 0, 0});
    CanQueueStats s = stats();
    EXPECT_EQ(s.length[0], static_cast<std::uint32_t>(CAN_PDO_QUEUE_CAP));
    EXPECT_EQ(s.dropped[0], 10u);
    const std::string line = "can_motion_pdo_entry: PDO queue full (65536 records): dropping until it drains\n";
    EXPECT_EQ(capture.text(), line);
    // Draining queue 0 ends the episode, so the next overflow prints again.
    can_event_pump(&si);
    // One feed past the cap: dropped becomes 10 + 1 = 11, and a second line is printed.
    for (int i = 0; i < CAN_PDO_QUEUE_CAP + 1; ++i)
        feed({0x1C8, 1, 0, 0});
    EXPECT_EQ(stats().dropped[0], 11u);
    EXPECT_EQ(capture.text(), line + line);

    // The output queue has its cap too: the pump drops there, not the reader.
    can_event_pump(&si);
    capture.clear();
    si.sysType = 23;
    // Each round yields one WAND_1 per PDO: CAP/2 + 5 events after the first pump, CAP + 10
    // offered after the second, so the event queue holds CAP and 10 are dropped.
    for (int i = 0; i < CAN_PDO_EVENT_QUEUE_CAP / 2 + 5; ++i)
        feed({0x1C8, 1, 0, 0});
    can_event_pump(&si);
    for (int i = 0; i < CAN_PDO_EVENT_QUEUE_CAP / 2 + 5; ++i)
        feed({0x1C8, 1, 0, 0});
    can_event_pump(&si);
    s = stats();
    EXPECT_EQ(s.length[3], static_cast<std::uint32_t>(CAN_PDO_EVENT_QUEUE_CAP));
    EXPECT_EQ(s.dropped[3], 10u);
    EXPECT_EQ(capture.text(), "can_event_pump: PDO event queue full (65536 records): dropping until it drains\n");
    PdoEventRecord sleep{};
    sleep.code = CAN_EVENT_SLEEP;
    // A direct push into the full event queue fails with ERR_NO_MEM and is counted as the eleventh
    // drop.
    EXPECT_EQ(can_pdo_event_push(&sleep), ERR_NO_MEM);
    EXPECT_EQ(stats().dropped[3], 11u);
}

TEST_F(Events, NdWheelStopSetsTheNamedEvent)
{
    namespace vp = vx::platform;
    vp::EventHandle stopped = vp::create_event(true, false, CAN_NDWHEEL_STOPPED_EVENT);
    // A moving state (byte 0 = 0x02) by itself does not signal the event.
    feed({0x2C0, 0x02, 0, 0});
    can_event_pump(&si);
    EXPECT_EQ(vp::wait_event(stopped, 0), vp::kWaitTimeout);
    // A return to rest after a move signals it.
    feed({0x2C0, 0x00, 0, 0});
    can_event_pump(&si);
    EXPECT_EQ(vp::wait_event(stopped, 0), 0);
    // At rest without a move: no new signal.
    vp::reset_event(stopped);
    feed({0x2C0, 0x00, 0, 0});
    can_event_pump(&si);
    EXPECT_EQ(vp::wait_event(stopped, 0), vp::kWaitTimeout);
    vp::close_event(stopped);
}

// The bus is the device table's kind-64 source: dev_data_read finds it when the
// pump leaves something for the reader.
TEST_F(Events, DeviceTableRunsThePump)
{
    ASSERT_EQ(dev_init_cntrl(1), 0);
    ASSERT_EQ(can_event_source_add(&si), 0);
    // The second add replaces the first.
    ASSERT_EQ(can_event_source_add(&si), 0);  // replaces, does not add a second
    DevInfo out{};
    // Nothing fed yet, so the table finds no CAN data.
    EXPECT_EQ(dev_data_read(DEV_TYPE_CAN, &out, 0), DEV_NONE_FOUND);
    feed({0x1C8, 1, 0, 0});
    EXPECT_EQ(dev_data_read(DEV_TYPE_CAN, &out, 1), DEV_TYPE_CAN);
    EXPECT_EQ(out.object, &si);
    // The handle is CAN_DEVICE_TAG cast to a pointer-sized value, not an object address.
    EXPECT_EQ(out.handle, reinterpret_cast<vx_handle>(static_cast<intptr_t>(CAN_DEVICE_TAG)));
    PdoEventRecord r;
    // The event the pump queued is still there for the reader.
    EXPECT_EQ(can_read_pdo_event(&r), 1);
    can_event_source_remove();
    // After removal the table no longer knows the CAN handle.
    EXPECT_EQ(dev_has_device(out.handle), 0);
    dev_close_cntrl();
}
