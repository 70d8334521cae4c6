// The one resize rule of the library's element blocks (matrices, vectors, frame
// sets): internal, C++ only.
#ifndef VEXA_DATAFILES_ELEMENT_BLOCK_H
#define VEXA_DATAFILES_ELEMENT_BLOCK_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/errors.h"
#include "core/memory.h"
#include "datafiles/data_set.h"

namespace vx {

// Element counts live in signed 32-bit fields; a geometry whose product does not fit
// is refused rather than wrapped.
inline bool fits_element_count(std::int64_t n)
{
    return n >= 0 && n <= std::numeric_limits<std::int32_t>::max();
}

// Obtains a block of n elements through the allocation hooks; NULL on failure or
// when n * sizeof(T) does not fit a size_t.
template <typename T>
T *allocate_elements(std::int64_t n)
{
    if (n <= 0 || static_cast<std::uint64_t>(n) > SIZE_MAX / sizeof(T))
        return nullptr;
    return static_cast<T *>(u_mem_alloc(static_cast<std::size_t>(n) * sizeof(T)));
}

// Gives `data` a new block of n elements (the old reference is dropped, not
// released: the record's alloc operations start from an initialised record), with
// every byte zero when zeroed is set. ERR_NO_MEM leaves no block and count 0.
// n must be positive and a valid element count.
template <typename T>
int alloc_elements_into(T *&data, std::int32_t &count, std::int64_t n, bool zeroed)
{
    data = allocate_elements<T>(n);
    if (data == nullptr) {
        count = 0;
        return ERR_NO_MEM;
    }
    if (zeroed)
        std::memset(static_cast<void *>(data), 0, static_cast<std::size_t>(n) * sizeof(T));
    count = static_cast<std::int32_t>(n);
    return 0;
}

// Makes `data` hold room for n elements:
// - n == 0 releases the block (count 0);
// - n larger than count, or smaller while keep is off, replaces the block (old
//   contents are not kept; ERR_NO_MEM leaves no block and count 0);
// - otherwise (equal, or smaller with keep on) the block and its count stay.
// n must be a valid element count (fits_element_count).
template <typename T>
int resize_elements(T *&data, std::int32_t &count, std::int64_t n, bool keep)
{
    if (data == nullptr)
        count = 0;
    if (n == 0) {
        u_mem_free(data);
        data = nullptr;
        count = 0;
        return 0;
    }
    if (n > count || (n < count && !keep)) {
        u_mem_free(data);
        count = 0;
        data = allocate_elements<T>(n);
        if (data == nullptr)
            return ERR_NO_MEM;
        count = static_cast<std::int32_t>(n);
    }
    return 0;
}

// A matrix record (data, count, x0, y0, width, height) takes the rectangle's geometry
// with a block of n elements by the resize rule above. An empty n releases the block
// and leaves the geometry as it was; a count that does not fit is refused.
template <typename M>
int resize_matrix(M &m, const data_rect &r, std::int64_t n, bool keep)
{
    if (!fits_element_count(n))
        return ERR_PARAM_OUT_OF_RANGE;
    const int rc = resize_elements(m.data, m.count, n, keep);
    if (rc != 0 || n == 0)
        return rc;
    m.x0 = r.x;
    m.y0 = r.y;
    m.width = r.width;
    m.height = r.height;
    return 0;
}

// Releases a matrix record's block; count, width and height become 0, the origin stays.
template <typename M>
void release_matrix(M &m)
{
    u_mem_free(m.data);
    m.data = nullptr;
    m.count = 0;
    m.width = 0;
    m.height = 0;
}

}  // namespace vx

#endif
