// Phase statistics. Counts are summed exactly in 64 bits; the spread is taken in a
// second pass around the mean, which keeps its precision whatever the offset of the
// data (a single-pass sum of squares would lose it to cancellation).
#include "gridinfo/phase_stats.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "datafiles/xyz_write.hpp"

vx::gridinfo::Lengths vx::gridinfo::lengths_of(const data_header &h, const std::string &unit_name)
{
    const double scale = vx::xyz_write_scale(h);
    if (!std::isfinite(scale) || scale == 0)
        return Lengths{1, "counts", true};
    return Lengths{scale, unit_name, false};
}

vx::gridinfo::PhaseStats vx::gridinfo::phase_stats(const phase_matrix &phase, double per_count)
{
    PhaseStats s;
    if (phase.data == nullptr || phase.width <= 0 || phase.height <= 0)
        return s;
    const std::int64_t n = std::int64_t{phase.width} * phase.height;
    const std::int32_t *e = phase.data;
    std::int32_t lo = std::numeric_limits<std::int32_t>::max();
    std::int32_t hi = std::numeric_limits<std::int32_t>::min();
    std::int64_t sum = 0;
    std::int64_t valid = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        const std::int32_t c = e[i];
        if (c == PHASE_NO_DATA)
            continue;
        lo = std::min(lo, c);
        hi = std::max(hi, c);
        sum += c;
        ++valid;
    }
    s.with_data = valid;
    s.without_data = n - valid;
    if (valid == 0)
        return s;
    const double mean = static_cast<double>(sum) / static_cast<double>(valid);
    double squares = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        if (e[i] == PHASE_NO_DATA)
            continue;
        const double d = e[i] - mean;
        squares += d * d;
    }
    // A negative scale turns the order of the lengths round.
    const double a = lo * per_count, b = hi * per_count;
    s.min = std::min(a, b);
    s.max = std::max(a, b);
    s.mean = mean * per_count;
    s.rms = std::sqrt(squares / static_cast<double>(valid)) * std::fabs(per_count);
    return s;
}
