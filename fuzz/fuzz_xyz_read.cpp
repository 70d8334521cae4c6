// The XYZ text reader on arbitrary files.
#include "datafiles/xyz_file.h"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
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
