/*
 * Runs automatic gain control one frame at a time. agc_histogram counts a frame's pixel values
 * into top + 1 bins, and agc_bright_level walks those bins down from the top to find the bright
 * level b. agc_step then compares (b + 1)/(top + 1) with the ratio from agc_target_ratio and moves
 * the wheel's level by a proportional term plus a term on the change in deviation. The only state
 * kept between frames is the caller's AgcLaw, so the histogram, bright level and step calls must
 * be made in that order on each frame.
 */
#include "can/agc_law.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vx::can {

double agc_target_ratio(std::uint16_t target)
{
    // Worked values: a target of 127 gives 128/256 = 0.5, a target of 255 gives 1.0, and a target
    // of 0 gives 1/256.
    return (target + 1.0) / 256.0;
}

namespace {

template <typename Pixel>
void count(const Pixel *pixels, std::size_t width, std::size_t height, std::size_t row_pixels,
           std::uint32_t top, std::uint32_t *hist)
{
    // Each row starts row_pixels elements after the one before, so padding past width is skipped.
    // Any value above top falls into bin top, so hist must hold top + 1 entries.
    for (std::size_t y = 0; y < height; ++y) {
        const Pixel *row = pixels + y * row_pixels;
        for (std::size_t x = 0; x < width; ++x)
            ++hist[std::min<std::uint32_t>(row[x], top)];
    }
}

}  // namespace

void agc_histogram(const void *pixels, int bytes_per_pixel, std::size_t width, std::size_t height,
                   std::size_t row_pixels, std::uint32_t top, std::uint32_t *hist)
{
    // top is widened before adding 1, so the byte count cannot wrap in 32 bits. Any
    // bytes_per_pixel other than 1 is read as 16-bit pixels.
    std::memset(hist, 0, (static_cast<std::size_t>(top) + 1) * sizeof *hist);
    if (bytes_per_pixel == 1)
        count(static_cast<const std::uint8_t *>(pixels), width, height, row_pixels, top, hist);
    else
        count(static_cast<const std::uint16_t *>(pixels), width, height, row_pixels, top, hist);
}

std::uint32_t agc_bright_level(const std::uint32_t *hist, std::uint32_t top)
{
    std::uint64_t sum = 0;
    // The loop starts at top + 1 and post-decrements, so it visits bins top, top - 1, ..., 0. For
    // example, with top 255, 60 pixels at 255 and 50 at 200, the sum reaches 110 at bin 200, so
    // 200 is returned.
    for (std::uint32_t bin = top + 1; bin-- > 0;) {
        sum += hist[bin];
        if (sum >= kAgcBrightCount)
            return bin;
    }
    // Reached only when the whole histogram holds fewer than kAgcBrightCount pixels.
    return 0;
}

AgcStep agc_step(AgcLaw &law, std::uint32_t bright, std::uint32_t top, double target_ratio)
{
    // Example: bright 191 with top 255 gives 192/256 = 0.75. Against a target of 0.5, d = 0.25,
    // which is outside the tolerance of 0.03125.
    const double d = (bright + 1.0) / (top + 1.0) - target_ratio;
    if (std::fabs(d) <= kAgcTolerance) {
        // An on-target frame ends the run of adjustments but leaves previous and level untouched,
        // and it reports the last level written.
        law.adjustments = 0;
        return {AgcAction::on_target, d, law.last_written};
    }
    ++law.adjustments;
    // With d = 0.25 and previous = 0.1, p = 750 and c = 3000 × 0.15 = 450, so the level rises by
    // 1200. previous is updated before the tenth-step cut.
    double p = kAgcGain * d;
    double c = kAgcGain * (d - law.previous);
    law.previous = d;
    // A long run of adjustments has its big steps cut, so that a wheel that
    // overshoots does not keep swinging at full amplitude.
    if (law.adjustments % 10 == 0) {
        // Only positive terms above 1000 are reduced. Negative terms pass through uncut.
        if (p > 1000)
            p -= 1000;
        if (c > 1000)
            c -= 1000;
    }
    // The level stays a real number, so fractional remainders carry over to later frames instead
    // of being lost at each write.
    law.level = std::clamp(law.level + p + c, 0.0, 65535.0);
    // The cast truncates, so 1200.7 becomes 1200.
    const auto level = static_cast<std::uint16_t>(law.level);
    // A step too small to change the integer level also ends the run of adjustments, and nothing
    // is written.
    if (level == law.last_written) {
        law.adjustments = 0;
        return {AgcAction::unchanged, d, level};
    }
    law.last_written = level;
    return {AgcAction::write, d, level};
}

}  // namespace vx::can
