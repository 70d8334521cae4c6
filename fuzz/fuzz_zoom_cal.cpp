// The zoom calibration reader on arbitrary files.
#include "config/zoom_cal.h"
#include "fuzz_input.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return vx::fuzz::run_on_file(data, size, [&](const char *path) {
        hvs_zoom_cal_table table{};
        char message[HVS_ZOOM_CAL_MESSAGE_SIZE];
        // The table is checked only when the read returns 0; a refused file need not hold a valid
        // table.
        if (hvs_zoom_cal_read(path, &table, message, sizeof message) == 0) {
            // What is accepted holds the promised table.
            if (table.count < HVS_ZOOM_CAL_MIN_PAIRS || table.count > HVS_ZOOM_CAL_MAX_PAIRS)
                std::abort();
            for (int i = 1; i < table.count; ++i) {
                // Positions must rise strictly from each pair to the next; a repeated or falling
                // one aborts.
                if (!(table.pairs[i].position > table.pairs[i - 1].position))
                    std::abort();
            }
        }
        // Freed on both paths, whether the file was accepted or refused.
        hvs_zoom_cal_table_free(&table);
    });
}
