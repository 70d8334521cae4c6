// Writes the benchmark data set as an XYZ file, and, when a second name is
// given, as the binary file a converter must make of it.
//
//   make_dataset output.xyz [side [expected.dat]]
#include <cstdio>
#include <cstdlib>

#include "core/errors.h"
#include "dataset.hpp"
#include "datafiles/dat_file.h"
#include "datafiles/xyz_file.h"

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_dataset output.xyz [side [expected.dat]]\n");
        return 1;
    }
    vx::bench::Dataset ds;
    vx::bench::make_dataset(ds, argc > 2 ? std::atoi(argv[2]) : 2048);
    int rc = xyz_write_file(argv[1], &ds.ident, &ds.header, nullptr, &ds.phase);
    if (rc == 0 && argc > 3)
        rc = dat_write_file(argv[3], &ds.ident, &ds.header, nullptr, &ds.phase);
    if (rc != 0) {
        std::fprintf(stderr, "make_dataset: %s\n", err_name(rc));
        return 1;
    }
    return 0;
}
