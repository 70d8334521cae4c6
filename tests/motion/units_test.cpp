// Counts and user units, the correction tables and the linear velocity, on an
// axis model built by hand (no controller involved).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "core/errors.h"
#include "motion/motion.h"
#include "motion/motion_config.h"

namespace {

// Axis 0 linear (X), 1 Y, 2 roll, 3 T; 2000 counts per unit (or per 360/2000
// degree for the rotary ones).
mc_info model()
{
    // The memset zeroes every field before the axes are filled in; comm -1 leaves the model with
    // no open controller.
    mc_info mc;
    std::memset(&mc, 0, sizeof mc);
    mc.comm = -1;
    const char labels[4] = {'X', 'Y', 'R', 'T'};
    for (int i = 0; i < 4; ++i) {
        mc_axis &a = mc.axis[i];
        a.label = labels[i];
        a.active = 1;
        // 200 steps x 10 microsteps x pitch 1.0 give 2000 counts per unit, the factor that every
        // case below relies on.
        a.steps = 200;
        a.microsteps = 10;
        a.pitch = 1.0f;
        a.rate_mult = 16;
        a.pos = MC_POS_UNKNOWN;
    }
    mc.x_axis = 0;
    mc.y_axis = 1;
    mc.roll_axis = 2;
    mc.t_axis = 3;
    mc.z_axis = mc.pitch_axis = mc.upper_a_axis = mc.lower_a_axis = mc.upper_b_axis =
        mc.lower_b_axis = MC_AXIS_NOT_FOUND;
    return mc;
}

int32_t to_counts(const mc_info &mc, uint16_t axis, double value, int expected_rc = 0)
{
    // The value 12345 shows whether a refused conversion overwrote counts; the tests expect 0 in
    // that case.
    int32_t counts = 12345;
    EXPECT_EQ(mc_units_to_counts(&mc, axis, value, &counts), expected_rc) << value;
    return counts;
}

TEST(Units, CountsRoundHalfAwayFromZero)
{
    const mc_info mc = model();
    struct Case {
        double value;
        int32_t counts;
    } cases[] = {
        {1.0, 2000},        {-1.0, -2000},       {0.00025, 1},         {-0.00025, -1},
        {0.000249, 0},      {0.00075, 2},        {-0.00075, -2},       {1.00025, 2001},
        {-1.00025, -2001},  {1073741.8235, 2147483647},
    };
    // 0.00025 x 2000 = 0.5 rounds to 1, 0.00075 gives 1.5 and rounds to 2, 0.000249 gives 0.498
    // and rounds to 0, and 1073741.8235 x 2000 lands exactly on INT32_MAX.
    for (const Case &c : cases)
        EXPECT_EQ(to_counts(mc, 0, c.value), c.counts) << c.value;
}

TEST(Units, RotaryAxesCountPerDegree)
{
    const mc_info mc = model();
    // 2000 counts per 360 degrees.
    EXPECT_EQ(to_counts(mc, 2, 360.0), 2000);
    EXPECT_EQ(to_counts(mc, 3, 90.0), 500);
    EXPECT_FLOAT_EQ(mc_counts_to_units(&mc, 2, 1000), 180.0f);
}

TEST(Units, ValuesThatCannotBeCountsAreRefused)
{
    mc_info mc = model();
    // 1073742 x 2000 = 2147484000 is past INT32_MAX, so it is refused just like NaN and the
    // infinities.
    for (double v : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1073742.0, -1073742.0, 1e300})
        EXPECT_EQ(to_counts(mc, 0, v, ERR_MC_RANGE), 0) << v;
    EXPECT_EQ(to_counts(mc, 8, 1.0, ERR_MC_INVALID_AXIS), 0);
    mc.axis[1].active = 0;
    EXPECT_EQ(to_counts(mc, 1, 1.0, ERR_MC_AXIS_INACTIVE), 0);
    // A configuration that gives no counts per unit.
    mc.axis[0].pitch = 0;
    // A pitch of 0 makes the factor 0, which the conversion reports as a configuration error; the
    // reverse conversion gives FLT_MAX.
    EXPECT_EQ(to_counts(mc, 0, 1.0, ERR_MC_CONFIG), 0);
    EXPECT_EQ(mc_counts_to_units(&mc, 0, 100), FLT_MAX);
}

