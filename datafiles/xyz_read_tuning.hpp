// The XYZ reader's buffer sizes and its share of work for the second thread
// (internal, C++ only).
//
// The shipped reader reads 256 KiB at a time into a buffer that holds at most
// 4 MiB of unread text (the longest a point line with all its white space may
// be), and while at least two shares of text remain it reads in rounds of two
// 1 MiB shares, one per thread. Inputs that small tests and fuzzers use would
// never reach a refill or a second share, so those builds set small values here;
// nothing in the library changes them.
#ifndef VEXA_DATAFILES_XYZ_READ_TUNING_HPP
#define VEXA_DATAFILES_XYZ_READ_TUNING_HPP

#include <cstddef>

namespace vx {

struct XyzReadTuning {
    std::size_t buffer_bytes = 4u << 20;  // unread text held at most; at least 1 KiB is used
    std::size_t share_bytes = 1u << 20;   // text per thread and round; 0: one thread only
    std::size_t read_bytes = 256u << 10;  // one read; at least 1 KiB is used
    // The newest vector instructions the reader may use where the processor has
    // them: none beyond what every build targets, supplemental SSE3, or AVX2 with
    // the bit manipulation instructions.
    enum class Vectors { base, ssse3, avx2 } vectors = Vectors::avx2;
};

XyzReadTuning xyz_read_tuning() noexcept;
// Call before reading, from the thread that reads.
void set_xyz_read_tuning(const XyzReadTuning &tuning) noexcept;

}  // namespace vx

#endif
