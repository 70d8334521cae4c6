// PDOs and emergencies: reception by COB-ID, delivery through the registered
// handlers on the module's threads, the bounded PDO queue, and the nodes'
// motions as their PDOs report them.
#include "canopen_fixture.hpp"

#include <atomic>
#include <cmath>
#include <mutex>

namespace vx::test {
namespace {

// What the handlers saw; the handlers are plain functions, so they record into
// one process-wide place (each test runs in a process of its own).
struct Seen {
    // Guards pdos, pdo_calls and emcys. The module's threads append to them while the test thread
    // reads them.
    std::mutex lock;
    std::vector<PdoRecord> pdos;
    std::vector<std::pair<std::int32_t, std::int32_t>> pdo_calls;  // (waiting, overrun)
    struct Emcy {
        std::uint32_t first, second;
        std::uint8_t data[12];
        std::uint8_t flag;
    };
    std::vector<Emcy> emcys;
    // Set in SetUp before the handlers are registered, since on_pdo drains the queue through it.
    CAN_GetPDO_fn get_pdo = nullptr;
    // Atomic because the test thread clears it while handler threads read it. While it is false,
    // on_pdo records its call but leaves the PDOs queued.
    std::atomic<bool> drain{true};
};
Seen seen;

// Takes at most the reported number of waiting PDOs and stops early once get_pdo stops returning
// 1. The lock is held across those reads.
void on_pdo(std::int32_t waiting, std::int32_t overrun)
{
    std::lock_guard<std::mutex> guard(seen.lock);
    seen.pdo_calls.emplace_back(waiting, overrun);
    if (!seen.drain)
        return;
    PdoRecord r;
    for (std::int32_t i = 0; i < waiting && seen.get_pdo(&r) == 1; ++i)
        seen.pdos.push_back(r);
}

void on_emcy(std::uint32_t first, std::uint32_t second, const std::uint8_t *data12, std::uint8_t flag)
{
    std::lock_guard<std::mutex> guard(seen.lock);
    // The 12 bytes are copied into the record so the test can inspect them after the handler
    // returns.
    Seen::Emcy e{first, second, {}, flag};
    std::memcpy(e.data, data12, 12);
    seen.emcys.push_back(e);
}

class EventsTest : public CanopenTest {
protected:
    void SetUp() override
    {
        CanopenTest::SetUp();
        seen.get_pdo = can->get_pdo;
        // Waits for kFocusNdWheel and then for the two other nodes whose PDOs the tests use, so no
        // test starts while they are still booting; the handlers are registered last.
        connect_operational(sim::node_id::kFocusNdWheel);
        ASSERT_TRUE(eventually([&] {
            std::uint8_t state = 0;
            return can->node_state(sim::node_id::kWand, &state) == 1 && state == CAN_NODE_OPERATIONAL &&
                   can->node_state(sim::node_id::kBrushMotor, &state) == 1 && state == CAN_NODE_OPERATIONAL;
        }));
        ASSERT_EQ(1, can->register_events(&on_pdo, &on_emcy));
    }

    void subscribe(std::uint32_t cob_id)
    {
        // Only the COB-ID is filled in; the other fields of the record stay zero.
        PdoRecord r{};
        r.cobId = cob_id;
        ASSERT_EQ(1, can->register_pdo(&r));
    }

    std::size_t pdo_count()
    {
        std::lock_guard<std::mutex> guard(seen.lock);
        return seen.pdos.size();
    }

