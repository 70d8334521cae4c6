// Clocks: wall time, local time, the performance counter and sleeping.
#ifndef VEXA_PLATFORM_CLOCK_H
#define VEXA_PLATFORM_CLOCK_H

#include <cstdint>
#include <ctime>

namespace vx::platform {

// Loads the time-zone settings from the environment (TZ) for local_time.
void load_time_zone();

// The current time: whole seconds since 1970 and the milliseconds past them.
struct WallTime {
    std::int64_t seconds;
    std::int32_t milliseconds;
};
WallTime wall_time();

// seconds since 1970 as local calendar time. False when the system cannot convert
// it (out of its range).
bool local_time(std::int64_t seconds, std::tm &out);

// The performance counter: ticks per second, and the current reading. Monotonic.
std::int64_t counter_frequency();
std::int64_t counter_ticks();

// Processor time the calling thread has used, in seconds (what a measurement of
// a waiting loop needs: the time of this thread only, not of the process).
double thread_cpu_seconds();

// Sleeps ms milliseconds scaled by the library's time scale (see time_scale.h).
void sleep_ms(std::uint32_t ms);

}  // namespace vx::platform

#endif
