// The portable part of the clocks: sleeping through the time scale.
#include "platform/clock.hpp"

#include <chrono>
#include <thread>

#include "platform/time_scale.hpp"

namespace vx::platform {

void sleep_ms(std::uint32_t ms)
{
    const std::uint32_t scaled = scaled_ms(ms);
    if (scaled > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(scaled));
}

}  // namespace vx::platform
