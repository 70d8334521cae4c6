// Time stamps, wall clock, stopwatch and high-resolution timer.
#include "core/timing.h"

#include <cmath>
#include <ctime>

#include "platform/clock.hpp"
#include "platform/time_scale.hpp"

namespace {

// frequency is the counter rate in ticks per second, cached once known. previous is the counter at
// the last lap, and scratch is the first of the two calibration readings.
struct TimingState {
    bool zone_loaded = false;
    double stopwatch_start = 0;
    std::int64_t frequency = 0;
    std::int64_t previous = 0;
    std::int64_t scratch = 0;
    // The cost of one counter reading, in ticks; negative until calibrated.
    std::int64_t overhead = -1;
};

TimingState g_timing;

// The time-zone settings come from the environment once, before the first
// reading or conversion.
void load_zone_once()
{
    if (!g_timing.zone_loaded) {
        g_timing.zone_loaded = true;
        vx::platform::load_time_zone();
    }
}

std::int64_t frequency()
{
    // Read lazily so that u_hires_diff_us works before any calibration. A value of 0 or less is
    // asked for again on the next call.
    if (g_timing.frequency <= 0)
        g_timing.frequency = vx::platform::counter_frequency();
    return g_timing.frequency;
}

}  // namespace

extern "C" char *u_format_time(int64_t seconds, char *buffer)
{
    if (buffer == nullptr)
        return nullptr;
    load_zone_once();
    // If the conversion fails, or strftime returns 0 because the text does not fit, the result is
    // an empty text rather than stale bytes.
    std::tm local{};
    if (!vx::platform::local_time(seconds, local) ||
        std::strftime(buffer, U_TIME_TEXT_SIZE, "%Y-%m-%d %H:%M:%S", &local) == 0)
        buffer[0] = '\0';
    return buffer;
}

extern "C" char *u_time_stamp(char *buffer)
{
    return u_format_time(vx::platform::wall_time().seconds, buffer);
}

extern "C" void u_wall_time(int64_t *seconds, int32_t *microseconds)
{
    load_zone_once();
    const vx::platform::WallTime now = vx::platform::wall_time();
    if (seconds != nullptr)
        *seconds = now.seconds;
    if (microseconds != nullptr)
        *microseconds = now.milliseconds * 1000;
}

extern "C" double u_wall_seconds(void)
{
    int64_t seconds = 0;
    int32_t microseconds = 0;
    u_wall_time(&seconds, &microseconds);
    // Example: 1000 s and 250000 us give 1000.25.
    return static_cast<double>(seconds) + microseconds / 1000000.0;
}

extern "C" double u_stopwatch_start(void)
{
    g_timing.stopwatch_start = u_wall_seconds();
    return g_timing.stopwatch_start;
}

extern "C" double u_stopwatch_elapsed(void)
{
    // Before any start, stopwatch_start is 0, so elapsed is the whole wall time since 1970.
    return u_wall_seconds() - g_timing.stopwatch_start;
}

extern "C" void u_hires_calibrate(void)
{
    // These are two back-to-back readings: their difference is the cost of one reading, and the
    // second reading starts the first lap.
    g_timing.frequency = vx::platform::counter_frequency();
    g_timing.scratch = vx::platform::counter_ticks();
    g_timing.previous = vx::platform::counter_ticks();
    g_timing.overhead = g_timing.previous - g_timing.scratch;
}

extern "C" int64_t u_hires_lap_us(void)
{
    if (g_timing.overhead < 0)
        u_hires_calibrate();
    const std::int64_t now = vx::platform::counter_ticks();
    // Example: previous 1000, now 4010, overhead 10 and 1000000 ticks per second give 3000 ticks,
    // which is 3000 us. The result is truncated toward zero, whereas u_hires_diff_us rounds.
    std::int64_t ticks = now - g_timing.previous - g_timing.overhead;
    // The measured overhead can exceed a very short lap, hence the clamp.
    if (ticks < 0)
        ticks = 0;
    g_timing.previous = now;
    return static_cast<int64_t>(static_cast<double>(ticks) / static_cast<double>(frequency()) * 1000000.0);
}

extern "C" int64_t u_hires_ticks(void)
{
    return vx::platform::counter_ticks();
}

extern "C" int64_t u_hires_diff_us(int64_t start_ticks, int64_t end_ticks)
{
    // A reversed pair of readings gives a negative result. frequency() reads the counter rate if
    // nothing has read it yet.
    const double us = static_cast<double>(end_ticks - start_ticks) / static_cast<double>(frequency()) * 1000000.0;
    return static_cast<int64_t>(std::llround(us));
}

extern "C" void u_set_time_scale(double factor)
{
    vx::platform::set_time_scale(factor);
}

extern "C" double u_time_scale(void)
{
    return vx::platform::time_scale();
}
