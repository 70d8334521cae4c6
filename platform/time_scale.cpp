/*
 * Keeps one process-wide delay factor in an atomic, which set_time_scale changes only for finite
 * positive values and scaled_ms reads to stretch or shrink each millisecond delay.
 */
#include "platform/time_scale.hpp"

#include <atomic>
#include <cmath>

namespace vx::platform {
namespace {

std::atomic<double> g_scale{1.0};

}  // namespace

void set_time_scale(double factor)
{
    if (std::isfinite(factor) && factor > 0)
        g_scale.store(factor);
}

double time_scale()
{
    return g_scale.load();
}

std::uint32_t scaled_ms(std::uint32_t ms)
{
    const double scale = g_scale.load();
    if (scale == 1.0 || ms == 0)
        return ms;
    // At scale 0.01, 1 ms gives 0.01, rounded up to 1, so it stays non-zero; results at or above
    // the largest 32-bit value are clamped to it.
    const double scaled = std::ceil(ms * scale);
    if (scaled >= 4294967295.0)
        return 4294967295u;
    return static_cast<std::uint32_t>(scaled);
}

}  // namespace vx::platform
