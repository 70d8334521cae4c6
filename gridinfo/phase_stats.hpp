// The statistics gridinfo reports of a phase map, in lengths: a count c stands for
// c * per_count, the scale the XYZ format prints lengths with.
#ifndef VEXA_GRIDINFO_PHASE_STATS_HPP
#define VEXA_GRIDINFO_PHASE_STATS_HPP

#include <cstdint>
#include <string>

#include "datafiles/data_set.h"

namespace vx::gridinfo {

// What a count is worth and what the result is called. A header whose phase scale
// is zero or not finite gives no lengths: the values are then the counts themselves.
struct Lengths {
    double per_count = 1;
    std::string unit;  // "counts" when there is no length scale
    bool in_counts = false;
};

Lengths lengths_of(const data_header &h, const std::string &unit_name);

struct PhaseStats {
    std::int64_t with_data = 0;
    std::int64_t without_data = 0;
    // Over the points with data; all 0 when there is none.
    double min = 0;
    double max = 0;
    double mean = 0;
    double rms = 0;  // root mean square of the deviations from the mean
};

// Over the width * height elements of the phase block (none without a block).
PhaseStats phase_stats(const phase_matrix &phase, double per_count);

}  // namespace vx::gridinfo

#endif
