/*
 * The library's small owning containers: vectors of fixed-size elements, matrices
 * of 8-, 16-, 32- and 64-bit elements, an array of owned blocks, frame sets (stacks
 * of camera frames) and typed blocks that know their element type and "invalid"
 * marker.
 *
 * Every element block comes from the allocation hooks (core/memory.h) and is owned
 * by its record; records belong to their callers. Every vector and matrix follows
 * the same resize rule (datafiles/element_block.h):
 *   - n == 0 releases the block;
 *   - n above the capacity, or below it without keep, replaces the block (the old
 *     contents are dropped, not copied; ERR_NO_MEM leaves no block, capacity 0);
 *   - otherwise the block stays, so a shrink with keep keeps the first n elements.
 * A negative n, or a geometry whose element count does not fit 32 bits, is refused
 * with ERR_PARAM_OUT_OF_RANGE before anything changes.
 *
 * The phase and intensity matrices of the data set are in datafiles/data_set.h.
 */
#ifndef VEXA_DATAFILES_CONTAINERS_H
#define VEXA_DATAFILES_CONTAINERS_H

#include "core/vexa_api.h"

#include <stdint.h>

#include "datafiles/data_set.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- vectors ----------------------------------------------------------------- */

typedef struct coord_pair {
    float x;
    float y;
} coord_pair;

typedef struct vx_point2i {
    int32_t x;
    int32_t y;
} vx_point2i;

typedef struct vx_point3i {
    int32_t x;
    int32_t y;
    int32_t z;
} vx_point3i;

typedef struct vx_point3f {
    float x;
    float y;
    float z;
} vx_point3f;

/* A 12-byte record whose layout belongs to the module that stores it. */
typedef struct vx_record12 {
    unsigned char bytes[12];
} vx_record12;

/*
 * Each vector type NAME has the record { capacity, count, data } and:
 *   NAME_init(v)           zeroes the record; a block it held is not released;
 *   NAME_alloc(v)          a new block of v->count elements (the old reference is
 *                          dropped, not released); ERR_PARAM_OUT_OF_RANGE for a
 *                          count <= 0 (nothing changes), ERR_NO_MEM (count 0);
 *   NAME_resize(v, n, keep) the shared resize rule, then count = n;
 *   NAME_free(v), NAME_clear(v)  release the block; capacity and count 0.
 */
#define VX_DECLARE_VECTOR(name, element)                         \
    typedef struct name {                                        \
        int32_t capacity;                                        \
        int32_t count;                                           \
        element *data;                                           \
    } name;                                                      \
    VEXA_API void name##_init(name *v);                                   \
    VEXA_API int name##_alloc(name *v);                                   \
    VEXA_API int name##_resize(name *v, int32_t n, int keep);             \
    VEXA_API void name##_free(name *v);                                   \
    VEXA_API void name##_clear(name *v);

VX_DECLARE_VECTOR(point3f_vector, vx_point3f)   /* 12 bytes */
VX_DECLARE_VECTOR(point3i_vector, vx_point3i)   /* 12 bytes */
VX_DECLARE_VECTOR(coord_pair_list, coord_pair)  /* 8 bytes: coordinate pairs */
VX_DECLARE_VECTOR(point2i_vector, vx_point2i)   /* 8 bytes */
VX_DECLARE_VECTOR(record12_vector, vx_record12) /* 12 bytes */
VX_DECLARE_VECTOR(f32_vector, float)            /* 4 bytes */
VX_DECLARE_VECTOR(f64_vector, double)           /* 8 bytes */
VX_DECLARE_VECTOR(u8_vector, uint8_t)           /* 1 byte */
VX_DECLARE_VECTOR(i16_vector, int16_t)          /* 2 bytes */
VX_DECLARE_VECTOR(i32_vector, int32_t)          /* 4 bytes */

/* ---- matrices ---------------------------------------------------------------- */

/*
 * Each matrix type NAME has { count, x0, y0, width, height, data } and:
 *   NAME_init(m)             zeroes the record (no release);
 *   NAME_alloc(m)            a block for the record's geometry (the old reference
 *                            is dropped); ERR_PARAM_OUT_OF_RANGE for an empty,
 *                            negative or too large geometry, ERR_NO_MEM (count 0);
 *   NAME_resize(m, r, keep)  the shared resize rule for the rectangle's element
 *                            count; on success the geometry becomes the
 *                            rectangle's (an empty rectangle releases the block
 *                            and leaves the geometry);
 *   NAME_free(m), NAME_clear(m)  release the block; count, width and height 0.
 */
#define VX_DECLARE_MATRIX(name, element)                               \
    typedef struct name {                                              \
        int32_t count;                                                 \
        int16_t x0;                                                    \
        int16_t y0;                                                    \
        int16_t width;                                                 \
        int16_t height;                                                \
        element *data;                                                 \
    } name;                                                            \
    VEXA_API void name##_init(name *m);                                         \
    VEXA_API int name##_alloc(name *m);                                         \
    VEXA_API int name##_resize(name *m, const data_rect *r, int keep);          \
    VEXA_API void name##_free(name *m);                                         \
    VEXA_API void name##_clear(name *m);

