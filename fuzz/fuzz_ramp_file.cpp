// The ramp data file reader on arbitrary files; the dump of what it reads.
#include "config/ramp_file.h"
#include "core/memory.h"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return vx::fuzz::run_on_file(data, size, [&](const char *path) {
        rr_ramp_hdr_t header;
        uint16_t *samples = nullptr;
        // Only a file the reader accepts is dumped, and into the null device, so the dump's
        // formatting runs without any output.
        if (ramp_file_read(path, &header, &samples) == 0) {
            std::FILE *sink = std::fopen(
#ifdef _WIN32
                "NUL",
#else
                "/dev/null",
#endif
                "w");
            if (sink != nullptr) {
                // The parity of the input's size sets the dump's last argument, so both of its
                // values get run.
                ramp_file_dump(sink, &header, samples, static_cast<int>(size & 1));
                std::fclose(sink);
            }
        }
        u_mem_free(samples);
    });
}
