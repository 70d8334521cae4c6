// Phase statistics, in one pass over the phase block (on two threads for a large
// map): gridinfo must not take longer over a data set than gridconv, which spends
// that time writing it.
#include "gridinfo/phase_stats.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/work_pair.hpp"
#include "datafiles/xyz_write.hpp"

vx::gridinfo::Lengths vx::gridinfo::lengths_of(const data_header &h, const std::string &unit_name)
{
    const double scale = vx::xyz_write_scale(h);
    if (!std::isfinite(scale) || scale == 0)
        return Lengths{1, "counts", true};
    return Lengths{scale, unit_name, false};
}

namespace {

// The sums of one run of elements. Deviations are taken from a reference count,
// one of the data's own: squares of deviations from any point of the data lose at
// most a factor of the number of points in precision against deviations from the
// mean (a point's squared distance from the mean is at most the sum of them all),
// where squares of the raw counts could lose everything to cancellation.
struct Sums {
    std::int32_t lo = std::numeric_limits<std::int32_t>::max();
    std::int32_t hi = std::numeric_limits<std::int32_t>::min();
    std::int64_t valid = 0;
    std::int64_t deviations = 0;  // exact
    double squares = 0;
};

// One pass without branches on the data (the marker of a point without data comes
// in no predictable order), with four partial sums of squares so that no addition
// waits on the one before.
Sums sums(const std::int32_t *e, std::size_t n, std::int32_t reference)
{
    Sums s;
    double part[4] = {};
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t c = e[i];
        const bool data = c != PHASE_NO_DATA;
        s.lo = std::min(s.lo, data ? c : std::numeric_limits<std::int32_t>::max());
        s.hi = std::max(s.hi, data ? c : std::numeric_limits<std::int32_t>::min());
        s.valid += data;
        const std::int64_t d = data ? std::int64_t{c} - reference : 0;
        s.deviations += d;
        const auto x = static_cast<double>(d);
        part[i % 4] += x * x;
    }
    s.squares = (part[0] + part[1]) + (part[2] + part[3]);
    return s;
}

// Large maps are summed in two halves at once.
constexpr std::size_t kSplitAt = 1u << 18;

}  // namespace

vx::gridinfo::PhaseStats vx::gridinfo::phase_stats(const phase_matrix &phase, double per_count)
{
    PhaseStats s;
    if (phase.data == nullptr || phase.width <= 0 || phase.height <= 0)
        return s;
    const std::int32_t *e = phase.data;
    const auto n = static_cast<std::size_t>(phase.width) * static_cast<std::size_t>(phase.height);
    const std::int32_t *first = std::find_if(e, e + n, [](std::int32_t c) { return c != PHASE_NO_DATA; });
    if (first == e + n) {
        s.without_data = static_cast<std::int64_t>(n);
        return s;
    }
    const std::int32_t reference = *first;
    Sums a, b;
    if (n < kSplitAt)
        a = sums(e, n, reference);
    else
        vx::run_pair([&] { a = sums(e, n / 2, reference); }, [&] { b = sums(e + n / 2, n - n / 2, reference); });

    const auto valid = static_cast<double>(a.valid + b.valid);
    const double shift = static_cast<double>(a.deviations + b.deviations) / valid;  // mean - reference
    const double variance = std::max(0.0, (a.squares + b.squares) / valid - shift * shift);
    s.with_data = a.valid + b.valid;
    s.without_data = static_cast<std::int64_t>(n) - s.with_data;
    // A negative scale turns the order of the lengths round.
    const double lo = std::min(a.lo, b.lo) * per_count, hi = std::max(a.hi, b.hi) * per_count;
    s.min = std::min(lo, hi);
    s.max = std::max(lo, hi);
    s.mean = (reference + shift) * per_count;
    s.rms = std::sqrt(variance) * std::fabs(per_count);
    return s;
}