TEST(Units, CountsToUnitsSubtractsBothZeros)
{
    mc_info mc = model();
    mc.axis[0].zero = 0.5f;
    mc.axis[0].user_zero = 0.25f;
    // 4000 counts are 2.0 units; 2.0 - 0.5 - 0.25 = 1.25.
    EXPECT_FLOAT_EQ(mc_counts_to_units(&mc, 0, 4000), 1.25f);
    // The user zero counts only on an active axis.
    mc.axis[0].active = 0;
    EXPECT_FLOAT_EQ(mc_counts_to_units(&mc, 0, 4000), 1.5f);
}

TEST(Units, TAxisWrapsAccordingToTheYAxis)
{
    mc_info mc = model();
    // Two counts per degree on T: 350 degrees are 700 counts.
    mc.axis[3].steps = 72;
    EXPECT_FLOAT_EQ(mc_counts_to_units(&mc, 3, 700), -10.0f);   // active Y: (-180, 180]
    EXPECT_FLOAT_EQ(mc_counts_to_units(&mc, 3, 360), 180.0f);
    EXPECT_FLOAT_EQ(mc_counts_to_units(&mc, 3, -360), 180.0f);
    EXPECT_FLOAT_EQ(mc_counts_to_units(&mc, 3, 1440 + 20), 10.0f);
    mc.axis[1].active = 0;                                         // Y names an inactive axis
    EXPECT_FLOAT_EQ(mc_counts_to_units(&mc, 3, 700), 350.0f);
    EXPECT_FLOAT_EQ(mc_counts_to_units(&mc, 3, -20), 350.0f);
    mc.y_axis = MC_AXIS_NOT_FOUND;                                 // no Y at all
    // With no Y axis, -20 and 700 counts come out as the plain -10 and 350 degrees.
    EXPECT_FLOAT_EQ(mc_counts_to_units(&mc, 3, -20), -10.0f);
    EXPECT_FLOAT_EQ(mc_counts_to_units(&mc, 3, 700), 350.0f);
}

TEST(Units, CorrectionTablesInterpolateAndRefuseOutside)
{
    mc_correction_point points[3] = {{0.0, 0.0}, {1.0, 1.1}, {2.0, 2.0}};
    mc_correction table{3, 0, points};
    double mapped = 0;
    EXPECT_EQ(mc_correction_map(&table, 0.5, &mapped), 0);
    // 0.5 lies halfway between (0, 0) and (1, 1.1), which gives 0.55; in the same way 1.5 maps to
    // 1.55.
    EXPECT_DOUBLE_EQ(mapped, 0.55);
    EXPECT_EQ(mc_correction_map(&table, 1.5, &mapped), 0);
    EXPECT_DOUBLE_EQ(mapped, 1.55);
    EXPECT_EQ(mc_correction_map(&table, 2.0, &mapped), 0);
    EXPECT_DOUBLE_EQ(mapped, 2.0);
    EXPECT_EQ(mc_correction_map(&table, 2.01, &mapped), ERR_MC_RANGE);
    EXPECT_EQ(mc_correction_map(&table, std::nan(""), &mapped), ERR_MC_RANGE);

    mc_info mc = model();
    mc.axis[0].correction = &table;
    // 1000 counts are 0.5 units and map to 0.55; 5000 counts are 2.5, outside the table, so the
    // conversion gives FLT_MAX.
    EXPECT_FLOAT_EQ(mc_counts_to_units(&mc, 0, 1000), 0.55f);
    EXPECT_EQ(mc_counts_to_units(&mc, 0, 5000), FLT_MAX);
    mc.axis[0].correction = nullptr;
}

