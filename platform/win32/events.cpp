// Win32 events: unnamed kernel events (the names live in the portable table, so
// they stay inside the process) and WaitForMultipleObjects, which already lets
// the lowest signalled index win.
#include <windows.h>

#include "platform/events.hpp"
#include "platform/events_impl.hpp"
#include "platform/time_scale.hpp"

namespace vx::platform {

namespace {

// An EventHandle is the kernel HANDLE itself, cast back and forth.
HANDLE native(EventHandle event)
{
    return reinterpret_cast<HANDLE>(event);
}

// kWaitForever maps to INFINITE and 0 stays an unscaled poll; any other time-out is scaled, and a
// scaled value landing exactly on INFINITE is lowered by one so a finite wait never becomes
// endless. At scale 0.01, 500 ms becomes 5.
DWORD native_timeout(std::uint32_t timeout_ms)
{
    if (timeout_ms == kWaitForever)
        return INFINITE;
    if (timeout_ms == 0)
        return 0;
    const std::uint32_t scaled = scaled_ms(timeout_ms);
    return scaled == INFINITE ? INFINITE - 1 : scaled;
}

}  // namespace

namespace detail {

EventHandle raw_create_event(bool manual_reset, bool initially_set)
{
    // Unnamed, so only this process reaches it; a failed creation gives a null handle.
    HANDLE h = CreateEventA(nullptr, manual_reset ? TRUE : FALSE, initially_set ? TRUE : FALSE,
                            nullptr);
    return reinterpret_cast<EventHandle>(h);
}

void raw_close_event(EventHandle event)
{
    if (event != nullptr)
        CloseHandle(native(event));
}

}  // namespace detail

bool set_event(EventHandle event)
{
    return event != nullptr && SetEvent(native(event)) != 0;
}

bool reset_event(EventHandle event)
{
    return event != nullptr && ResetEvent(native(event)) != 0;
}

int wait_event(EventHandle event, std::uint32_t timeout_ms)
{
    // A single event signalled yields index 0.
    return wait_any(&event, 1, timeout_ms);
}

int wait_any(const EventHandle *events, std::size_t count, std::uint32_t timeout_ms)
{
    // At most 32 events, the size of the local array; a null event anywhere fails the whole wait.
    if (events == nullptr || count == 0 || count > 32)
        return kWaitFailed;
    HANDLE handles[32];
    for (std::size_t i = 0; i < count; ++i) {
        if (events[i] == nullptr)
            return kWaitFailed;
        handles[i] = native(events[i]);
    }
    // FALSE waits for any one event, not all of them.
    const DWORD r = WaitForMultipleObjects(static_cast<DWORD>(count), handles, FALSE,
                                           native_timeout(timeout_ms));
    // WAIT_OBJECT_0 is 0, and WAIT_TIMEOUT, WAIT_FAILED and the abandoned codes all lie above 32,
    // so only a signalled event takes this branch; r - WAIT_OBJECT_0 is its index.
    if (r < WAIT_OBJECT_0 + count)
        return static_cast<int>(r - WAIT_OBJECT_0);
    if (r == WAIT_TIMEOUT)
        return kWaitTimeout;
    return kWaitFailed;
}

}  // namespace vx::platform
