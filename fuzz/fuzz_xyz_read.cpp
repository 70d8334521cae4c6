// The XYZ text reader on arbitrary files.
//
// The reader runs with a 1 KiB buffer and splits runs of 64 bytes or more between
// two threads, so that the fuzzer's small inputs reach the refill and split paths
// that the shipped 4 MiB buffer keeps for large files. The input's size picks the
// vector instructions the reader may use, so that each form of its loop for the
// usual lines is run.
#include "datafiles/xyz_file.h"
#include "datafiles/xyz_read_tuning.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    vx::set_xyz_read_tuning({1024, 64, 1024});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    vx::XyzReadTuning tuning{1024, 64, 1024};
    tuning.vectors = static_cast<vx::XyzReadTuning::Vectors>(size % 3);
    vx::set_xyz_read_tuning(tuning);
    return vx::fuzz::run_on_file(data, size, [&](const char *path) {
        data_ident ident;
        data_header header;
        intens_matrix intens;
        phase_matrix phase;
        intens_matrix_init(&intens);
        phase_matrix_init(&phase);
        xyz_read_file(path, &ident, &header, &intens, &phase);
        intens_matrix_free(&intens);
        phase_matrix_free(&phase);
    });
}
