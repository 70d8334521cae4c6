// Reading the binary data file back.
//
// The file comes from outside (an instrument, another program, a damaged disk), so
// nothing it declares is taken on trust:
// - the magic number names the format; the format number and header size stored
//   after it must be that format's, else ERR_CORRUPT_DATA_FILE;
// - a negative width, height or number of buckets, or an array size field that is
//   not what the geometry makes it, is ERR_CORRUPT_DATA_FILE;
// - a file that ends before its header or its arrays do is ERR_PREMATURE_EOF. For a
//   regular file this is known from its size before anything is allocated, so a
//   small file that declares 4 GiB of phase costs nothing. A stream of unknown size
//   (a pipe) is read in pieces into a block that grows with what actually arrives.
// Bytes after the phase array are not part of the data set and are left unread.
//
// Text fields are carried as stored, except that a field without a terminating NUL
// gets one in its last byte: a record's texts are always NUL-terminated, so a caller
// that prints one never reads past the field.
//
// The arrays are read straight into the matrices' blocks and turned to the
// machine's order there; nothing else holds a copy.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "core/byte_order.hpp"
#include "core/c_boundary.hpp"
#include "core/errors.h"
#include "core/hook_block.hpp"
#include "datafiles/dat_file.h"
#include "datafiles/dat_layout.hpp"
#include "platform/file_handle.hpp"
#include "platform/files.hpp"

namespace dat = vx::dat;

