// The coordinate-pair reader on arbitrary files.
#include "datafiles/coord_pairs.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    vx::fuzz::quiet_library();
    vx::fuzz::InputFile input(data, size);
    if (!input.ok())
        return 0;
    coord_pair_list list;
    coord_pair_list_init(&list);
    coord_pairs_read_file(input.path(), &list);
    coord_pair_list_clear(&list);
    return 0;
}
