// Vectors, matrices, owned-block arrays, frame sets and typed blocks.
#include "datafiles/containers.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/errors.h"
#include "core/memory.h"
#include "datafiles/element_block.hpp"

namespace {

// ---- vectors: one implementation for every element type ----

template <typename V>
void vector_init(V *v)
{
    if (v == nullptr)
        return;
    // Zeroes every field without releasing data, so it belongs before first use or after free;
    // capacity, count and data all start at zero.
    std::memset(v, 0, sizeof *v);
}

template <typename V>
int vector_alloc(V *v)
{
    if (v == nullptr)
        return ERR_INVALID_PARAM;
    // A count of zero or below is refused before anything is touched, so the record keeps whatever
    // it held.
    if (v->count <= 0)
        return ERR_PARAM_OUT_OF_RANGE;
    const int rc = vx::alloc_elements_into(v->data, v->capacity, v->count, false);
    // count is copied from the capacity the allocation left, so the two fields agree whether or
    // not the allocation succeeded.
    v->count = v->capacity;
    return rc;
}

template <typename V>
int vector_resize(V *v, std::int32_t n, int keep)
{
    if (v == nullptr)
        return ERR_INVALID_PARAM;
    // A negative size is refused before the block is touched; zero is allowed and releases the
    // block under the shared resize rule.
    if (n < 0)
        return ERR_PARAM_OUT_OF_RANGE;
    // On failure the count stays as it was; only the block and capacity go.
    const int rc = vx::resize_elements(v->data, v->capacity, n, keep != 0);
    if (rc != 0)
        return rc;
    // When a shrink keeps the block, count can end below capacity: only count tells how many
    // elements are in use.
    v->count = n;
    return 0;
}

template <typename V>
void vector_free(V *v)
{
    if (v == nullptr)
        return;
    // Both fields are zeroed along with the pointer, so a freed vector looks the same as a freshly
    // initialised one.
    u_mem_free(v->data);
    v->data = nullptr;
    v->capacity = 0;
    v->count = 0;
}

// ---- matrices ----

// Elements a matrix of this geometry holds; the 8-bit matrix pads its rows.
template <typename M>
std::int64_t matrix_elements(const M &, std::int64_t width, std::int64_t height)
{
    // Every matrix type except u8_matrix stores its elements without padding, so the count is the
    // plain product.
    return width * height;
}

// As a non-template function it wins overload resolution over the template for u8_matrix. Rows are
// padded to a multiple of 4: width 5 and height 3 give 8 * 3 = 24 elements.
std::int64_t matrix_elements(const u8_matrix &, std::int64_t width, std::int64_t height)
{
    return ((width + 3) / 4 * 4) * height;
}

template <typename M>
void matrix_init(M *m)
{
    if (m == nullptr)
        return;
    std::memset(m, 0, sizeof *m);
}

template <typename M>
int matrix_alloc(M *m, bool zeroed)
{
    if (m == nullptr)
        return ERR_INVALID_PARAM;
    // Both dimensions must be positive; an empty geometry is refused rather than given an empty
    // block.
    if (m->width <= 0 || m->height <= 0)
        return ERR_PARAM_OUT_OF_RANGE;
    // Computed in 64 bits and checked before allocating, so a geometry whose element count does
    // not fit 32 bits is refused without changing the record.
    const std::int64_t n = matrix_elements(*m, m->width, m->height);
    if (!vx::fits_element_count(n))
        return ERR_PARAM_OUT_OF_RANGE;
    // Matrices have no separate capacity: count receives the size of the new block.
    return vx::alloc_elements_into(m->data, m->count, n, zeroed);
}

template <typename M>
int matrix_resize(M *m, const data_rect *r, int keep)
{
    if (m == nullptr)
        return ERR_INVALID_PARAM;
    // A missing rectangle is reported as out of range, not as an invalid parameter.
    if (r == nullptr || r->width < 0 || r->height < 0)
        return ERR_PARAM_OUT_OF_RANGE;
    // The element count comes from the rectangle, padded for u8_matrix, so the same resize rule
    // serves every matrix type.
    return vx::resize_matrix(*m, *r, matrix_elements(*m, r->width, r->height), keep != 0);
}

template <typename M>
void matrix_free(M *m)
{
    if (m == nullptr)
        return;
    vx::release_matrix(*m);
}

}  // namespace

