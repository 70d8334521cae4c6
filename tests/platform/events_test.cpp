/*
 * Tests the platform event objects and the Thread wrapper, with real threads and the scaled clock.
 * Events are checked for auto-reset consumption versus manual-reset persistence, lowest-index wins
 * in wait_any, sharing by name until the last close, and timed waits under the time scale. Threads
 * are checked for a single start, joining once, being joined when the object is destroyed, and
 * running on after detach.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/events.hpp"
#include "platform/thread.hpp"
#include "platform/time_scale.hpp"

namespace vp = vx::platform;

namespace {

// Closes the handle when the test ends, including when an ASSERT returns early.
struct Event {
    vp::EventHandle h;
    Event(bool manual, bool set, const char *name = nullptr) : h(vp::create_event(manual, set, name)) {}
    ~Event() { vp::close_event(h); }
};

}  // namespace

TEST(Events, AutoResetWakesOnceManualResetStays)
{
    Event automatic(false, true);
    Event manual(true, true);
    EXPECT_EQ(vp::wait_event(automatic.h, 0), 0);
    // The first zero-timeout wait consumed the auto-reset signal.
    EXPECT_EQ(vp::wait_event(automatic.h, 0), vp::kWaitTimeout);
    EXPECT_EQ(vp::wait_event(manual.h, 0), 0);
    EXPECT_EQ(vp::wait_event(manual.h, 0), 0);
    vp::reset_event(manual.h);
    EXPECT_EQ(vp::wait_event(manual.h, 0), vp::kWaitTimeout);
}

TEST(Events, WaitAnyLowestSignalledIndexWinsAndOnlyItIsConsumed)
{
    Event a(false, false), b(false, true), c(false, true);
    const vp::EventHandle all[] = {a.h, b.h, c.h};
    // Indexes 1 and 2 are both set; only index 1 is consumed, so the next call returns 2.
    EXPECT_EQ(vp::wait_any(all, 3, 0), 1);
    EXPECT_EQ(vp::wait_any(all, 3, 0), 2);
    EXPECT_EQ(vp::wait_any(all, 3, 0), vp::kWaitTimeout);
}

TEST(Events, SameNameIsSameEventUntilLastClose)
{
    vp::EventHandle first = vp::create_event(true, false, "EventsTestName");
    vp::EventHandle second = vp::create_event(false, true, "EventsTestName");
    // Opening an existing name returns the same handle and ignores the new manual and
    // initial-state arguments.
    ASSERT_EQ(first, second);
    vp::set_event(first);
    vp::close_event(first);
    // Still alive through the second reference, and still manual-reset.
    EXPECT_EQ(vp::wait_event(second, 0), 0);
    EXPECT_EQ(vp::wait_event(second, 0), 0);
    vp::close_event(second);
    Event fresh(true, false, "EventsTestName");
    EXPECT_EQ(vp::wait_event(fresh.h, 0), vp::kWaitTimeout);
}

TEST(Events, TimedWaitRunsUnderTheTimeScaleAndWakesOnSet)
{
    vp::set_time_scale(0.01);
    Event e(false, false);
    const auto t0 = std::chrono::steady_clock::now();
    // Under scale 0.01 the 10000 ms timeout lasts about 100 ms of real time.
    EXPECT_EQ(vp::wait_event(e.h, 10000), vp::kWaitTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));

    vp::Thread setter;
    ASSERT_TRUE(setter.start([&e] { vp::set_event(e.h); }));
    EXPECT_EQ(vp::wait_event(e.h, vp::kWaitForever), 0);
    EXPECT_TRUE(setter.join());
}

TEST(Threads, SmallStackThreadRunsAndJoins)
{
    std::atomic<int> ran{0};
    vp::Thread t;
    // The 4095 is a stack size.
    ASSERT_TRUE(t.start([&ran] { ran = 1; }, 4095));
    EXPECT_FALSE(t.start([] {}));
    EXPECT_TRUE(t.join());
    EXPECT_EQ(ran.load(), 1);
    EXPECT_FALSE(t.join());
}

TEST(Threads, AThreadIsJoinedWhenItsObjectGoes)
{
    std::atomic<bool> finished{false};
    {
        vp::Thread t;
        ASSERT_TRUE(t.start([&finished] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            finished = true;
        }));
    }
    // Leaving the block destroyed t, which joined before returning.
    EXPECT_TRUE(finished.load());
}

TEST(Threads, ADetachedThreadRunsOnWithoutItsObject)
{
    // Shared with the thread, which may still be ending when the test is over.
    auto stage = std::make_shared<std::atomic<int>>(0);
    {
        vp::Thread t;
        ASSERT_TRUE(t.start([stage] {
            while (stage->load() == 0)
                std::this_thread::yield();
            stage->store(2);
        }));
        t.detach();
        // After detach the object no longer owns the thread, so join fails.
        EXPECT_FALSE(t.running());
        EXPECT_FALSE(t.join());
    }  // a join here would wait for ever: the thread waits for the next line
    // Releases the spinning thread; the loop then waits for its final store of 2.
    stage->store(1);
    while (stage->load() != 2)
        std::this_thread::yield();
}
