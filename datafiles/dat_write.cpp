// Writing the binary data file.
//
// The header is built as one image and written in a single write; the arrays go out
// through conversion buffers in chunks, so the caller's data is never byte-swapped in
// place and memory stays bounded (the phase array is written in 1 MiB chunks rather
// than through a second full-size copy, swapped on a second thread while the chunk
// before is written).
//
// The file is written beside its target and put in place only when complete
// (core/atomic_write.hpp), so a failure never leaves a cut file behind.
//
// Geometry is checked before anything is written: a present matrix with a negative
// dimension, with fewer elements in its block than its geometry names, or with an
// array larger than its 32-bit size field can describe is ERR_INVALID_PARAM.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/atomic_write.hpp"
#include "core/byte_order.hpp"
#include "core/errors.h"
#include "core/hook_block.hpp"
#include "core/work_pair.hpp"
#include "datafiles/dat_file.h"
#include "datafiles/dat_layout.hpp"
#include "datafiles/dat_write.hpp"
#include "datafiles/xyz_file.h"
#include "platform/files.hpp"

namespace dat = vx::dat;

namespace {

constexpr std::size_t kIntensChunkBytes = 65536;
constexpr std::size_t kPhaseChunkBytes = 1u << 20;
// While the text is read: smaller chunks, so that the reading thread's share of
// the writing comes evenly between its rounds.
constexpr std::size_t kStreamChunkBytes = 256u << 10;

void put_be16(unsigned char *p, std::uint16_t v)
{
    vx::store_be<std::uint16_t>(p, v);
}

void put_be32(unsigned char *p, std::uint32_t v)
{
    vx::store_be<std::uint32_t>(p, v);
}

void put_header_record(unsigned char *image, const data_header &h)
{
    std::memcpy(image + DATA_HEADER_OFFSET, &h, sizeof h);
    dat::turn_header_record(image);
}

const dat::Format &choose_format(const data_header *h)
{
    const dat::Format &short1 = *dat::format_of_magic(DAT_MAGIC_FORMAT1);
    if (h == nullptr)
        return short1;
    const auto *bytes = reinterpret_cast<const unsigned char *>(h);
    for (std::size_t i = dat::kExtensionStart - DATA_HEADER_OFFSET; i < sizeof *h; ++i)
        if (bytes[i] != 0)
            return *dat::format_of_magic(DAT_MAGIC_FORMAT3);
    return h->phase_res >= 2 ? *dat::format_of_magic(DAT_MAGIC_FORMAT2) : short1;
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
        if constexpr (sizeof(T) == 2) {
            for (std::size_t i = 0; i < count; ++i)
                put_be16(buffer + 2 * i, static_cast<std::uint16_t>(first[i]));
        } else {
            vx::store_be_array(buffer, reinterpret_cast<const std::uint32_t *>(first), count);
        }
        if (std::fwrite(buffer, sizeof(T), count, stream) != count)
            return ERR_CANT_WRITE_FILE;
        first += count;
        n -= count;
    }
    return 0;
}

// The phase array: each chunk is swapped on a helper thread into one of two
// buffers while the other buffer, swapped in the round before, is written here,
// so that the swap takes no time of its own.
int write_phase_array(const std::int32_t *first, std::uint64_t n, std::FILE *stream)
{
    constexpr std::size_t kPerChunk = kPhaseChunkBytes / 4;
    if (n <= kPerChunk)
        return write_big_endian(first, n, stream, kPhaseChunkBytes);
    const vx::HookPtr<unsigned char> block = vx::hook_alloc<unsigned char>(2 * kPhaseChunkBytes);
    if (!block)
        return ERR_NO_MEM;
    const auto *values = reinterpret_cast<const std::uint32_t *>(first);
    unsigned char *buffers[2] = {block.get(), block.get() + kPhaseChunkBytes};
    std::size_t counts[2] = {kPerChunk, 0};
    vx::store_be_array(buffers[0], values, kPerChunk);
    std::uint64_t swapped = kPerChunk;
    vx::PairHelper helper;
    int rc = 0;
    for (int k = 0; counts[k] > 0 && rc == 0; k ^= 1) {
        const std::size_t next = n - swapped < kPerChunk ? static_cast<std::size_t>(n - swapped) : kPerChunk;
        helper.run(
            [&] {
                if (std::fwrite(buffers[k], 4, counts[k], stream) != counts[k])
                    rc = ERR_CANT_WRITE_FILE;
                // The file is forced to the disk when complete: its writing starts
                // now, while the rest is swapped and written.
                vx::platform::start_writeback(stream);
            },
            [&] { vx::store_be_array(buffers[k ^ 1], values + swapped, next); });
        counts[k ^ 1] = next;
        swapped += next;
    }
    return rc;
}

}  // namespace