// One set of extern "C" functions per vector type; _clear and _free do the same thing.
#define VX_DEFINE_VECTOR(name)                                                          \
    extern "C" void name##_init(name *v) { vector_init(v); }                           \
    extern "C" int name##_alloc(name *v) { return vector_alloc(v); }                   \
    extern "C" int name##_resize(name *v, int32_t n, int keep)                         \
    {                                                                                   \
        return vector_resize(v, n, keep);                                               \
    }                                                                                   \
    extern "C" void name##_free(name *v) { vector_free(v); }                           \
    extern "C" void name##_clear(name *v) { vector_free(v); }

VX_DEFINE_VECTOR(point3f_vector)
VX_DEFINE_VECTOR(point3i_vector)
VX_DEFINE_VECTOR(coord_pair_list)
VX_DEFINE_VECTOR(point2i_vector)
VX_DEFINE_VECTOR(record12_vector)
VX_DEFINE_VECTOR(f32_vector)
VX_DEFINE_VECTOR(f64_vector)
VX_DEFINE_VECTOR(u8_vector)
VX_DEFINE_VECTOR(i16_vector)
VX_DEFINE_VECTOR(i32_vector)

#define VX_DEFINE_MATRIX(name)                                                          \
    extern "C" void name##_init(name *m) { matrix_init(m); }                           \
    extern "C" int name##_alloc(name *m) { return matrix_alloc(m, false); }            \
    extern "C" int name##_resize(name *m, const data_rect *r, int keep)                \
    {                                                                                   \
        return matrix_resize(m, r, keep);                                               \
    }                                                                                   \
    extern "C" void name##_free(name *m) { matrix_free(m); }                           \
    extern "C" void name##_clear(name *m) { matrix_free(m); }

VX_DEFINE_MATRIX(u8_matrix)
VX_DEFINE_MATRIX(i16_matrix)
VX_DEFINE_MATRIX(i32_matrix)
VX_DEFINE_MATRIX(i64_matrix)

extern "C" int32_t u8_matrix_row_bytes(int16_t width)
{
    // Rounds up to the next multiple of 4: width 5 gives 8, width 8 gives 8. A width of zero or
    // below gives 0.
    return width <= 0 ? 0 : (static_cast<int32_t>(width) + 3) / 4 * 4;
}

extern "C" int i32_matrix_alloc_zeroed(i32_matrix *m)
{
    // Same checks as the plain alloc, but the new block comes back with every element zero.
    return matrix_alloc(m, true);
}

extern "C" int i64_matrix_alloc_zeroed(i64_matrix *m)
{
    return matrix_alloc(m, true);
}

// ---- grid ----

extern "C" void i32_grid_init(i32_grid *g)
{
    // The grid has the same field names as a matrix, so the matrix templates work on it unchanged.
    matrix_init(g);
}

extern "C" int i32_grid_alloc(i32_grid *g)
{
    // The generic template applies here, so the element count is width * height with no row
    // padding.
    return matrix_alloc(g, false);
}

extern "C" int i32_grid_resize(i32_grid *g, int16_t width, int16_t height, int keep)
{
    if (g == nullptr)
        return ERR_INVALID_PARAM;
    if (width < 0 || height < 0)
        return ERR_PARAM_OUT_OF_RANGE;
    // 64-bit product of the two 16-bit sizes, for example 300 * 200 = 60000.
    const std::int64_t n = std::int64_t{width} * height;
    const int rc = vx::resize_elements(g->data, g->count, n, keep != 0);
    // Geometry is updated only on success and only for a non-empty grid, so a failure or a release
    // to zero leaves width and height as they were.
    if (rc != 0 || n == 0)
        return rc;
    g->width = width;
    g->height = height;
    return 0;
}

extern "C" void i32_grid_free(i32_grid *g)
{
    matrix_free(g);
}

// ---- owned-block array ----

extern "C" void ptr_array_init(ptr_array *a)
{
    if (a == nullptr)
        return;
    std::memset(a, 0, sizeof *a);
}

extern "C" int ptr_array_alloc(ptr_array *a, int32_t count)
{
    if (a == nullptr)
        return ERR_INVALID_PARAM;
    // The old table and its blocks are released first, so even a refused count leaves the array
    // empty.
    ptr_array_free(a);
    if (count <= 0)
        return ERR_PARAM_OUT_OF_RANGE;
    // calloc leaves every slot NULL until the caller fills it.
    a->items = static_cast<void **>(u_mem_calloc(static_cast<std::size_t>(count), sizeof(void *)));
    if (a->items == nullptr)
        return ERR_NO_MEM;
    a->count = count;
    return 0;
}

