// The motion controller configuration reader on arbitrary files.
#include <cstring>

#include "fuzz_input.hpp"
#include "motion/motion_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return vx::fuzz::run_on_file(data, size, [](const char *path) {
        mc_info mc;
        std::memset(&mc, 0, sizeof mc);
        mc_read_config(path, &mc);
        mc_free_corrections(&mc);
    });
}