extern "C" int dat_write_int16_array(const uint16_t *first, int32_t count, FILE *stream)
{
    if (stream == nullptr || count < 0 || (count > 0 && first == nullptr))
        return ERR_INVALID_PARAM;
    return write_big_endian(first, static_cast<std::uint64_t>(count), stream, kIntensChunkBytes);
}

namespace {

// What a data set's file holds before its arrays, and the arrays' sizes.
struct FileFront {
    unsigned char image[DAT_HEADER_SIZE_LONG] = {};
    std::size_t size = 0;  // of the header in the file
    const intens_matrix *intens = nullptr;  // null: no intensity array
    const phase_matrix *phase = nullptr;    // null: no phase array
    std::uint64_t intens_bytes = 0, phase_bytes = 0;
};

// The header image of a data set, or ERR_INVALID_PARAM (see dat_write_stream).
int make_front(const data_ident *ident, const data_header *header, const intens_matrix *intens,
               const phase_matrix *phase, FileFront &front)
{
    const intens_matrix *in = intens != nullptr && intens->data != nullptr ? intens : nullptr;
    const phase_matrix *ph = phase != nullptr && phase->data != nullptr ? phase : nullptr;
    if (in == nullptr && ph == nullptr)
        return ERR_INVALID_PARAM;
    if ((in && !array_bytes(in, front.intens_bytes)) || (ph && !array_bytes(ph, front.phase_bytes)))
        return ERR_INVALID_PARAM;
    front.intens = in;
    front.phase = ph;

    const dat::Format &format = choose_format(header);
    unsigned char *image = front.image;
    if (header != nullptr)
        put_header_record(image, *header);
    put_be32(image + dat::kMagic, format.magic);
    put_be16(image + dat::kFormat, format.number);
    put_be32(image + dat::kHeaderSize, format.header_size);
    if (ident != nullptr) {
        put_be16(image + dat::kIdentCode, static_cast<std::uint16_t>(ident->code));
        std::memcpy(image + dat::kIdentText, ident->text, sizeof ident->text);
        put_be16(image + dat::kIdentNum1, static_cast<std::uint16_t>(ident->num1));
        put_be16(image + dat::kIdentNum2, static_cast<std::uint16_t>(ident->num2));
        put_be16(image + dat::kIdentNum3, static_cast<std::uint16_t>(ident->num3));
    }
    if (in != nullptr) {
        put_be16(image + dat::kIntensX0, static_cast<std::uint16_t>(in->x0));
        put_be16(image + dat::kIntensY0, static_cast<std::uint16_t>(in->y0));
        put_be16(image + dat::kIntensWidth, static_cast<std::uint16_t>(in->width));
        put_be16(image + dat::kIntensHeight, static_cast<std::uint16_t>(in->height));
        put_be16(image + dat::kIntensBuckets, static_cast<std::uint16_t>(in->nbuckets));
        put_be16(image + dat::kIntensRange, in->range);
        put_be32(image + dat::kIntensBytes, static_cast<std::uint32_t>(front.intens_bytes));
    }
    if (ph != nullptr) {
        put_be16(image + dat::kPhaseX0, static_cast<std::uint16_t>(ph->x0));
        put_be16(image + dat::kPhaseY0, static_cast<std::uint16_t>(ph->y0));
        put_be16(image + dat::kPhaseWidth, static_cast<std::uint16_t>(ph->width));
        put_be16(image + dat::kPhaseHeight, static_cast<std::uint16_t>(ph->height));
        put_be32(image + dat::kPhaseBytes, static_cast<std::uint32_t>(front.phase_bytes));
    }
    front.size = format.header_size;
    return 0;
}

}  // namespace

extern "C" int dat_write_stream(FILE *stream, const data_ident *ident, const data_header *header,
                                const intens_matrix *intens, const phase_matrix *phase)
{
    if (stream == nullptr)
        return ERR_INVALID_PARAM;
    FileFront front;
    if (const int rc = make_front(ident, header, intens, phase, front); rc != 0)
        return rc;

    if (std::fseek(stream, 0, SEEK_END) != 0)
        return ERR_CANT_WRITE_FILE;
    if (std::fwrite(front.image, 1, front.size, stream) != front.size)
        return ERR_CANT_WRITE_FILE;

    if (front.intens != nullptr) {
        if (const int rc = write_big_endian(front.intens->data, front.intens_bytes / 2, stream, kIntensChunkBytes);
            rc != 0)
            return rc;
    }
    if (front.phase != nullptr) {
        if (const int rc = write_phase_array(front.phase->data, front.phase_bytes / 4, stream); rc != 0)
            return rc;
    }
    return 0;
}

