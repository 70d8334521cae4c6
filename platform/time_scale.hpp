// The library's one time scale.
//
// Every library sleep, wait time-out and age check passes through scaled_ms, so a
// test or a simulator user can run the multi-second hardware sequences fast (scale
// 0.01: a 10 s time-out lasts 100 ms) without changing their logic. The default is 1.
#ifndef VEXA_PLATFORM_TIME_SCALE_H
#define VEXA_PLATFORM_TIME_SCALE_H

#include <cstdint>

namespace vx::platform {

// Sets the factor applied to every library delay; values <= 0 or not finite are
// ignored. Safe from any thread.
void set_time_scale(double factor);
double time_scale();

// ms scaled by the current factor, rounded up so that a non-zero delay stays
// non-zero.
std::uint32_t scaled_ms(std::uint32_t ms);

}  // namespace vx::platform

#endif
