// The system calibration reader on arbitrary files: every path through the
// grammar, the lexer's limits and the bridge record it creates.
#include <cstdint>

#include "core/memory.h"
#include "fuzz_input.hpp"
#include "instrument/sysinfo.h"
#include "instrument/system_cal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return vx::fuzz::run_on_file(data, size, [](const char *path) {
        sysInfo info;
        sys_info_init(&info);
        sb_read_system_cal(&info, path);
        u_mem_free(info.can.bridge);
    });
}