    std::vector<PdoRecord> pdos()
    {
        std::lock_guard<std::mutex> guard(seen.lock);
        return seen.pdos;
    }
};

TEST_F(EventsTest, OnlySubscribedPdosAreDeliveredWithTheirPayload)
{
    // 0x1C8 is 0x180 + 72, node 72's first PDO under CANopen's default COB-IDs, just as 0x1C9 is
    // node 73's.
    subscribe(0x1C8);
    ASSERT_EQ("ok\n", instrument->execute("pdo 73 1 2"));  // 0x1C9: not subscribed
    // Sends node 72's first PDO with the three data bytes 3, 0, 9, so the DLC is 3.
    ASSERT_EQ("ok\n", instrument->execute("pdo 72 1 3 0 9"));
    ASSERT_TRUE(eventually([&] { return pdo_count() == 1; }));
    const PdoRecord r = pdos()[0];
    EXPECT_EQ(0x1C8u, r.cobId);
    EXPECT_EQ(3u, r.word1) << "the DLC";
    EXPECT_EQ(3, r.data[0]);
    EXPECT_EQ(9, r.data[2]);
    // Nothing else arrives, and nothing is left waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(1u, pdo_count());
    PdoRecord none;
    // -6 is what get_pdo returns when nothing is queued; the handler already took the one PDO.
    EXPECT_EQ(-6, can->get_pdo(&none));

    // Unsubscribed, the same PDO is no longer delivered.
    ASSERT_EQ(1, can->unregister_pdos());
    ASSERT_EQ("ok\n", instrument->execute("pdo 72 1 1"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(1u, pdo_count());
}

TEST_F(EventsTest, EmergenciesReachTheHandlerAsTwelveBytes)
{
    // Node 64's emergency with error code 0x8130, error register 0x11 and five manufacturer bytes.
    ASSERT_EQ("ok\n", instrument->execute("emcy 64 0x8130 0x11 1 2 3 4 5"));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> guard(seen.lock);
        return seen.emcys.size() == 1;
    }));
    std::lock_guard<std::mutex> guard(seen.lock);
    const Seen::Emcy &e = seen.emcys[0];
    EXPECT_EQ(64u, e.first);
    // The second argument is the emergency COB-ID, 0x80 + node ID, here 0xC0.
    EXPECT_EQ(0x80u + 64, e.second);
    std::uint32_t code;
    // The first four bytes hold the code, read via memcpy in host byte order.
    std::memcpy(&code, e.data, 4);
    EXPECT_EQ(0x8130u, code);
    EXPECT_EQ(0x11, e.data[4]);
    const std::uint8_t manufacturer[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(0, std::memcmp(manufacturer, e.data + 5, 5));
    EXPECT_EQ(0, e.flag);
}

TEST_F(EventsTest, UnregisteredHandlersAreNotCalledAgain)
{
    subscribe(0x1C8);
    // Null handlers unregister both callbacks, but the subscription to 0x1C8 stays.
    ASSERT_EQ(1, can->register_events(nullptr, nullptr));
    // The call count is taken after unregistering, so earlier calls do not affect the comparison.
    const std::size_t calls = [&] {
        std::lock_guard<std::mutex> guard(seen.lock);
        return seen.pdo_calls.size();
    }();
    ASSERT_EQ("ok\n", instrument->execute("pdo 72 1 1"));
    ASSERT_EQ("ok\n", instrument->execute("emcy 72 0x1000 1"));
    // The PDO still waits in the queue for whoever asks.
    PdoRecord r{};
    // With no handler draining the queue, the PDO is fetched by hand.
    ASSERT_TRUE(eventually([&] { return can->get_pdo(&r) == 1; }));
    EXPECT_EQ(0x1C8u, r.cobId);
    std::lock_guard<std::mutex> guard(seen.lock);
    EXPECT_EQ(calls, seen.pdo_calls.size());
    EXPECT_TRUE(seen.emcys.empty());
}

TEST_F(EventsTest, AFloodBeyondTheQueueCapDropsTheOldestAndReportsTheOverrun)
{
    // The handler leaves everything waiting, so the queue fills.
    seen.drain = false;
    subscribe(0x2C0);
    subscribe(0x1C0);
    // More than the 4096 the waiting counts are checked against below, so some PDOs must be
    // dropped.
    const std::uint32_t count = 6000;
    ASSERT_EQ("ok\n", instrument->execute("flood 64 0x2C0 " + std::to_string(count) + " 0 7"));
    // Waits until node 64 has sent the whole flood.
    ASSERT_TRUE(eventually([&] { return !instrument->node(sim::node_id::kFocusNdWheel)->flooding(); }));
    // The same node's next PDO leaves after the flood's last one.
    ASSERT_EQ("ok\n", instrument->execute("pdo 64 1 9"));
    // The handler hears of the overrun with the next PDOs after it.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> guard(seen.lock);
        for (const auto &call : seen.pdo_calls) {
            if (call.second != 0)
                return true;
        }
        return false;
    }));
    // Counts the flood PDOs left in the queue until the sentinel on 0x1C0 (node 64's first PDO) is
    // taken. It was sent last, so everything before it is flood.
    std::size_t flood_taken = 0;
    bool sentinel = false;
    ASSERT_TRUE(eventually([&] {
        PdoRecord r;
        while (!sentinel && can->get_pdo(&r) == 1) {
            if (r.cobId == 0x1C0)
                sentinel = true;
            else
                ++flood_taken;
        }
        return sentinel;
    }));
    // With 6000 sent and at most 4096 waiting, fewer than 6000 can remain, which shows the oldest
    // were dropped.
    EXPECT_LT(flood_taken, std::size_t{count}) << "the oldest were dropped";
    std::lock_guard<std::mutex> guard(seen.lock);
    // The waiting count passed to the handler never exceeds the cap.
    for (const auto &call : seen.pdo_calls)
        EXPECT_LE(call.first, 4096);
}

