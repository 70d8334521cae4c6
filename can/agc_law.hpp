// The control law of automatic gain control, apart from its thread: the
// histogram of a frame, the bright level, and one step of the wheel's level.
// Pure functions over plain values, so the law can be checked case by case.
#ifndef VEXA_CAN_AGC_LAW_HPP
#define VEXA_CAN_AGC_LAW_HPP

#include <cstddef>
#include <cstdint>

namespace vx::can {

// Pixels that must lie at or above the bright level.
constexpr std::uint32_t kAgcBrightCount = 100;
// |deviation| within this is on target.
constexpr double kAgcTolerance = 0.03125;
constexpr double kAgcGain = 3000.0;

// The target ratio t = (target + 1) / 256 of a 0-255 target level.
double agc_target_ratio(std::uint16_t target);

// Clears hist (top + 1 bins) and counts width x height pixels (rows of
// row_pixels, 1 or 2 bytes each) into bin min(value, top).
void agc_histogram(const void *pixels, int bytes_per_pixel, std::size_t width, std::size_t height,
                   std::size_t row_pixels, std::uint32_t top, std::uint32_t *hist);

// The first bin, walking down from top, at which the count from the top reaches
// kAgcBrightCount; 0 when it never does.
std::uint32_t agc_bright_level(const std::uint32_t *hist, std::uint32_t top);

// What the loop remembers between frames.
struct AgcLaw {
    double level = 0;              // L, the wheel's level as a real
    double previous = 0;           // p, the last deviation acted on
    std::uint32_t adjustments = 0; // k, adjustments in a row
    std::uint16_t last_written = 0;
};

enum class AgcAction {
    on_target,  // within the tolerance: pause, adjustments in a row restart
    unchanged,  // the new level is the last one written: pause likewise
    write,      // send level to the wheel
};

struct AgcStep {
    AgcAction action;
    double deviation;
    std::uint16_t level;
};

// One frame's step: bright level b of a full scale top, target ratio t.
AgcStep agc_step(AgcLaw &law, std::uint32_t bright, std::uint32_t top, double target_ratio);

}  // namespace vx::can

#endif
