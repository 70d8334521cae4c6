// Writing the binary data file.
//
// The header is built as one image and written in a single write; the arrays go out
// through conversion buffers in chunks, so the caller's data is never byte-swapped in
// place and memory stays bounded (the phase array is written in 1 MiB chunks rather
// than through a second full-size copy).
//
// The file is written beside its target and put in place only when complete
// (core/atomic_write.hpp), so a failure never leaves a cut file behind.
//
// Geometry is checked before anything is written: a present matrix with a negative
// dimension, with fewer elements in its block than its geometry names, or with an
// array larger than its 32-bit size field can describe is ERR_INVALID_PARAM.
#include <cstdint>
#include <cstring>

#include "core/atomic_write.hpp"
#include "core/byte_order.hpp"
#include "core/errors.h"
#include "core/hook_block.hpp"
#include "datafiles/dat_file.h"
#include "datafiles/dat_write.hpp"

namespace {

constexpr std::size_t kIntensChunkBytes = 65536;
constexpr std::size_t kPhaseChunkBytes = 1u << 20;
constexpr std::size_t kExtensionStart = 838;  // first byte stored only in the long header

void put_be16(unsigned char *p, std::uint16_t v)
{
    vx::store_be<std::uint16_t>(p, v);
}

void put_be32(unsigned char *p, std::uint32_t v)
{
    vx::store_be<std::uint32_t>(p, v);
}

void put_le32(unsigned char *p, std::uint32_t v)
{
    vx::store_le<std::uint32_t>(p, v);
}

template <typename T>
T host_value(const unsigned char *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The header record's numeric fields, each turned from the machine's order into the
// file's, where the record was copied into the image.
#define DAT_FIELD_I16(offset) put_be16(image + (offset), host_value<std::uint16_t>(image + (offset)));
#define DAT_FIELD_I32(offset) put_be32(image + (offset), host_value<std::uint32_t>(image + (offset)));
#define DAT_FIELD_F32(offset) DAT_FIELD_I32(offset)
#define DAT_FIELD_LE32(offset) put_le32(image + (offset), host_value<std::uint32_t>(image + (offset)));
#define DAT_FIELD_TEXT(offset)
#define DAT_FIELD_BYTES(offset)
#define DAT_FIELD_TO_FILE_ORDER(kind, name, offset, size) DAT_FIELD_##kind(offset)

void put_header_record(unsigned char *image, const data_header &h)
{
    std::memcpy(image + DATA_HEADER_OFFSET, &h, sizeof h);
    DATA_HEADER_FIELDS(DAT_FIELD_TO_FILE_ORDER)
}

struct Format {
    std::uint32_t magic;
    std::uint16_t number;
    std::uint32_t header_size;
};

Format choose_format(const data_header *h)
{
    constexpr Format kShort1{DAT_MAGIC_FORMAT1, 1, DAT_HEADER_SIZE_SHORT};
    constexpr Format kShort2{DAT_MAGIC_FORMAT2, 2, DAT_HEADER_SIZE_SHORT};
    constexpr Format kLong3{DAT_MAGIC_FORMAT3, 3, DAT_HEADER_SIZE_LONG};
    if (h == nullptr)
        return kShort1;
    const auto *bytes = reinterpret_cast<const unsigned char *>(h);
    for (std::size_t i = kExtensionStart - DATA_HEADER_OFFSET; i < sizeof *h; ++i)
        if (bytes[i] != 0)
            return kLong3;
    return h->phase_res >= 2 ? kShort2 : kShort1;
}

// Array sizes in bytes, checked against what the matrices hold and what the
// header's 32-bit size fields can carry.
bool array_bytes(const intens_matrix *m, std::uint64_t &bytes)
{
    if (m->nbuckets < 0 || m->width < 0 || m->height < 0)
        return false;
    const std::uint64_t n = std::uint64_t(m->nbuckets) * std::uint64_t(m->width) * std::uint64_t(m->height);
    bytes = n * 2;
    return n <= static_cast<std::uint64_t>(m->count) && bytes <= UINT32_MAX;
}

bool array_bytes(const phase_matrix *m, std::uint64_t &bytes)
{
    if (m->width < 0 || m->height < 0)
        return false;
    const std::uint64_t n = std::uint64_t(m->width) * std::uint64_t(m->height);
    bytes = n * 4;
    return n <= static_cast<std::uint64_t>(m->count) && bytes <= UINT32_MAX;
}

// Writes n elements big-endian through a buffer of chunk_bytes obtained from the
// allocation hooks.
template <typename T>
int write_big_endian(const T *first, std::uint64_t n, std::FILE *stream, std::size_t chunk_bytes)
{
    static_assert(sizeof(T) == 2 || sizeof(T) == 4);
    const vx::HookPtr<unsigned char> block = vx::hook_alloc<unsigned char>(chunk_bytes);
    if (!block)
        return ERR_NO_MEM;
    unsigned char *buffer = block.get();
    const std::size_t per_chunk = chunk_bytes / sizeof(T);
    while (n > 0) {
        const std::size_t count = n < per_chunk ? static_cast<std::size_t>(n) : per_chunk;
        for (std::size_t i = 0; i < count; ++i) {
            if constexpr (sizeof(T) == 2)
                put_be16(buffer + 2 * i, static_cast<std::uint16_t>(first[i]));
            else
                put_be32(buffer + 4 * i, static_cast<std::uint32_t>(first[i]));
        }
        if (std::fwrite(buffer, sizeof(T), count, stream) != count)
            return ERR_CANT_WRITE_FILE;
        first += count;
        n -= count;
    }
    return 0;
}


}  // namespace

extern "C" int dat_write_int16_array(const uint16_t *first, int32_t count, FILE *stream)
{
    if (stream == nullptr || count < 0 || (count > 0 && first == nullptr))
        return ERR_INVALID_PARAM;
    return write_big_endian(first, static_cast<std::uint64_t>(count), stream, kIntensChunkBytes);
}

extern "C" int dat_write_stream(FILE *stream, const data_ident *ident, const data_header *header,
                                const intens_matrix *intens, const phase_matrix *phase)
{
    const intens_matrix *in = intens != nullptr && intens->data != nullptr ? intens : nullptr;
    const phase_matrix *ph = phase != nullptr && phase->data != nullptr ? phase : nullptr;
    if (stream == nullptr || (in == nullptr && ph == nullptr))
        return ERR_INVALID_PARAM;
    std::uint64_t intens_bytes = 0;
    std::uint64_t phase_bytes = 0;
    if ((in && !array_bytes(in, intens_bytes)) || (ph && !array_bytes(ph, phase_bytes)))
        return ERR_INVALID_PARAM;

    if (std::fseek(stream, 0, SEEK_END) != 0)
        return ERR_CANT_WRITE_FILE;

    const Format format = choose_format(header);
    unsigned char image[DAT_HEADER_SIZE_LONG] = {};
    if (header != nullptr)
        put_header_record(image, *header);
    put_be32(image + 0, format.magic);
    put_be16(image + 4, format.number);
    put_be32(image + 6, format.header_size);
    if (ident != nullptr) {
        put_be16(image + 10, static_cast<std::uint16_t>(ident->code));
        std::memcpy(image + 12, ident->text, sizeof ident->text);
        put_be16(image + 42, static_cast<std::uint16_t>(ident->num1));
        put_be16(image + 44, static_cast<std::uint16_t>(ident->num2));
        put_be16(image + 46, static_cast<std::uint16_t>(ident->num3));
    }
    if (in != nullptr) {
        put_be16(image + 48, static_cast<std::uint16_t>(in->x0));
        put_be16(image + 50, static_cast<std::uint16_t>(in->y0));
        put_be16(image + 52, static_cast<std::uint16_t>(in->width));
        put_be16(image + 54, static_cast<std::uint16_t>(in->height));
        put_be16(image + 56, static_cast<std::uint16_t>(in->nbuckets));
        put_be16(image + 58, in->range);
        put_be32(image + 60, static_cast<std::uint32_t>(intens_bytes));
    }
    if (ph != nullptr) {
        put_be16(image + 64, static_cast<std::uint16_t>(ph->x0));
        put_be16(image + 66, static_cast<std::uint16_t>(ph->y0));
        put_be16(image + 68, static_cast<std::uint16_t>(ph->width));
        put_be16(image + 70, static_cast<std::uint16_t>(ph->height));
        put_be32(image + 72, static_cast<std::uint32_t>(phase_bytes));
    }
    if (std::fwrite(image, 1, format.header_size, stream) != format.header_size)
        return ERR_CANT_WRITE_FILE;

    if (in != nullptr) {
        if (const int rc = write_big_endian(in->data, intens_bytes / 2, stream, kIntensChunkBytes); rc != 0)
            return rc;
    }
    if (ph != nullptr) {
        if (const int rc = write_big_endian(ph->data, phase_bytes / 4, stream, kPhaseChunkBytes); rc != 0)
            return rc;
    }
    return 0;
}

int vx::dat_write_file_placed(const char *path, platform::Placement placement, bool *target_existed,
                              const data_ident *ident, const data_header *header, const intens_matrix *intens,
                              const phase_matrix *phase)
{
    if (target_existed != nullptr)
        *target_existed = false;
    if (path == nullptr)
        return ERR_INVALID_PARAM;
    AtomicWriteOptions options;
    options.placement = placement;
    options.target_existed = target_existed;
    return write_file_atomically(path, options, [&](std::FILE *f) -> int {
        return dat_write_stream(f, ident, header, intens, phase);
    });
}

extern "C" int dat_write_file(const char *path, const data_ident *ident, const data_header *header,
                              const intens_matrix *intens, const phase_matrix *phase)
{
    return vx::dat_write_file_placed(path, vx::platform::Placement::replace, nullptr, ident, header, intens, phase);
}
