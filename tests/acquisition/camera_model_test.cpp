// The simulated camera's optics: the mean pixel follows shutter, gain and light
// and falls with the ND filter; the fringes' contrast peaks at focus; pixels
// clip at the bit depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "sim/camera/camera_model.hpp"

using vx::sim::CameraModel;
using vx::sim::Exposure;
using vx::sim::FrameRenderer;
using vx::sim::WorldState;

namespace {

struct Stats {
    double mean;
    double contrast;  // standard deviation over mean
    std::uint16_t max;
};

Stats render(const WorldState &world, double gain, double shutter, int bits = 12)
{
    CameraModel model;
    FrameRenderer renderer(model, 160, 120);
    std::vector<std::uint16_t> frame(160 * 120);
    renderer.render(vx::sim::exposure_of(model, world, gain, shutter), bits, frame.data());
    const double mean = std::accumulate(frame.begin(), frame.end(), 0.0) / static_cast<double>(frame.size());
    double var = 0;
    for (std::uint16_t v : frame)
        var += (v - mean) * (v - mean);
    var /= static_cast<double>(frame.size());
    return {mean, mean > 0 ? std::sqrt(var) / mean : 0, *std::max_element(frame.begin(), frame.end())};
}

WorldState lit(double light = 0.3, double transmission = 1.0)
{
    WorldState w;
    w.light_level = light;
    w.nd_transmission = transmission;
    return w;
}

}  // namespace

TEST(CameraModel, MeanRisesWithShutterGainAndLightAndFallsWithTheNdFilter)
{
    const double base = render(lit(), 1, 4).mean;
    EXPECT_GT(base, 100);
    EXPECT_NEAR(render(lit(), 1, 8).mean / base, 2.0, 0.05);
    EXPECT_NEAR(render(lit(), 2, 4).mean / base, 2.0, 0.05);
    EXPECT_NEAR(render(lit(0.6), 1, 4).mean / base, 2.0, 0.05);
    EXPECT_NEAR(render(lit(0.3, 0.25), 1, 4).mean / base, 0.25, 0.02);
    // Dark: only the read noise, clipped at zero.
    EXPECT_LT(render(lit(0.0), 1, 4).mean, 2);
    EXPECT_LT(render(lit(), 0, 4).mean, 2);
}

TEST(CameraModel, FringeContrastPeaksAtFocus)
{
    // Walking the stage towards the focus at 1.000 mm, then past it.
    std::vector<double> contrasts;
    for (double z : {0.95, 0.97, 0.99, 1.0, 1.01, 1.03, 1.05}) {
        WorldState w = lit();
        w.focus_z = 1.0;
        w.stage[2] = z;
        contrasts.push_back(render(w, 1, 4).contrast);
    }
    const auto peak = std::max_element(contrasts.begin(), contrasts.end());
    EXPECT_EQ(peak - contrasts.begin(), 3);
    for (std::size_t i = 1; i <= 3; ++i)
        EXPECT_GT(contrasts[i], contrasts[i - 1]) << i;
    for (std::size_t i = 4; i < contrasts.size(); ++i)
        EXPECT_LT(contrasts[i], contrasts[i - 1]) << i;
    // In focus the fringes are there (visibility 0.8 gives a deviation of about
    // 0.8 / sqrt(2) of the mean); far out of focus only noise is left.
    EXPECT_GT(contrasts[3], 0.5);
    EXPECT_LT(contrasts.front(), 0.05);
}

TEST(CameraModel, PixelsClipAtTheBitDepth)
{
    EXPECT_EQ(render(lit(1.0), 10, 100, 12).max, 4095);
    EXPECT_EQ(render(lit(1.0), 10, 100, 10).max, 1023);
    CameraModel model;
    FrameRenderer renderer(model, 64, 48);
    std::vector<std::uint8_t> frame(64 * 48);
    renderer.render(vx::sim::exposure_of(model, lit(1.0), 10, 100), 8, frame.data());
    EXPECT_EQ(*std::min_element(frame.begin(), frame.end()), 255);
}
