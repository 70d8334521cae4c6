// Inside the platform layer only: the unnamed events each platform half provides
// under the portable name table of events.cpp.
#ifndef VEXA_PLATFORM_EVENTS_IMPL_H
#define VEXA_PLATFORM_EVENTS_IMPL_H

#include "platform/events.hpp"

namespace vx::platform::detail {

EventHandle raw_create_event(bool manual_reset, bool initially_set);
void raw_close_event(EventHandle event);

}  // namespace vx::platform::detail

#endif
