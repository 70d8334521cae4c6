// Inside the CAN layer: who hears about bus activity.
//
// The sleep-mode thread owns an event that restarts its sleep timer. It attaches the
// event when it starts and detaches it before it closes it; can_signal_activity sets
// whatever is attached under the same lock, so no transfer ever sets an event that
// another thread has closed.
#ifndef VEXA_CAN_ACTIVITY_HPP
#define VEXA_CAN_ACTIVITY_HPP

#include "platform/events.hpp"

namespace vx::can {

// Attaches event (null detaches) and returns the one attached before.
platform::EventHandle attach_activity_event(platform::EventHandle event) noexcept;
// Detaches event if it is the one attached; another run's event stays.
void detach_activity_event(platform::EventHandle event) noexcept;

// Whether the automatic gain control thread runs: its light-level writes are not
// user activity and do not keep the instrument awake.
void set_agc_thread_running(bool running) noexcept;
bool agc_thread_running() noexcept;

}  // namespace vx::can

#endif
