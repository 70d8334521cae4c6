// The benchmark data set: a 2048 x 2048 phase map of a smooth surface with a little
// noise, one point in ten without data, as an instrument would measure it.
#ifndef VEXA_BENCH_DATASET_H
#define VEXA_BENCH_DATASET_H

#include <cstdint>
#include <vector>

#include "datafiles/data_set.h"

namespace vx::bench {

struct Dataset {
    data_ident ident{};
    data_header header{};
    std::vector<int32_t> counts;
    phase_matrix phase{};
};

// Fills ds with a side x side data set (deterministic for a given side).
void make_dataset(Dataset &ds, int side = 2048);

}  // namespace vx::bench

#endif
