// Telling the two kinds of data file apart and reading either.
#include "gridinfo/data_set_file.hpp"

#include <cstring>

#include "core/byte_order.hpp"
#include "core/errors.h"
#include "datafiles/dat_file.h"
#include "datafiles/dat_layout.hpp"
#include "datafiles/xyz_file.h"
#include "platform/file_handle.hpp"

vx::gridinfo::LoadedDataSet::~LoadedDataSet()
{
    intens_matrix_free(&intens);
    phase_matrix_free(&phase);
}

// The header is followed by 2 bytes per intensity point and 4 per phase point: a header of 834
// with 10 of each uses 894 bytes, so a 900-byte file has 6 trailing.
std::uint64_t vx::gridinfo::LoadedDataSet::trailing_bytes() const
{
    if (kind != FileKind::binary)
        return 0;
    const std::uint64_t used = header_size + std::uint64_t{2} * static_cast<std::uint32_t>(intens.count) +
                               std::uint64_t{4} * static_cast<std::uint32_t>(phase.count);
    return file_size > used ? file_size - used : 0;
}

int vx::gridinfo::load_data_set(const char *path, LoadedDataSet &ds)
{
    // The XYZ magic line without its line end, which may be LF or CR LF.
    static constexpr char kXyzMagic[] = XYZ_MAGIC_LINE;
    // Minus 2 leaves out the terminator and the macro's last character, so only the text before
    // the line end is compared.
    constexpr std::size_t kXyzMagicLength = sizeof kXyzMagic - 2;
    unsigned char head[kXyzMagicLength] = {};
    std::size_t got = 0;
    {
        platform::FileHandle f = platform::open_file_handle(path, "rb");
        if (!f)
            return ERR_CANT_OPEN_FILE;
        got = std::fread(head, 1, sizeof head, f.get());
        // A size that can't be had is stored as 0, so trailing_bytes then reports none.
        ds.file_size = platform::regular_file_size(f.get()).value_or(0);
    }
    // A file shorter than the magic text falls through to the binary check.
    if (got == sizeof head && std::memcmp(head, kXyzMagic, kXyzMagicLength) == 0) {
        ds.kind = FileKind::xyz;
        return xyz_read_file(path, &ds.ident, &ds.header, &ds.intens, &ds.phase);
    }
    // The first four bytes, read big-endian, name the binary format; a file of under four bytes
    // has none.
    const dat::Format *format = got >= 4 ? dat::format_of_magic(load_be<std::uint32_t>(head)) : nullptr;
    if (format == nullptr)
        return ERR_NOT_A_DATA_FILE;
    ds.kind = FileKind::binary;
    ds.format = format->number;
    ds.header_size = format->header_size;
    return dat_read_file(path, &ds.ident, &ds.header, &ds.intens, &ds.phase);
}
