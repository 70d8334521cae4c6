// POSIX clocks.
#include <time.h>

#include "platform/clock.hpp"

namespace vx::platform {

void load_time_zone()
{
    ::tzset();
}

WallTime wall_time()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Nanoseconds are truncated, not rounded: 999999999 ns gives 999 ms.
    return {static_cast<std::int64_t>(now.tv_sec), static_cast<std::int32_t>(now.tv_nsec / 1000000)};
}

bool local_time(std::int64_t seconds, std::tm &out)
{
    const time_t t = static_cast<time_t>(seconds);
    // The round-trip rejects seconds that do not fit time_t instead of converting a wrapped value.
    if (static_cast<std::int64_t>(t) != seconds)
        return false;
    return ::localtime_r(&t, &out) != nullptr;
}

std::int64_t counter_frequency()
{
    // counter_ticks counts nanoseconds, so the frequency is fixed at one billion per second.
    return 1000000000;
}

double thread_cpu_seconds()
{
    timespec used{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

std::int64_t counter_ticks()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace vx::platform