namespace {

// A stream of unknown size is read in pieces of this size; its block grows by
// doubling, so it never holds more than twice what arrived.
constexpr std::size_t kPieceBytes = 1u << 20;

std::uint16_t be16(const unsigned char *image, std::size_t offset)
{
    return vx::load_be<std::uint16_t>(image + offset);
}

std::int16_t be16s(const unsigned char *image, std::size_t offset)
{
    return vx::load_be<std::int16_t>(image + offset);
}

std::uint32_t be32(const unsigned char *image, std::size_t offset)
{
    return vx::load_be<std::uint32_t>(image + offset);
}

void terminate_text(char *field, std::size_t size)
{
    if (std::memchr(field, '\0', size) == nullptr)
        field[size - 1] = '\0';
}

#define DAT_TEXT_I16(name, size)
#define DAT_TEXT_I32(name, size)
#define DAT_TEXT_F32(name, size)
#define DAT_TEXT_LE32(name, size)
#define DAT_TEXT_BYTES(name, size)
#define DAT_TEXT_TEXT(name, size) terminate_text(h.name, size);
#define DAT_TEXT_FIELD(kind, name, offset, size) DAT_TEXT_##kind(name, size)

void terminate_texts(data_header &h)
{
    DATA_HEADER_FIELDS(DAT_TEXT_FIELD)
}

// The number of bytes an array of the given geometry takes, or nothing for a
// geometry no writer can have produced (a negative dimension).
std::optional<std::uint64_t> array_bytes(std::int64_t a, std::int64_t b, std::int64_t c, std::uint64_t element)
{
    if (a < 0 || b < 0 || c < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(a * b) * static_cast<std::uint64_t>(c) * element;
}

class Reader {
public:
    Reader(std::FILE *f, data_ident &id, data_header &h, intens_matrix &intens, phase_matrix &phase)
        : f_(f), id_(id), h_(h), intens_(intens), phase_(phase), size_(vx::platform::regular_file_size(f))
    {
    }

    int read()
    {
        unsigned char image[DAT_HEADER_SIZE_LONG] = {};
        if (const int rc = read_header(image); rc != 0)
            return rc;
        decode_records(image);

        const std::uint32_t intens_bytes = be32(image, dat::kIntensBytes);
        const std::uint32_t phase_bytes = be32(image, dat::kPhaseBytes);
        if (array_bytes(intens_.nbuckets, intens_.width, intens_.height, 2) != intens_bytes ||
            array_bytes(1, phase_.width, phase_.height, 4) != phase_bytes)
            return ERR_CORRUPT_DATA_FILE;
        if (size_ && header_size_ + std::uint64_t{intens_bytes} + phase_bytes > *size_)
            return ERR_PREMATURE_EOF;

        if (const int rc = read_array(intens_bytes / 2, intens_.data, intens_.count); rc != 0)
            return rc;
        return read_array(phase_bytes / 4, phase_.data, phase_.count);
    }

private:
    // The whole header into image (zero beyond its size), its fixed fields checked.
    int read_header(unsigned char *image)
    {
        const std::size_t fixed = dat::kIdentCode;  // magic, format and header size
        const std::size_t got = std::fread(image, 1, fixed, f_);
        if (got < 4)
            return ended();
        const dat::Format *format = dat::format_of_magic(be32(image, dat::kMagic));
        if (format == nullptr)
            return ERR_NOT_A_DATA_FILE;
        if (got < fixed)
            return ended();
        if (be16(image, dat::kFormat) != format->number || be32(image, dat::kHeaderSize) != format->header_size)
            return ERR_CORRUPT_DATA_FILE;
        header_size_ = format->header_size;
        if (size_ && *size_ < header_size_)
            return ERR_PREMATURE_EOF;
        if (std::fread(image + fixed, 1, header_size_ - fixed, f_) != header_size_ - fixed)
            return ended();
        return 0;
    }

    void decode_records(const unsigned char *image)
    {
        id_.code = be16s(image, dat::kIdentCode);
        std::memcpy(id_.text, image + dat::kIdentText, sizeof id_.text);
        terminate_text(id_.text, sizeof id_.text);
        id_.num1 = be16s(image, dat::kIdentNum1);
        id_.num2 = be16s(image, dat::kIdentNum2);
        id_.num3 = be16s(image, dat::kIdentNum3);

        intens_.x0 = be16s(image, dat::kIntensX0);
        intens_.y0 = be16s(image, dat::kIntensY0);
        intens_.width = be16s(image, dat::kIntensWidth);
        intens_.height = be16s(image, dat::kIntensHeight);
        intens_.nbuckets = be16s(image, dat::kIntensBuckets);
        intens_.range = be16(image, dat::kIntensRange);

        phase_.x0 = be16s(image, dat::kPhaseX0);
        phase_.y0 = be16s(image, dat::kPhaseY0);
        phase_.width = be16s(image, dat::kPhaseWidth);
        phase_.height = be16s(image, dat::kPhaseHeight);

        // The record is turned in a copy of the image: the caller's record only
        // ever receives finished values.
        unsigned char record[DAT_HEADER_SIZE_LONG];
        std::memcpy(record, image, sizeof record);
        dat::turn_header_record(record);
        std::memcpy(&h_, record + DATA_HEADER_OFFSET, sizeof h_);
        terminate_texts(h_);
    }

    // n big-endian elements into a new block from the allocation hooks, turned to
    // the machine's order; data and count are set only when all of them arrived.
    template <typename T>
    int read_array(std::uint64_t n, T *&data, std::int32_t &count)
    {
        if (n == 0)
            return 0;
        const std::uint64_t total = n * sizeof(T);
        vx::HookBlock block;
        std::uint64_t have = 0;
        while (have < total) {
            // A regular file's size was checked: its whole array at once.
            const std::uint64_t capacity =
                size_ ? total : std::min(total, std::max<std::uint64_t>(have * 2, kPieceBytes));
            if (capacity > SIZE_MAX || !block.resize(static_cast<std::size_t>(capacity)))
                return ERR_NO_MEM;
            const auto want = static_cast<std::size_t>(capacity - have);
            const std::size_t got = std::fread(block.as<unsigned char>() + have, 1, want, f_);
            have += got;
            if (got < want)
                return ended();
        }
        vx::big_endian_in_place(block.as<T>(), static_cast<std::size_t>(n));
        data = static_cast<T *>(block.release());
        count = static_cast<std::int32_t>(n);
        return 0;
    }

    // A read that came up short: the end of the file, or a failure to read it.
    int ended() const { return std::ferror(f_) ? ERR_CANT_READ_FILE : ERR_PREMATURE_EOF; }

    std::FILE *f_;
    data_ident &id_;
    data_header &h_;
    intens_matrix &intens_;
    phase_matrix &phase_;
    std::optional<std::uint64_t> size_;
    std::uint32_t header_size_ = 0;
};

void clear(data_ident &id, data_header &h, intens_matrix &intens, phase_matrix &phase)
{
    std::memset(&id, 0, sizeof id);
    std::memset(&h, 0, sizeof h);
    intens_matrix_init(&intens);
    phase_matrix_init(&phase);
}

}  // namespace

extern "C" int dat_read_file(const char *path, data_ident *ident, data_header *header, intens_matrix *intens,
                             phase_matrix *phase)
{
    if (ident == nullptr || header == nullptr || intens == nullptr || phase == nullptr)
        return ERR_INVALID_PARAM;
    clear(*ident, *header, *intens, *phase);
    if (path == nullptr)
        return ERR_INVALID_PARAM;
    vx::platform::FileHandle f = vx::platform::open_file_handle(path, "rb");
    if (!f)
        return ERR_CANT_OPEN_FILE;
    const int rc = vx::guarded([&] { return Reader(f.get(), *ident, *header, *intens, *phase).read(); });
    if (rc != 0) {
        intens_matrix_free(intens);
        phase_matrix_free(phase);
        clear(*ident, *header, *intens, *phase);
    }
    return rc;
}
