// Events: the signalling primitive of the library's worker threads.
//
// An event is either auto-reset (a successful wait consumes the signal, so one
// waiter goes on per set) or manual-reset (it stays signalled until reset). An event
// may carry a name; the name is known only inside this process, so two processes
// running the library never signal each other's threads. Creating an event under a
// name that already exists returns the existing event (its reset kind and state are
// kept) with one more reference; close drops a reference and the last one destroys
// it.
//
// Every time-out given to a wait passes through scaled_ms (platform/time_scale.h),
// so the hardware time-outs built on these waits run fast under a test's time scale.
// 0 means "test without waiting" and kWaitForever means no limit; neither is scaled.
#ifndef VEXA_PLATFORM_EVENTS_H
#define VEXA_PLATFORM_EVENTS_H

#include <cstddef>
#include <cstdint>

namespace vx::platform {

struct EventObject;
using EventHandle = EventObject *;

constexpr std::uint32_t kWaitForever = 0xFFFFFFFFu;

// Results of wait_event and wait_any besides an index.
constexpr int kWaitTimeout = -1;
constexpr int kWaitFailed = -2;

// Null when the event cannot be created; name may be null (an unnamed event).
EventHandle create_event(bool manual_reset, bool initially_set, const char *name);
// The existing event of that name with one more reference; null when no event
// has the name.
EventHandle open_event(const char *name);
// Drops the caller's reference; null is ignored.
void close_event(EventHandle event);

bool set_event(EventHandle event);
bool reset_event(EventHandle event);

// 0 when the event was signalled, kWaitTimeout or kWaitFailed.
int wait_event(EventHandle event, std::uint32_t timeout_ms);

// Waits for the first of count events (1 to 32). When several are signalled the
// lowest index wins; only the winner is consumed when it is auto-reset. Returns
// the winner's index, kWaitTimeout or kWaitFailed.
int wait_any(const EventHandle *events, std::size_t count, std::uint32_t timeout_ms);

}  // namespace vx::platform

#endif
