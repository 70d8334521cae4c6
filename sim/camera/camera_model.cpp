/*
 * Renders the simulated camera's frames and computes each frame's brightness and fringe contrast.
 * exposure_of turns the world and the camera settings into an Exposure. FrameRenderer builds its
 * cosine and noise tables once for one width, height and window origin. Then render scales those
 * tables by the Exposure for each frame, so a change of geometry needs a new renderer.
 */
#include "sim/camera/camera_model.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vx::sim {
namespace {

// Noise samples beyond one frame's worth: the spread of a frame's starting place.
constexpr std::size_t kNoiseSpread = 1 << 16;

// Adds 0.5 and truncates, which rounds to the nearest count, then clips to [0, top]. For example,
// mean 100, modulation 50, cosine 1 and noise 0 give 150.5, stored as 150.
template <typename Pixel>
void fill(const float *cosines, const float *noise, std::size_t n, float mean, float modulation, float sigma,
          float top, Pixel *out)
{
    for (std::size_t i = 0; i < n; ++i) {
        float v = mean + modulation * cosines[i] + sigma * noise[i] + 0.5f;
        v = v < 0.0f ? 0.0f : v;
        v = v > top ? top : v;
        out[i] = static_cast<Pixel>(static_cast<std::int32_t>(v));
    }
}

}  // namespace

Exposure exposure_of(const CameraModel &model, const WorldState &world, double gain, double shutter_ms)
{
    Exposure e;
    // A non-finite or non-positive gain or shutter becomes 0, which gives a mean of zero, a black
    // frame apart from noise.
    const double g = std::isfinite(gain) && gain > 0 ? gain : 0;
    const double s = std::isfinite(shutter_ms) && shutter_ms > 0 ? shutter_ms : 0;
    e.mean_fraction = model.sensitivity * g * s * std::max(world.light_level, 0.0) *
                      std::clamp(world.nd_transmission, 0.0, 1.0);
    // For example, the stage standing 0.02 mm from focus with depth 0.02 gives defocus 1, so
    // visibility is 0.8 x e^-1, about 0.29.
    const double defocus = (world.stage[2] - world.focus_z) / model.depth_of_focus_mm;
    e.visibility = model.visibility * std::exp(-defocus * defocus);
    return e;
}

// Negative sizes are clamped to 0, which makes both tables empty apart from the noise spread.
FrameRenderer::FrameRenderer(const CameraModel &model, std::int32_t width, std::int32_t height,
                             std::int32_t aoi_x, std::int32_t aoi_y)
    : model_(model), width_(std::max(width, 0)), height_(std::max(height, 0)), aoi_x_(aoi_x), aoi_y_(aoi_y),
      random_(model.seed)
{
    const auto n = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    cosines_.resize(n);
    // The phase is a property of the sensor position, so a window (AOI) sees the
    // part of the pattern it looks at.
    const double k = 2 * std::numbers::pi / std::max(model.fringe_period_px, 1.0);
    // A period of 12 px gives k = 2pi/12, about 0.524 rad per pixel. The floor of 1 px keeps the
    // division finite.
    const double kx = k * std::cos(model.fringe_angle_rad);
    const double ky = k * std::sin(model.fringe_angle_rad);
    const double cx = aoi_x + width_ / 2.0;
    const double cy = aoi_y + height_ / 2.0;
    // r2max is the squared distance of the window centre from the sensor origin, so the bow term
    // reaches bow_waves whole waves at the origin. The floor of 1 avoids dividing by zero when
    // that centre is at the origin.
    const double r2max = std::max(cx * cx + cy * cy, 1.0);
    const double bow = 2 * std::numbers::pi * model.bow_waves / r2max;
    for (std::int32_t y = 0; y < height_; ++y) {
        for (std::int32_t x = 0; x < width_; ++x) {
            const double sx = aoi_x + x;
            const double sy = aoi_y + y;
            const double dx = sx - cx;
            const double dy = sy - cy;
            const double phase = kx * sx + ky * sy + bow * (dx * dx + dy * dy);
            cosines_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] =
                static_cast<float>(std::cos(phase));
        }
    }
    // The extra kNoiseSpread samples mean that any start in [0, kNoiseSpread - 1] still leaves n
    // samples for a frame.
    noise_.resize(n + kNoiseSpread);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    for (float &v : noise_)
        v = gauss(random_);
}

void FrameRenderer::render(const Exposure &exposure, std::int32_t bits, void *out)
{
    bits = std::clamp(bits, 1, 16);
    // top is the largest count for the depth. For example, 12 bits give 4095.
    const double top = std::ldexp(1.0, bits) - 1;
    const auto mean = static_cast<float>(top * exposure.mean_fraction);
    // The fringe amplitude is the mean times the visibility.
    const auto modulation = static_cast<float>(top * exposure.mean_fraction * exposure.visibility);
    const auto sigma = static_cast<float>(model_.noise_counts);
    // A random start gives each frame a different run of noise without drawing new samples.
    const std::size_t start = std::uniform_int_distribution<std::size_t>(0, kNoiseSpread - 1)(random_);
    const std::size_t n = cosines_.size();
    if (bits <= 8)
        fill(cosines_.data(), noise_.data() + start, n, mean, modulation, sigma, static_cast<float>(top),
             static_cast<std::uint8_t *>(out));
    else
        fill(cosines_.data(), noise_.data() + start, n, mean, modulation, sigma, static_cast<float>(top),
             static_cast<std::uint16_t *>(out));
}

}  // namespace vx::sim
