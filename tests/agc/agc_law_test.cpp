// The control law of automatic gain control, alone: the histogram, the bright
// level, and the step of the wheel's level frame by frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "can/agc_law.hpp"

using namespace vx::can;

TEST(AgcLaw, HistogramCountsTheRegionAndClampsAtTheTop)
{
    // 4 x 2 region inside rows of 5 pixels; a 10-bit top with 16-bit pixels.
    const std::uint16_t pixels[] = {0, 1, 1023, 4000, 77, 5, 5, 5, 65535, 77};
    std::vector<std::uint32_t> hist(1024, 9);
    agc_histogram(pixels, 2, 4, 2, 5, 1023, hist.data());
    EXPECT_EQ(hist[0], 1u);
    EXPECT_EQ(hist[1], 1u);
    EXPECT_EQ(hist[5], 3u);
    EXPECT_EQ(hist[1023], 3u);  // 1023, 4000 and 65535
    EXPECT_EQ(hist[77], 0u);    // outside the region
    EXPECT_EQ(hist[2], 0u);     // cleared first

    const std::uint8_t bytes[] = {200, 10, 200, 255};
    std::vector<std::uint32_t> small(256);
    agc_histogram(bytes, 1, 4, 1, 4, 255, small.data());
    EXPECT_EQ(small[200], 2u);
    EXPECT_EQ(small[255], 1u);
}

TEST(AgcLaw, BrightLevelIsWhereTheHundredthPixelFromTheTopLies)
{
    std::vector<std::uint32_t> hist(256, 0);
    hist[250] = 40;
    hist[143] = 60;
    hist[10] = 5000;
    EXPECT_EQ(agc_bright_level(hist.data(), 255), 143u);
    hist[143] = 59;
    EXPECT_EQ(agc_bright_level(hist.data(), 255), 10u);
    // Fewer than 100 pixels in all: 0.
    std::vector<std::uint32_t> few(256, 0);
    few[200] = 99;
    EXPECT_EQ(agc_bright_level(few.data(), 255), 0u);
}

TEST(AgcLaw, StepsFrameByFrame)
{
    const double t = agc_target_ratio(127);  // 0.5
    ASSERT_DOUBLE_EQ(t, 0.5);
    struct Frame {
        std::uint32_t bright;
        AgcAction action;
        std::uint16_t level;
    };
    const struct {
        const char *name;
        double start;
        std::vector<Frame> frames;
    } cases[] = {
        // d = 144/256 - 0.5 = 0.0625: P 187.5 and D 187.5 (p was 0): +375.
        {"first step doubles", 1000, {{143, AgcAction::write, 1375}}},
        // Then D is the change of d: 0.0625 again gives P only.
        {"steady deviation", 1000, {{143, AgcAction::write, 1375}, {143, AgcAction::write, 1562}}},
        // d = 0.03125 exactly is on target, and so is -0.03125.
        {"band edges", 1000, {{135, AgcAction::on_target, 1000}, {119, AgcAction::on_target, 1000}}},
        // d = -0.5 (dark): the level goes down, not below 0.
        {"floor", 2000, {{0, AgcAction::write, 0}, {0, AgcAction::unchanged, 0}}},
        // d = 0.5 (saturated): up, not above 65535.
        {"ceiling", 64000, {{255, AgcAction::write, 65535}, {255, AgcAction::unchanged, 65535}}},
    };
    for (const auto &c : cases) {
        AgcLaw law;
        law.level = c.start;
        law.last_written = static_cast<std::uint16_t>(c.start);
        for (const Frame &f : c.frames) {
            const AgcStep step = agc_step(law, f.bright, 255, t);
            EXPECT_EQ(step.action, f.action) << c.name << " bright " << f.bright;
            EXPECT_EQ(step.level, f.level) << c.name << " bright " << f.bright;
        }
    }
}

TEST(AgcLaw, EveryTenthAdjustmentInARowCutsTheBigTerms)
{
    const double t = agc_target_ratio(127);
    // Saturated frames: d = 0.5, P = 1500 each time, D = 1500 only at first.
    AgcLaw law;
    law.level = 0;
    std::vector<double> levels;
    for (int frame = 0; frame < 10; ++frame)
        levels.push_back(agc_step(law, 255, 255, t).level);
    EXPECT_EQ(levels[0], 3000);
    EXPECT_EQ(levels[8], 3000 + 8 * 1500);
    // The tenth: P 1500 cut to 500, D 0 untouched.
    EXPECT_EQ(levels[9], 3000 + 8 * 1500 + 500);
    // An on-target frame starts the count again.
    EXPECT_EQ(agc_step(law, 127, 255, t).action, AgcAction::on_target);
    EXPECT_EQ(law.adjustments, 0u);

    // 16-bit camera: top 65535, the same ratios.
    AgcLaw deep;
    deep.level = 1000;
    deep.last_written = 1000;
    EXPECT_EQ(agc_step(deep, 36863, 65535, t).level, 1375);
}
