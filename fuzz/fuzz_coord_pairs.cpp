// The coordinate-pair reader on arbitrary files.
#include "datafiles/coord_pairs.h"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return vx::fuzz::run_on_file(data, size, [&](const char *path) {
        coord_pair_list list;
        coord_pair_list_init(&list);
        coord_pairs_read_file(path, &list);
        // Cleared whatever the read returned, so a list that a failed read left partly filled is
        // released too.
        coord_pair_list_clear(&list);
    });
}
