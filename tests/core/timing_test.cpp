// Time stamps, the time-stamped printer, clocks, timers and the time scale.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "core/print_stamped.h"
#include "core/timing.h"
#include "platform/clock.hpp"
#include "platform/system.hpp"
#include "support/test_support.hpp"

namespace {

using vx::test::PrintCapture;

TEST(TimeStamp, FormatsLocalTime)
{
    // The zone is read once, on first use: set it before.
    ASSERT_TRUE(vx::platform::set_env_value("TZ", "UTC0"));
    char text[U_TIME_TEXT_SIZE];
    // 981173106 seconds is 2001-02-03 04:05:06 under UTC0.
    EXPECT_STREQ(u_format_time(0, text), "1970-01-01 00:00:00");
    EXPECT_STREQ(u_format_time(981173106, text), "2001-02-03 04:05:06");
    // u_time_stamp formats the current time in the same 19-character layout.
    EXPECT_TRUE(vx::test::is_time_stamp(u_time_stamp(text))) << text;
}

TEST(PrintStamped, StampBlankMessage)
{
    PrintCapture capture;
    u_print_stamped("x=%d\n", 5);
    const std::string out = capture.text();
    // 19 stamp characters, one blank, then "x=5\n" of 4.
    ASSERT_EQ(out.size(), 19u + 1 + 4);
    EXPECT_TRUE(vx::test::is_time_stamp(out.substr(0, 19))) << out;
    EXPECT_EQ(out.substr(19), " x=5\n");
}

// Messages beyond 511 characters are cut; a cut line still ends its line.
TEST(PrintStamped, LongMessagesAreCut)
{
    struct Case {
        std::string message;
        std::string printed;
    };
    // 511 characters is the most printed. When the cut falls on a message ending in a line end,
    // 510 characters are kept and the "\n" is put back, so the total stays 511.
    const Case cases[] = {
        {std::string(511, 'a'), std::string(511, 'a')},
        {std::string(510, 'a') + "\n", std::string(510, 'a') + "\n"},
        {std::string(600, 'a'), std::string(511, 'a')},
        {std::string(600, 'a') + "\n", std::string(510, 'a') + "\n"},
    };
    for (const Case &c : cases) {
        PrintCapture capture;
        u_print_stamped("%s", c.message.c_str());
        // substr(20) skips the stamp and its blank.
        EXPECT_EQ(capture.text().substr(20), c.printed) << c.message.size();
    }
}

TEST(WallTime, MillisecondResolution)
{
    int64_t seconds = 0;
    int32_t microseconds = -1;
    const std::time_t before = std::time(nullptr);
    u_wall_time(&seconds, &microseconds);
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, before + 1);
    EXPECT_GE(microseconds, 0);
    EXPECT_LT(microseconds, 1000000);
    // Wall time has only millisecond resolution, so the microseconds are a multiple of 1000.
    EXPECT_EQ(microseconds % 1000, 0);
    const double now = u_wall_seconds();
    EXPECT_GE(now, static_cast<double>(seconds));
    EXPECT_LT(now, static_cast<double>(seconds) + 2);
}

TEST(Stopwatch, MeasuresFromItsStart)
{
    const double start = u_stopwatch_start();
    EXPECT_GT(start, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const double elapsed = u_stopwatch_elapsed();
    // After a 30 ms sleep, 0.02 s allows for a coarse timer; the 5 s bound leaves room for a slow
    // machine.
    EXPECT_GE(elapsed, 0.02);
    EXPECT_LT(elapsed, 5.0);
}

TEST(HiresTimer, LapsAndDifferences)
{
    const int64_t f = vx::platform::counter_frequency();
    ASSERT_GT(f, 0);
    // f ticks is one second, 1000000 us, and the sign follows the order of the arguments.
    EXPECT_EQ(u_hires_diff_us(0, f), 1000000);
    EXPECT_EQ(u_hires_diff_us(f, 0), -1000000);
    // Only when f splits exactly into half microseconds: 3*(f/2000000) ticks is 1.5 us, which
    // rounds to 2 or -2, while one tick less rounds to 1.
    if (f % 2000000 == 0) {
        // 1.5 us either way: half rounds away from zero.
        const int64_t one_and_half = 3 * (f / 2000000);
        EXPECT_EQ(u_hires_diff_us(0, one_and_half), 2);
        EXPECT_EQ(u_hires_diff_us(one_and_half, 0), -2);
        EXPECT_EQ(u_hires_diff_us(0, one_and_half - 1), 1);
    }

    // The result of the first call is ignored; each later lap measures from the previous call.
    u_hires_lap_us();  // calibrates on first use
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const int64_t lap = u_hires_lap_us();
    EXPECT_GE(lap, 20000);
    EXPECT_LT(lap, 5000000);
    EXPECT_GE(u_hires_lap_us(), 0);

    const int64_t t0 = u_hires_ticks();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(u_hires_diff_us(t0, u_hires_ticks()), 5000);
}

TEST(TimeScale, ScalesLibrarySleeps)
{
    EXPECT_EQ(u_time_scale(), 1.0);
    u_set_time_scale(0.01);
    u_set_time_scale(-1);  // ignored
    u_set_time_scale(0);   // ignored
    // Non-positive scales are ignored, so 0.01 stays in force.
    EXPECT_EQ(u_time_scale(), 0.01);
    const auto start = std::chrono::steady_clock::now();
    // Scaled by 0.01, a 2000 ms sleep takes about 20 ms; the bounds of 15 and 1000 ms leave room
    // for scheduling.
    vx::platform::sleep_ms(2000);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(15));
    EXPECT_LT(took, std::chrono::milliseconds(1000));
}

}  // namespace
