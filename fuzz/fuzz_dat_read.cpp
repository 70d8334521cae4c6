// The binary data file reader on arbitrary files. Whatever a file declares, the
// reader must not read or write outside what it allocated, nor allocate more than
// the file holds (libFuzzer's -rss_limit_mb and -malloc_limit_mb catch that).
#include "datafiles/dat_file.h"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return vx::fuzz::run_on_file(data, size, [&](const char *path) {
        data_ident ident;
        data_header header;
        intens_matrix intens;
        phase_matrix phase;
        if (dat_read_file(path, &ident, &header, &intens, &phase) == 0) {
            // Touch every element, so that a block shorter than its count shows.
            volatile std::int64_t sum = 0;
            for (std::int32_t i = 0; i < intens.count; ++i)
                sum = sum + intens.data[i];
            for (std::int32_t i = 0; i < phase.count; ++i)
                sum = sum + phase.data[i];
        }
        intens_matrix_free(&intens);
        phase_matrix_free(&phase);
    });
}