/* 8-bit elements, each row padded to a multiple of 4 bytes
 * (u8_matrix_row_bytes). */
VX_DECLARE_MATRIX(u8_matrix, uint8_t)
VX_DECLARE_MATRIX(i16_matrix, int16_t)
VX_DECLARE_MATRIX(i32_matrix, int32_t)
VX_DECLARE_MATRIX(i64_matrix, int64_t)

/* Row length in bytes of an 8-bit matrix: width rounded up to a multiple of 4. */
VEXA_API int32_t u8_matrix_row_bytes(int16_t width);

/* As the alloc operations, with every element zero. */
VEXA_API int i32_matrix_alloc_zeroed(i32_matrix *m);
VEXA_API int i64_matrix_alloc_zeroed(i64_matrix *m);

/* A plain grid of 32-bit values without an origin. */
typedef struct i32_grid {
    int32_t count;
    int16_t width;
    int16_t height;
    int32_t *data;
} i32_grid;

VEXA_API void i32_grid_init(i32_grid *g);
VEXA_API int i32_grid_alloc(i32_grid *g);
VEXA_API int i32_grid_resize(i32_grid *g, int16_t width, int16_t height, int keep);
VEXA_API void i32_grid_free(i32_grid *g);

/* ---- array of owned blocks ---------------------------------------------------- */

typedef struct ptr_array {
    int32_t count;
    void **items; /* count references, each owning one block (or NULL) */
} ptr_array;

VEXA_API void ptr_array_init(ptr_array *a);
/* A table of count NULL references (any table held is released first).
 * ERR_PARAM_OUT_OF_RANGE for count <= 0, ERR_NO_MEM. */
VEXA_API int ptr_array_alloc(ptr_array *a, int32_t count);
/* Releases every block the table references, then the table. */
VEXA_API void ptr_array_free(ptr_array *a);

/* ---- frame sets --------------------------------------------------------------- */

typedef struct frame_set {
    int32_t count;           /* frames */
    int32_t width;           /* pixels per row */
    int32_t height;          /* rows */
    int32_t depth;           /* bytes per pixel */
    int32_t per_frame;       /* 1: one block per frame; 0: one block for all */
    int64_t frame_bytes;     /* width * height * depth */
    int64_t row_bytes;       /* width * depth */
    int64_t total_bytes;     /* frame_bytes * count */
    uint8_t **frames;        /* count frame addresses */
    uint8_t *block;          /* the single block (per_frame 0), else NULL */
} frame_set;

VEXA_API void frame_set_init(frame_set *fs);
/* Releases what the set holds, then gives it count frames of width x height
 * pixels of depth bytes. ERR_PARAM_OUT_OF_RANGE when any of them is not positive
 * or the sizes do not fit; ERR_NO_MEM (nothing kept). */
VEXA_API int frame_set_alloc(frame_set *fs, int32_t width, int32_t height, int32_t count,
                    int32_t depth, int per_frame);
/* Sets every byte of every frame to zero. */
VEXA_API void frame_set_clear(frame_set *fs);
/* Releases the blocks according to the layout, then zeroes counts and sizes. */
VEXA_API void frame_set_release(frame_set *fs);

/* ---- typed blocks ------------------------------------------------------------- */

enum typed_block_type {
    TB_INT8 = 0,
    TB_UINT8 = 1,
    TB_INT16 = 2,
    TB_UINT16 = 3,
    TB_INT32 = 4,
    TB_UINT32 = 5,
    TB_LONG = 6,  /* 32-bit, kept apart from TB_INT32 for stored type codes */
    TB_ULONG = 7, /* 32-bit, kept apart from TB_UINT32 */
    TB_FLOAT = 8,
    TB_DOUBLE = 9
};

typedef struct typed_block {
    void *data;          /* count elements */
    int32_t type;        /* typed_block_type */
    int32_t count;
    int32_t elem_size;   /* bytes per element */
    void *invalid;       /* one element holding the type's "no value" marker */
    int32_t owns_data;   /* 1: typed_block_release frees data */
} typed_block;

/* Size of an element of the type, 0 for an unknown type code. */
VEXA_API int32_t typed_block_elem_size(int32_t type);
/* A new record of count elements (contents undefined), or NULL for count <= 0,
 * an unknown type, or any failed allocation. */
VEXA_API typed_block *typed_block_create(int32_t count, int32_t type);
/* As typed_block_create, every element zero. */
VEXA_API typed_block *typed_block_create_zeroed(int32_t count, int32_t type);
/* Frees the elements, the invalid-value block and the record; NULL is ignored. */
VEXA_API void typed_block_release(typed_block *b);

#ifdef __cplusplus
}
#endif

#endif