extern "C" void ptr_array_free(ptr_array *a)
{
    if (a == nullptr)
        return;
    if (a->items != nullptr) {
        // Each referenced block is released before the table that holds the references.
        for (int32_t i = 0; i < a->count; ++i)
            u_mem_free(a->items[i]);
        u_mem_free(static_cast<void *>(a->items));
    }
    a->items = nullptr;
    a->count = 0;
}

// ---- frame sets ----

extern "C" void frame_set_init(frame_set *fs)
{
    if (fs == nullptr)
        return;
    std::memset(fs, 0, sizeof *fs);
}

extern "C" void frame_set_release(frame_set *fs)
{
    if (fs == nullptr)
        return;
    // Per-frame blocks are freed one by one only in that layout; in the single-block layout the
    // frame addresses point into block, which is freed once below.
    if (fs->frames != nullptr && fs->per_frame) {
        for (int32_t i = 0; i < fs->count; ++i)
            u_mem_free(fs->frames[i]);
    }
    u_mem_free(static_cast<void *>(fs->frames));
    u_mem_free(fs->block);
    fs->frames = nullptr;
    fs->block = nullptr;
    fs->count = 0;
    fs->width = 0;
    fs->height = 0;
    fs->depth = 0;
    fs->frame_bytes = 0;
    fs->row_bytes = 0;
    fs->total_bytes = 0;
}

extern "C" int frame_set_alloc(frame_set *fs, int32_t width, int32_t height, int32_t count,
                               int32_t depth, int per_frame)
{
    if (fs == nullptr)
        return ERR_INVALID_PARAM;
    // Releasing first means a refused or failed call still leaves the set empty.
    frame_set_release(fs);
    if (width <= 0 || height <= 0 || count <= 0 || depth <= 0)
        return ERR_PARAM_OUT_OF_RANGE;
    // The product of four 32-bit values can exceed 64 bits; test step by step.
    const std::int64_t row = std::int64_t{width} * depth;
    // Worked sizes: width 1920 and depth 3 give row 5760; height 1080 gives frame 6220800; 100
    // frames give total 622080000.
    if (row > std::numeric_limits<std::int64_t>::max() / height)
        return ERR_PARAM_OUT_OF_RANGE;
    const std::int64_t frame = row * height;
    if (frame > std::numeric_limits<std::int64_t>::max() / count)
        return ERR_PARAM_OUT_OF_RANGE;
    const std::int64_t total = frame * count;
    // The largest single allocation is one frame when each frame has its own block, and the whole
    // total otherwise; only that size must fit in size_t.
    const std::uint64_t limit = per_frame ? static_cast<std::uint64_t>(frame)
                                          : static_cast<std::uint64_t>(total);
    if (limit > SIZE_MAX)
        return ERR_PARAM_OUT_OF_RANGE;

    // calloc leaves table entries NULL, so after a failed frame allocation the table holds only
    // the frames obtained so far.
    fs->frames = static_cast<uint8_t **>(
        u_mem_calloc(static_cast<std::size_t>(count), sizeof(uint8_t *)));
    if (fs->frames == nullptr)
        return ERR_NO_MEM;
    // count and per_frame are set before any frame is allocated, so a release after a partial
    // failure walks the right number of entries with the right layout.
    fs->count = count;
    fs->per_frame = per_frame ? 1 : 0;
    if (per_frame) {
        for (int32_t i = 0; i < count; ++i) {
            fs->frames[i] = static_cast<uint8_t *>(u_mem_alloc(static_cast<std::size_t>(frame)));
            if (fs->frames[i] == nullptr) {
                frame_set_release(fs);
                return ERR_NO_MEM;
            }
        }
    } else {
        fs->block = static_cast<uint8_t *>(u_mem_alloc(static_cast<std::size_t>(total)));
        if (fs->block == nullptr) {
            frame_set_release(fs);
            return ERR_NO_MEM;
        }
        for (int32_t i = 0; i < count; ++i)
            fs->frames[i] = fs->block + static_cast<std::size_t>(frame) * static_cast<std::size_t>(i);
    }
    // The geometry fields are written only after every allocation has succeeded.
    fs->width = width;
    fs->height = height;
    fs->depth = depth;
    fs->row_bytes = row;
    fs->frame_bytes = frame;
    fs->total_bytes = total;
    return 0;
}

