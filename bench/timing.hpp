// Timing shared by the benchmark programs: a steady clock, the milliseconds since
// a point of it, and the median of a set of times.
#ifndef VEXA_BENCH_TIMING_HPP
#define VEXA_BENCH_TIMING_HPP

#include <algorithm>
#include <chrono>
#include <vector>

namespace vx::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The middle value (the upper of the two middle ones for an even count); 0 for none.
inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace vx::bench

#endif
