// The XYZ reader's buffer size and split threshold (internal, C++ only).
//
// The shipped reader streams through a 4 MiB buffer and splits a buffer's point
// lines between two threads only when they fill at least 256 KiB. Inputs that small
// tests and fuzzers use would never reach a refill or the split, so those builds set
// small values here; nothing in the library changes them.
#ifndef VEXA_DATAFILES_XYZ_READ_TUNING_HPP
#define VEXA_DATAFILES_XYZ_READ_TUNING_HPP

#include <cstddef>

namespace vx {

struct XyzReadTuning {
    std::size_t buffer_bytes = 4u << 20;    // read buffer; at least 1 KiB is used
    std::size_t split_min_bytes = 256u << 10;  // smaller runs of lines stay on one thread
};

XyzReadTuning xyz_read_tuning() noexcept;
// Call before reading, from the thread that reads.
void set_xyz_read_tuning(const XyzReadTuning &tuning) noexcept;

}  // namespace vx

#endif
