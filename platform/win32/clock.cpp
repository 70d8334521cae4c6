// Win32 clocks.
#include <windows.h>

#include <time.h>

#include "platform/clock.hpp"

namespace vx::platform {

// Loads the time zone from the environment and system again, so later local_time calls use the
// current one.
void load_time_zone()
{
    _tzset();
}

WallTime wall_time()
{
    // FILETIME counts 100 ns intervals since 1601-01-01.
    static constexpr std::int64_t kEpochOffset = 116444736000000000LL;
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    const std::int64_t since_1601 =
        (static_cast<std::int64_t>(ft.dwHighDateTime) << 32) | static_cast<std::int64_t>(ft.dwLowDateTime);
    // 15000000 ticks after 1970 give 1 s and (5000000 / 10000) 500 ms.
    const std::int64_t since_1970 = since_1601 - kEpochOffset;
    return {since_1970 / 10000000, static_cast<std::int32_t>((since_1970 % 10000000) / 10000)};
}

bool local_time(std::int64_t seconds, std::tm &out)
{
    const __time64_t t = static_cast<__time64_t>(seconds);
    // _localtime64_s returns 0 on success; out is not usable on failure.
    return _localtime64_s(&out, &t) == 0;
}

// Ticks per second of counter_ticks, so a tick difference divided by it gives seconds.
std::int64_t counter_frequency()
{
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
}

double thread_cpu_seconds()
{
    FILETIME created, ended, kernel, user;
    // A failed query reads as no CPU time at all.
    if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user))
        return 0.0;
    auto ticks = [](const FILETIME &t) {
        return static_cast<double>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    };
    // 100 ns intervals.
    return (ticks(kernel) + ticks(user)) / 1e7;
}

std::int64_t counter_ticks()
{
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return c.QuadPart;
}

}  // namespace vx::platform
