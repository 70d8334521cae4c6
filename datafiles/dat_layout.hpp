// The binary data file's fixed header layout, shared by its writer and its reader
// (internal, C++ only).
//
// Offsets are those of the file; the header record (data_header) is stored as it
// lies in memory from DATA_HEADER_OFFSET on, its numeric fields turned between the
// machine's order and the file's (big-endian, hdr_798 alone little-endian). The
// turn is its own inverse, so one function serves both directions.
#ifndef VEXA_DATAFILES_DAT_LAYOUT_HPP
#define VEXA_DATAFILES_DAT_LAYOUT_HPP

#include <cstddef>
#include <cstdint>

#include "datafiles/data_set.h"

namespace vx::dat {

// Identification, geometry and array sizes: everything before the header record.
enum Offset : std::size_t {
    kMagic = 0,
    kFormat = 4,
    kHeaderSize = 6,
    kIdentCode = 10,
    kIdentText = 12,
    kIdentNum1 = 42,
    kIdentNum2 = 44,
    kIdentNum3 = 46,
    kIntensX0 = 48,
    kIntensY0 = 50,
    kIntensWidth = 52,
    kIntensHeight = 54,
    kIntensBuckets = 56,
    kIntensRange = 58,
    kIntensBytes = 60,
    kPhaseX0 = 64,
    kPhaseY0 = 66,
    kPhaseWidth = 68,
    kPhaseHeight = 70,
    kPhaseBytes = 72,
};

// The first byte that only the long header (format 3) stores.
constexpr std::size_t kExtensionStart = 838;

struct Format {
    std::uint32_t magic;
    std::uint16_t number;
    std::uint32_t header_size;
};

// The three header formats, by number (1, 2, 3); nullptr for any other magic.
const Format *format_of_magic(std::uint32_t magic) noexcept;

// Turns the header record's numeric fields in image (a whole header image, the
// record at DATA_HEADER_OFFSET) between the machine's order and the file's.
void turn_header_record(unsigned char *image) noexcept;

}  // namespace vx::dat

#endif
