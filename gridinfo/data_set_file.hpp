// A data set read from a file of either kind, told apart by its first bytes: the XYZ
// magic line, or one of the binary data file's magic numbers.
#ifndef VEXA_GRIDINFO_DATA_SET_FILE_HPP
#define VEXA_GRIDINFO_DATA_SET_FILE_HPP

#include <cstdint>

#include "datafiles/data_set.h"

namespace vx::gridinfo {

enum class FileKind { xyz, binary };

struct LoadedDataSet {
    FileKind kind = FileKind::xyz;
    std::uint16_t format = 0;       // binary: the header format, 1 to 3
    std::uint32_t header_size = 0;  // binary: 834 or 4096
    std::uint64_t file_size = 0;
    data_ident ident{};
    data_header header{};
    intens_matrix intens{};
    phase_matrix phase{};

    LoadedDataSet() = default;
    LoadedDataSet(const LoadedDataSet &) = delete;
    LoadedDataSet &operator=(const LoadedDataSet &) = delete;
    ~LoadedDataSet();

    // Bytes of a binary file beyond its header and arrays (0 for XYZ text).
    std::uint64_t trailing_bytes() const;
};

// Reads path with the reader its first bytes call for (the XYZ reader prints its
// diagnostics through the print hook). Returns 0, ERR_CANT_OPEN_FILE,
// ERR_NOT_A_DATA_FILE when the file is of neither kind, or the reader's code.
int load_data_set(const char *path, LoadedDataSet &ds);

}  // namespace vx::gridinfo

#endif