// Streaming: the header as soon as the records are read, then the phase array a
// chunk at a time as the reader sets it; what a later line changed is written
// again at the end.
vx::DatPhaseStream::DatPhaseStream(std::FILE *stream) : stream_(stream) {}

vx::DatPhaseStream::~DatPhaseStream() = default;

void vx::DatPhaseStream::started(const data_ident &ident, const data_header &header, const intens_matrix &intens,
                                 const phase_matrix &phase)
{
    // Only a phase array can follow the header at once; anything else is written
    // whole at the end.
    FileFront front;
    if (error_ != 0 || intens.data != nullptr || make_front(&ident, &header, &intens, &phase, front) != 0 ||
        front.phase == nullptr || std::fseek(stream_, 0, SEEK_END) != 0 || std::ftell(stream_) != 0)
        return;
    buffer_ = hook_alloc<unsigned char>(kStreamChunkBytes);
    header_ = hook_alloc<unsigned char>(front.size);
    if (!buffer_ || !header_)
        return;
    if (std::fwrite(front.image, 1, front.size, stream_) != front.size) {
        error_ = ERR_CANT_WRITE_FILE;
        return;
    }
    std::memcpy(header_.get(), front.image, front.size);
    header_size_ = front.size;
    phase_ = &phase;
    written_ = 0;
    rewrite_from_ = INT64_MAX;
}

void vx::DatPhaseStream::filled(std::int64_t n)
{
    constexpr std::int64_t kPerChunk = kStreamChunkBytes / 4;
    while (phase_ != nullptr && error_ == 0 && n - written_ >= kPerChunk) {
        vx::store_be_array(buffer_.get(), reinterpret_cast<const std::uint32_t *>(phase_->data + written_), kPerChunk);
        if (std::fwrite(buffer_.get(), 4, kPerChunk, stream_) != static_cast<std::size_t>(kPerChunk))
            error_ = ERR_CANT_WRITE_FILE;
        vx::platform::start_writeback(stream_);
        written_ += kPerChunk;
    }
}

void vx::DatPhaseStream::changed(std::int64_t first)
{
    if (first < written_)
        rewrite_from_ = std::min(rewrite_from_, first);
}

int vx::DatPhaseStream::finish(const data_ident *ident, const data_header *header, const intens_matrix *intens,
                               const phase_matrix *phase)
{
    if (error_ != 0)
        return error_;
    if (phase_ == nullptr)
        return dat_write_stream(stream_, ident, header, intens, phase);
    // The records must be those the stream began with.
    FileFront front;
    if (phase != phase_ || (intens != nullptr && intens->data != nullptr) ||
        make_front(ident, header, intens, phase, front) != 0 || front.size != header_size_)
        return ERR_INVALID_PARAM;
    buffer_.reset();
    const auto n = static_cast<std::int64_t>(front.phase_bytes / 4);
    if (rewrite_from_ < written_ || written_ > n) {
        // Seldom: a line set again an element already written. The array is
        // written again from its start, which needs no offset beyond the header.
        if (std::fseek(stream_, static_cast<long>(header_size_), SEEK_SET) != 0)
            return ERR_CANT_WRITE_FILE;
        written_ = 0;
    }
    if (const int rc = write_phase_array(phase->data + written_, static_cast<std::uint64_t>(n - written_), stream_);
        rc != 0)
        return rc;
    // The header again where the records changed since it was written.
    if (std::memcmp(front.image, header_.get(), front.size) != 0 &&
        (std::fseek(stream_, 0, SEEK_SET) != 0 || std::fwrite(front.image, 1, front.size, stream_) != front.size))
        return ERR_CANT_WRITE_FILE;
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

int vx::convert_xyz_file(const char *input, const char *output, const AtomicWriteOptions &options, data_ident *ident,
                         data_header *header, intens_matrix *intens, phase_matrix *phase, int &read_rc)
{
    bool read = false;
    read_rc = 0;
    const int rc = write_file_atomically(output, options, [&](std::FILE *out) {
        DatPhaseStream stream(out);
        read = true;
        if ((read_rc = xyz_read_file_with_progress(input, ident, header, intens, phase, &stream)) != 0)
            return read_rc;
        return stream.finish(ident, header, intens, phase);
    });
    if (!read)
        read_rc = xyz_read_file(input, ident, header, intens, phase);
    return rc;
}
