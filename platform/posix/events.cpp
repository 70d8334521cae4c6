// POSIX events: one process-wide mutex and condition variable serve every event.
// A set wakes all waiters and each re-checks its own events; the library has a
// handful of events, so the shared wake-up costs less than per-waiter bookkeeping
// and makes waiting for the first of several events straightforward.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/events.hpp"
#include "platform/events_impl.hpp"
#include "platform/time_scale.hpp"

namespace vx::platform {

struct EventObject {
    bool manual_reset;
    bool signalled;
};

namespace {

struct Shared {
    std::mutex lock;
    std::condition_variable changed;
};

Shared &shared()
{
    static Shared *s = new Shared;
    return *s;
}

// The lowest signalled index, consuming an auto-reset winner; -1 when none.
int take_first(const EventHandle *events, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (events[i]->signalled) {
            if (!events[i]->manual_reset)
                events[i]->signalled = false;
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace

namespace detail {

EventHandle raw_create_event(bool manual_reset, bool initially_set)
{
    return new (std::nothrow) EventObject{manual_reset, initially_set};
}

void raw_close_event(EventHandle event)
{
    delete event;
}

}  // namespace detail

bool set_event(EventHandle event)
{
    if (event == nullptr)
        return false;
    Shared &s = shared();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        event->signalled = true;
    }
    s.changed.notify_all();
    return true;
}

bool reset_event(EventHandle event)
{
    if (event == nullptr)
        return false;
    std::lock_guard<std::mutex> guard(shared().lock);
    event->signalled = false;
    return true;
}

int wait_event(EventHandle event, std::uint32_t timeout_ms)
{
    return wait_any(&event, 1, timeout_ms);
}

int wait_any(const EventHandle *events, std::size_t count, std::uint32_t timeout_ms)
{
    if (events == nullptr || count == 0 || count > 32)
        return kWaitFailed;
    for (std::size_t i = 0; i < count; ++i) {
        if (events[i] == nullptr)
            return kWaitFailed;
    }
    Shared &s = shared();
    std::unique_lock<std::mutex> guard(s.lock);
    if (timeout_ms == kWaitForever) {
        int winner = -1;
        s.changed.wait(guard, [&] { return (winner = take_first(events, count)) >= 0; });
        return winner;
    }
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(timeout_ms == 0 ? 0 : scaled_ms(timeout_ms));
    for (;;) {
        const int winner = take_first(events, count);
        if (winner >= 0)
            return winner;
        if (s.changed.wait_until(guard, deadline) == std::cv_status::timeout) {
            const int late = take_first(events, count);
            return late >= 0 ? late : kWaitTimeout;
        }
    }
}

}  // namespace vx::platform
