/*
 * Builds the benchmark data set in place: a side × side phase map of a quadratic bowl plus a
 * sine-cosine ripple, with integer noise of ±40 and about one cell in ten set to PHASE_NO_DATA.
 * The generator has the fixed seed 2048, so a given side always gives the same data. ds.phase.data
 * points into ds.counts, so counts must not be resized or freed while phase is in use.
 */
#include "dataset.hpp"

#include <cmath>
#include <cstdio>
#include <random>

namespace vx::bench {

void make_dataset(Dataset &ds, int side)
{
    std::snprintf(ds.ident.text, sizeof ds.ident.text, "benchmark");
    std::snprintf(ds.header.hdr_080, sizeof ds.header.hdr_080, "benchmark surface %d x %d", side, side);
    // Header values chosen so that "%g" needs no exponent: the classic writer's
    // text (two-digit exponents on this C library) is then the same as ours.
    ds.header.hdr_164 = 0.5f;
    ds.header.hdr_176 = 0.6328f;
    ds.header.hdr_168 = 1.0f;
    ds.header.phase_res = 1;
    ds.header.hdr_360 = 0.0125f;

    ds.counts.resize(static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
    std::mt19937 rng(2048);
    std::uniform_int_distribution<int> noise(-40, 40);
    std::uniform_int_distribution<int> gap(0, 9);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const double u = (x - side / 2.0) / side, v = (y - side / 2.0) / side;
            // u and v run from −0.5 up to just under 0.5, so the bowl term reaches 180000 × (0.25
            // + 0.25) = 90000 counts at the corner (0, 0).
            const double height = 180000.0 * (u * u + v * v) + 25000.0 * std::sin(9 * u) * std::cos(7 * v);
            // gap is drawn for every cell but noise only when gap is not 0, so changing this order
            // changes every later value.
            ds.counts[static_cast<std::size_t>(y * side + x)] =
                gap(rng) == 0 ? PHASE_NO_DATA : static_cast<int32_t>(height) + noise(rng);
        }
    }
    ds.phase.x0 = 0;
    ds.phase.y0 = 0;
    ds.phase.width = static_cast<int16_t>(side);
    ds.phase.height = static_cast<int16_t>(side);
    ds.phase.data = ds.counts.data();
    ds.phase.count = static_cast<int32_t>(ds.counts.size());
}

}  // namespace vx::bench