extern "C" void frame_set_clear(frame_set *fs)
{
    if (fs == nullptr)
        return;
    if (fs->frames == nullptr)
        return;
    for (int32_t i = 0; i < fs->count; ++i) {
        // NULL entries are skipped; each frame gets frame_bytes zero bytes.
        if (fs->frames[i] != nullptr)
            std::memset(fs->frames[i], 0, static_cast<std::size_t>(fs->frame_bytes));
    }
}

// ---- typed blocks ----

namespace {

// Writes the "no value" marker of the type into dest.
void store_invalid(int32_t type, void *dest)
{
    // Each marker is the largest value of its type; memcpy writes it into dest, which is an
    // untyped address. An unknown type writes nothing.
    switch (type) {
    case TB_INT8: {
        const int8_t v = 127;
        std::memcpy(dest, &v, sizeof v);
        break;
    }
    case TB_UINT8: {
        const uint8_t v = 255;
        std::memcpy(dest, &v, sizeof v);
        break;
    }
    case TB_INT16: {
        const int16_t v = 0x7FFF;
        std::memcpy(dest, &v, sizeof v);
        break;
    }
    case TB_UINT16: {
        const uint16_t v = 0xFFFF;
        std::memcpy(dest, &v, sizeof v);
        break;
    }
    case TB_INT32:
    case TB_LONG: {
        const int32_t v = 0x7FFFFFFF;
        std::memcpy(dest, &v, sizeof v);
        break;
    }
    case TB_UINT32:
    case TB_ULONG: {
        const uint32_t v = 0xFFFFFFFFu;
        std::memcpy(dest, &v, sizeof v);
        break;
    }
    case TB_FLOAT: {
        const float v = FLT_MAX;
        std::memcpy(dest, &v, sizeof v);
        break;
    }
    case TB_DOUBLE: {
        const double v = HUGE_VAL;
        std::memcpy(dest, &v, sizeof v);
        break;
    }
    default:
        break;
    }
}

typed_block *typed_block_make(int32_t count, int32_t type, bool zeroed)
{
    const int32_t size = typed_block_elem_size(type);
    // elem_size gives 0 for an unknown type, which together with a non-positive count makes the
    // result NULL.
    if (count <= 0 || size == 0)
        return nullptr;
    // The record is zeroed, so data and invalid start NULL and a release after a partial failure
    // frees only what was obtained.
    auto *b = static_cast<typed_block *>(u_mem_calloc(1, sizeof(typed_block)));
    if (b == nullptr)
        return nullptr;
    b->type = type;
    b->elem_size = size;
    b->owns_data = 1;
    const std::size_t bytes = static_cast<std::size_t>(count) * static_cast<std::size_t>(size);
    // The zeroed path passes count and size to calloc separately instead of the product.
    b->data = zeroed ? u_mem_calloc(static_cast<std::size_t>(count), static_cast<std::size_t>(size))
                     : u_mem_alloc(bytes);
    // invalid holds a single element, the type's marker.
    b->invalid = u_mem_alloc(static_cast<std::size_t>(size));
    if (b->data == nullptr || b->invalid == nullptr) {
        typed_block_release(b);
        return nullptr;
    }
    // count is set only once both blocks exist.
    b->count = count;
    store_invalid(type, b->invalid);
    return b;
}

}  // namespace

extern "C" int32_t typed_block_elem_size(int32_t type)
{
    // Indexed by type code: TB_UINT16 (3) gives 2 bytes, TB_DOUBLE (9) gives 8.
    static const int32_t kSizes[] = {1, 1, 2, 2, 4, 4, 4, 4, 4, 8};
    if (type < 0 || type >= static_cast<int32_t>(sizeof kSizes / sizeof kSizes[0]))
        return 0;
    return kSizes[type];
}

extern "C" typed_block *typed_block_create(int32_t count, int32_t type)
{
    return typed_block_make(count, type, false);
}

extern "C" typed_block *typed_block_create_zeroed(int32_t count, int32_t type)
{
    return typed_block_make(count, type, true);
}

extern "C" void typed_block_release(typed_block *b)
{
    if (b == nullptr)
        return;
    // Data is freed only when the record owns it; invalid and the record itself are always freed.
    if (b->owns_data)
        u_mem_free(b->data);
    u_mem_free(b->invalid);
    u_mem_free(b);
}
