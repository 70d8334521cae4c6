// The ramp configuration reader on arbitrary files; what it accepts is written
// out and read again (the line format rounds, so the second read may refuse some).
#include "config/ramp_cfg.h"
#include "core/memory.h"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return vx::fuzz::run_on_file(data, size, [&](const char *path) {
        RampSpec *specs = nullptr;
        int count = 0;
        if (ramp_cfg_read(path, &specs, &count) == 0) {
            vx::fuzz::InputFile out(nullptr, 0);
            if (out.ok() && ramp_cfg_write(out.path(), specs, count) == 0) {
                RampSpec *again = nullptr;
                int again_count = 0;
                ramp_cfg_read(out.path(), &again, &again_count);
                u_mem_free(again);
            }
        }
        u_mem_free(specs);
    });
}