TEST_F(EventsTest, TheNdWheelReportsItsMoveAndTheWorldFollows)
{
    // 0x2C0 is 0x280 + 64, node 64's second PDO, which carries the wheel's status.
    subscribe(0x2C0);
    std::uint16_t level = 40000;
    SdoResult result{};
    // Writes the target level to object 0x2028; the node then moves and reports.
    ASSERT_EQ(1, can->sdo_write(sim::node_id::kFocusNdWheel, 0x2028, 0, &level, 2, &result));
    ASSERT_EQ(1u, result.result);
    // Waits for at least two reports, the last with bit 0x02 clear, which marks the end of the
    // move.
    ASSERT_TRUE(eventually([&] {
        const auto p = pdos();
        return p.size() >= 2 && (p.back().data[0] & 0x02) == 0;
    }));
    const auto p = pdos();
    EXPECT_EQ(0x02, p[0].data[0] & 0x02) << "first report: moving";
    const sim::WorldState s = instrument->world().snapshot();
    EXPECT_EQ(40000, s.nd_position);
    // Transmission is 10^(-3·(65535 − position)/65535). For 40000: 25535/65535 ≈ 0.3896, times −3
    // ≈ −1.169, giving about 0.0678. At 65535 it is 1.
    EXPECT_NEAR(std::pow(10.0, -3.0 * (65535 - 40000) / 65535.0), s.nd_transmission, 1e-12);
    std::uint8_t status = 0xFF;
    // Object 0x2021 reads 0 once the move is over.
    ASSERT_EQ(1, can->sdo_read(sim::node_id::kFocusNdWheel, 0x2021, 0, &status, 1, &result));
    EXPECT_EQ(0, status);
}

TEST_F(EventsTest, ZoomMovesReportMovingSettlingAndRest)
{
    subscribe(0x2BF);
    ASSERT_EQ("ok\n", instrument->execute("zoom 3"));
    // Exactly three reports on 0x2BF: moving (0x08), settling (0x20) with the target 3 in data[1],
    // then at rest (0x00).
    ASSERT_TRUE(eventually([&] { return pdo_count() == 3; }));
    const auto p = pdos();
    EXPECT_EQ(0x08, p[0].data[0]);
    EXPECT_EQ(0x20, p[1].data[0]);
    EXPECT_EQ(3, p[1].data[1]);
    EXPECT_EQ(0x00, p[2].data[0]);
    EXPECT_EQ(3, instrument->world().snapshot().zoom_position);
    std::uint8_t code = 0;
    SdoResult result{};
    // The brush motor's object 0x2012 holds the zoom code it reached, 3.
    ASSERT_EQ(1, can->sdo_read(sim::node_id::kBrushMotor, 0x2012, 0, &code, 1, &result));
    EXPECT_EQ(3, code);
}

}  // namespace
}  // namespace vx::test
