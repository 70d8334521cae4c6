// Every thread the event layer serves at once: two delivery threads (the bus
// library's handler and the motion pass-through), the device table's worker running
// the pump through dev_data_read, a reader, and power-off / power-on registering
// again. Below the caps nothing may be lost, nothing duplicated, and each source's
// records arrive in the order they were delivered.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <thread>

#include "can/can_events.h"
#include "can_fixture.hpp"
#include "devices/device_table.h"
#include "fake_bus.hpp"
#include "platform/thread.hpp"

using vx::test::FakeBus;

namespace {

constexpr std::uint32_t kPerSource = 20000;
constexpr std::uint32_t kBatch = 50;
// Producers stay this far below the smallest cap they feed.
constexpr std::uint32_t kInFlight = 2000;

PdoRecord numbered(std::uint32_t cob, std::uint8_t button, std::uint32_t n)
{
    PdoRecord r{};
    r.cobId = cob;
    r.data[0] = button;
    std::memcpy(r.data + 4, &n, 4);
    return r;
}

std::uint32_t number_of(const PdoRecord &r)
{
    std::uint32_t n;
    std::memcpy(&n, r.data + 4, 4);
    return n;
}

}  // namespace

TEST(EventsStress, NoLossNoDuplicatesInOrder)
{
    FakeBus bus;
    sysInfo si{};
    BridgeInfo bridge{};
    vx::test::make_can_instrument(si, bridge);
    ASSERT_EQ(can_register_events(&si, 1), 0);
    ASSERT_EQ(dev_init_cntrl(1), 0);
    ASSERT_EQ(can_event_source_add(&si), 0);

    std::atomic<std::uint32_t> delivered{0}, read{0}, emcy_read{0};
    std::atomic<bool> done{false};
    auto throttle = [&] {
        while (delivered.load() - read.load() > kInFlight)
            std::this_thread::yield();
    };

    // The bus library's thread: wand button 1 PDOs (code 5) and emergencies.
    vx::platform::Thread library;
    ASSERT_TRUE(library.start([&] {
        for (std::uint32_t n = 0; n < kPerSource;) {
            throttle();
            std::deque<FakeBus::Delivery> batch;
            for (std::uint32_t i = 0; i < kBatch; ++i, ++n)
                batch.push_back({1, numbered(0x1C8, 1, n)});
            FakeBus::deliver_on_this_thread(std::move(batch));
            delivered += kBatch;
            ReceivePdoHandler(static_cast<int32_t>(kBatch), 0);
            if (n % 1000 == 0) {
                std::uint8_t data[12] = {};
                std::memcpy(data, &n, 4);
                EmcyHandler(n, 0, data, 0);
            }
        }
    }));
    // The motion back-end's thread: wand button 2 PDOs (code 8).
    vx::platform::Thread motion;
    ASSERT_TRUE(motion.start([&] {
        for (std::uint32_t n = 0; n < kPerSource; ++n) {
            if (n % kBatch == 0)
                throttle();
            const PdoRecord r = numbered(0x1C9, 2, n);
            ++delivered;
            can_motion_pdo_entry(r.cobId, 0, r.data);
        }
    }));
    // The application's input loop: dev_data_read runs the pump on the worker.
    vx::platform::Thread pump;
    ASSERT_TRUE(pump.start([&] {
        DevInfo out{};
        while (!done.load())
            dev_data_read(DEV_TYPE_CAN, &out, 0);
    }));
    // Power-off and power-on, over and over.
    vx::platform::Thread power;
    ASSERT_TRUE(power.start([&] {
        while (!done.load()) {
            can_register_events(&si, 0);
            can_events_free_resources();
            CanCreateSyncObjects();
            can_register_events(&si, 1);
        }
    }));

    // The reader.
    std::uint32_t next[2] = {0, 0};
    std::uint32_t next_emcy = 1000;  // one after every 1000 PDOs of the library's thread
    bool ordered = true, emcy_ordered = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while ((next[0] < kPerSource || next[1] < kPerSource) && std::chrono::steady_clock::now() < deadline) {
        PdoEventRecord r;
        CanEventRecord e;
        bool any = false;
        while (can_read_pdo_event(&r)) {
            any = true;
            const int source = r.code == CAN_EVENT_WAND_1 ? 0 : 1;
            ordered = ordered && number_of(r.pdo) == next[source];
            next[source] = number_of(r.pdo) + 1;
            ++read;
        }
        while (can_read_can_event(&e)) {
            any = true;
            emcy_ordered = emcy_ordered && e.emcy.first == next_emcy;
            next_emcy = e.emcy.first + 1000;
            ++emcy_read;
        }
        if (!any)
            std::this_thread::yield();
    }
    done = true;
    library.join();
    motion.join();
    pump.join();
    power.join();
    dev_close_cntrl();

    EXPECT_TRUE(ordered);
    EXPECT_TRUE(emcy_ordered);
    EXPECT_EQ(next[0], kPerSource);
    EXPECT_EQ(next[1], kPerSource);
    EXPECT_EQ(read.load(), 2 * kPerSource);
    EXPECT_EQ(emcy_read.load(), kPerSource / 1000);
    CanQueueStats s;
    can_events_stats(&s);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(s.dropped[i], 0u) << i;
}
