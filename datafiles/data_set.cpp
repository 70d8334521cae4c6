// Matrix records of the data set.
#include "datafiles/data_set.h"

#include <cstddef>
#include <cstring>

#include "core/errors.h"
#include "datafiles/element_block.hpp"

// The record must be the file's header from offset 76, byte for byte.
#define CHECK_HEADER_OFFSET(kind, name, offset, size) \
    static_assert(offsetof(data_header, name) == (offset) - DATA_HEADER_OFFSET, #name);
// One static_assert per field: an offset in the list that differs from where the packed struct
// puts the field stops the build, with the field's name as the message.
DATA_HEADER_FIELDS(CHECK_HEADER_OFFSET)
static_assert(sizeof(data_header) == 4096 - DATA_HEADER_OFFSET);

namespace {

// Only negative sizes are refused; a zero width or height passes, gives an element count of 0, and
// so makes the resize release the block.
bool negative(const data_rect &r)
{
    return r.width < 0 || r.height < 0;
}

}  // namespace

extern "C" int32_t data_phase_counts(int16_t phase_res)
{
    switch (phase_res) {
    case 1:
        return 32768;
    case 2:
        return 131072;
    default:
        return 4096;
    }
}

extern "C" void phase_matrix_init(phase_matrix *m)
{
    if (m == nullptr)
        return;
    std::memset(m, 0, sizeof *m);
}

extern "C" int phase_matrix_alloc(phase_matrix *m)
{
    if (m == nullptr)
        return ERR_INVALID_PARAM;
    // A negative dimension would otherwise ask for a block of a wrapped size.
    if (m->width <= 0 || m->height <= 0)
        return ERR_PARAM_OUT_OF_RANGE;
    // Taken in 64 bits, two int16 dimensions give at most 32767 * 32767 = 1073676289, which fits
    // the int32 count, so no fits_element_count check is needed here.
    return vx::alloc_elements_into(m->data, m->count, std::int64_t{m->width} * m->height, false);
}

extern "C" int phase_matrix_resize(phase_matrix *m, const data_rect *r, int keep)
{
    if (m == nullptr || r == nullptr)
        return ERR_INVALID_PARAM;
    if (negative(*r))
        return ERR_PARAM_OUT_OF_RANGE;
    return vx::resize_matrix(*m, *r, std::int64_t{r->width} * r->height, keep != 0);
}

extern "C" void phase_matrix_free(phase_matrix *m)
{
    if (m == nullptr)
        return;
    vx::release_matrix(*m);
}

extern "C" void phase_matrix_rows(phase_matrix *m, const data_rect *r, int32_t **rows)
{
    if (m == nullptr || rows == nullptr)
        return;
    const data_rect whole = {m->x0, m->y0, m->width, m->height};
    const data_rect &rect = r ? *r : whole;
    // A rectangle with no rows writes nothing into rows.
    if (rect.height <= 0)
        return;
    // Relative to the origin. For example, origin (10, 20), width 100 and a rectangle at (12, 23)
    // give (23 - 20) * 100 + 2 = 302; the rows then step by the matrix's width, not the
    // rectangle's.
    const std::ptrdiff_t first =
        std::ptrdiff_t{rect.y - m->y0} * m->width + (rect.x - m->x0);
    rows[0] = m->data + first;
    for (int i = 1; i < rect.height; ++i)
        rows[i] = rows[i - 1] + m->width;
}

extern "C" void intens_matrix_init(intens_matrix *m)
{
    if (m == nullptr)
        return;
    std::memset(m, 0, sizeof *m);
}

extern "C" int intens_matrix_alloc(intens_matrix *m)
{
    if (m == nullptr)
        return ERR_INVALID_PARAM;
    if (m->nbuckets <= 0 || m->width <= 0 || m->height <= 0)
        return ERR_PARAM_OUT_OF_RANGE;
    // Three int16 factors can pass int32: 2 buckets of 32767 x 32767 make 2147352578, which is
    // above INT32_MAX, so the count is checked before allocating.
    const std::int64_t n = std::int64_t{m->nbuckets} * m->width * m->height;
    if (!vx::fits_element_count(n))
        return ERR_PARAM_OUT_OF_RANGE;
    const int rc = vx::alloc_elements_into(m->data, m->count, n, false);
    if (rc != 0) {
        // Zeroing the geometry keeps the record from describing elements it has no block for.
        m->nbuckets = 0;
        m->width = 0;
        m->height = 0;
    }
    return rc;
}

extern "C" int intens_matrix_resize(intens_matrix *m, const data_rect *r, int nbuckets, int keep)
{
    if (m == nullptr || r == nullptr)
        return ERR_INVALID_PARAM;
    // nbuckets is kept in an int16 field, hence the INT16_MAX bound.
    if (negative(*r) || nbuckets < 0 || nbuckets > INT16_MAX)
        return ERR_PARAM_OUT_OF_RANGE;
    const std::int64_t n = std::int64_t{nbuckets} * r->width * r->height;
    const int rc = vx::resize_matrix(*m, *r, n, keep != 0);
    // nbuckets changes only when a block was made; an empty rectangle or zero nbuckets releases
    // the block and keeps the old nbuckets, as resize_matrix keeps the old geometry.
    if (rc == 0 && n != 0)
        m->nbuckets = static_cast<int16_t>(nbuckets);
    return rc;
}

extern "C" void intens_matrix_free(intens_matrix *m)
{
    if (m == nullptr)
        return;
    vx::release_matrix(*m);
    // release_matrix clears count, width and height; nbuckets exists only in the intensity record
    // and is cleared here.
    m->nbuckets = 0;
}
