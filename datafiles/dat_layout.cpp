// The binary data file's header layout, shared by its writer and its reader.
#include "datafiles/dat_layout.hpp"

#include <cstring>

#include "core/byte_order.hpp"
#include "datafiles/dat_file.h"

namespace {

constexpr vx::dat::Format kFormats[] = {
    {DAT_MAGIC_FORMAT1, 1, DAT_HEADER_SIZE_SHORT},
    {DAT_MAGIC_FORMAT2, 2, DAT_HEADER_SIZE_SHORT},
    {DAT_MAGIC_FORMAT3, 3, DAT_HEADER_SIZE_LONG},
};

// A field's bytes taken in the machine's order and put back in the file's: on a
// little-endian machine a reversal, which is its own inverse.
template <typename T>
void to_big_endian(unsigned char *p) noexcept
{
    T v;
    std::memcpy(&v, p, sizeof v);
    vx::store_be<T>(p, v);
}

template <typename T>
void to_little_endian(unsigned char *p) noexcept
{
    T v;
    std::memcpy(&v, p, sizeof v);
    vx::store_le<T>(p, v);
}

}  // namespace

const vx::dat::Format *vx::dat::format_of_magic(std::uint32_t magic) noexcept
{
    for (const Format &f : kFormats)
        if (f.magic == magic)
            return &f;
    return nullptr;
}

#define DAT_TURN_I16(offset) to_big_endian<std::uint16_t>(image + (offset));
#define DAT_TURN_I32(offset) to_big_endian<std::uint32_t>(image + (offset));
#define DAT_TURN_F32(offset) DAT_TURN_I32(offset)
#define DAT_TURN_LE32(offset) to_little_endian<std::uint32_t>(image + (offset));
#define DAT_TURN_TEXT(offset)
#define DAT_TURN_BYTES(offset)
#define DAT_TURN_FIELD(kind, name, offset, size) DAT_TURN_##kind(offset)

void vx::dat::turn_header_record(unsigned char *image) noexcept
{
    DATA_HEADER_FIELDS(DAT_TURN_FIELD)
}