// The reference of the property test: value x factor, rounded half away from
// zero, decided with integer arithmetic on the exact product.
int model_counts(double value, double factor, int64_t &counts)
{
    const double exact = value * factor;
    // Any product beyond 4e15 is far outside int32 anyway, and the bound keeps the int64 cast
    // below well within range.
    if (!std::isfinite(exact) || std::fabs(exact) > 4.0e15)
        return ERR_MC_RANGE;
    const double whole = std::trunc(exact);
    const double frac = exact - whole;
    int64_t n = static_cast<int64_t>(whole);
    if (frac >= 0.5)
        ++n;
    else if (frac <= -0.5)
        --n;
    // The range test runs after rounding, so a product of 2147483647.5 becomes 2147483648 and is
    // refused.
    if (n < INT32_MIN || n > INT32_MAX)
        return ERR_MC_RANGE;
    counts = n;
    return 0;
}

TEST(Units, MillionRandomCountsAgreeWithA64BitModel)
{
    mc_info mc = model();
    std::mt19937_64 rng(20261212);
    std::uniform_int_distribution<int32_t> any_count(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<int32_t> steps(1, 50000);
    std::uniform_int_distribution<int> micro(1, 256);
    std::uniform_real_distribution<double> pitch(0.001, 100.0);
    std::uniform_real_distribution<double> wide(-5e9, 5e9);
    int mismatches = 0;
    for (int i = 0; i < 1000000; ++i) {
        // The axis settings change every 1000 iterations, so the factor and the random values
        // below cover many configurations.
        if (i % 1000 == 0) {
            mc.axis[0].steps = steps(rng);
            mc.axis[0].microsteps = static_cast<uint16_t>(micro(rng));
            mc.axis[0].pitch = static_cast<float>(pitch(rng));
        }
        // The factor is formed in double, in the same order for every axis, and the model uses it
        // as its reference.
        const double factor = double(mc.axis[0].steps) * double(mc.axis[0].pitch) * mc.axis[0].microsteps;
        // Counts to units and back: within the float's precision, never wrapped.
        const int32_t c = any_count(rng);
        const float u = mc_counts_to_units(&mc, 0, c);
        int32_t back = 0;
        const int rc = mc_units_to_counts(&mc, 0, u, &back);
        int64_t want = 0;
        const int want_rc = model_counts(u, factor, want);
        if (rc != want_rc || (rc == 0 && back != want))
            ++mismatches;
        // The 1.2e-7 relative term is about one float epsilon; together with one extra count it
        // bounds the loss of a round trip through float.
        if (rc == 0 && std::fabs(double(back) - double(c)) > std::fabs(double(c)) * 1.2e-7 + 1.0)
            ++mismatches;
        // Any value, including ones far outside the count range.
        const double v = (i % 7 == 0) ? (std::trunc(wide(rng)) + 0.5) / factor : wide(rng) / factor * 3;
        const int rc2 = mc_units_to_counts(&mc, 0, v, &back);
        const int want_rc2 = model_counts(v, factor, want);
        if (rc2 != want_rc2 || (rc2 == 0 && back != want))
            ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(Units, LinearVelocityNeedsAnOpenControllerAndAnAxis)
{
    mc_info mc = model();
    float actual = -1;
    // No back-end owns the table: the closed stubs answer.
    EXPECT_EQ(mc_set_lin_velocity(&mc, 0, 1.0f, &actual), ERR_MC_NOT_AVAIL);
    // A refused call also sets actual to 0.
    EXPECT_EQ(actual, 0.0f);
    EXPECT_EQ(mc_set_lin_velocity(nullptr, 0, 1.0f, &actual), ERR_MC_NOT_AVAIL);
}

}  // namespace
