/*
 * The data set: one measurement held in memory.
 *
 * A data set is four separate records, always passed in this order: the
 * identification record, the header record, the intensity matrix and the phase
 * matrix. Readers fill them, writers consume them; the records belong to the caller,
 * each matrix owns its element block (obtained through the allocation hooks).
 *
 * Phase elements are stored row after row in ascending y, each row in ascending x:
 * the element of point (x, y) is at (y - y0) * width + (x - x0). PHASE_NO_DATA marks a
 * point without data; any other value is a phase in counts, whose length is the value
 * times the phase scale (see data_phase_counts).
 */
#ifndef VEXA_DATAFILES_DATA_SET_H
#define VEXA_DATAFILES_DATA_SET_H

#include "core/vexa_api.h"

#include <stdint.h>

#include "datafiles/data_header_fields.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PHASE_NO_DATA 0x7FFFFFF8

typedef struct data_ident {
    int16_t code;
    char text[30]; /* at most 29 characters */
    int16_t num1;
    int16_t num2;
    int16_t num3;
} data_ident;

/*
 * The header record mirrors the binary header from offset 76 to 4095, field for
 * field and byte for byte: every field is named after its offset (phase_res alone
 * excepted), see data_header_fields.h. Packed, so that its layout is the file's.
 */
#define DATA_HEADER_MEMBER_I16(name, size) int16_t name;
#define DATA_HEADER_MEMBER_I32(name, size) int32_t name;
#define DATA_HEADER_MEMBER_LE32(name, size) int32_t name;
#define DATA_HEADER_MEMBER_F32(name, size) float name;
#define DATA_HEADER_MEMBER_TEXT(name, size) char name[size];
#define DATA_HEADER_MEMBER_BYTES(name, size) unsigned char name[size];
#define DATA_HEADER_MEMBER(kind, name, offset, size) DATA_HEADER_MEMBER_##kind(name, size)

#pragma pack(push, 1)
typedef struct data_header {
    DATA_HEADER_FIELDS(DATA_HEADER_MEMBER)
} data_header;
#pragma pack(pop)

#define DATA_HEADER_OFFSET 76 /* file offset of the record's first byte */

typedef struct intens_matrix {
    int32_t count; /* 16-bit elements in the block; 0 when there is none */
    int16_t x0;
    int16_t y0;
    int16_t width;
    int16_t height;
    int16_t nbuckets; /* frames */
    uint16_t range;
    uint16_t *data; /* nbuckets * width * height elements, or NULL */
} intens_matrix;

typedef struct phase_matrix {
    int32_t count; /* elements in the block; 0 when there is none */
    int16_t x0;
    int16_t y0;
    int16_t width;
    int16_t height;
    int32_t *data; /* width * height elements, or NULL */
} phase_matrix;

typedef struct data_rect {
    int16_t x;
    int16_t y;
    int16_t width;
    int16_t height;
} data_rect;

/* Phase counts per fringe for a phase resolution: 4096 (0), 32768 (1),
 * 131072 (2); 4096 for any other value. */
VEXA_API int32_t data_phase_counts(int16_t phase_res);

/* Zero every field, no block; a block held before is not released. */
VEXA_API void phase_matrix_init(phase_matrix *m);
/* A block of width * height elements (contents undefined). ERR_PARAM_OUT_OF_RANGE
 * for an empty or negative geometry, ERR_NO_MEM. A block held before is not
 * released. */
VEXA_API int phase_matrix_alloc(phase_matrix *m);
/* Gives the matrix the rectangle's geometry and a block for it. A block is kept
 * when it is large enough and keep is non-zero, or when it has exactly the size;
 * otherwise it is replaced (contents not kept). An empty rectangle releases the
 * block and leaves the geometry as it was. */
VEXA_API int phase_matrix_resize(phase_matrix *m, const data_rect *r, int keep);
/* Releases the block; count, width and height become 0, x0 and y0 stay. */
VEXA_API void phase_matrix_free(phase_matrix *m);
/* rows[i] = address of the first element of row i of the rectangle (NULL: the whole
 * matrix). rows must hold one entry per row of the rectangle; nothing is checked. */
VEXA_API void phase_matrix_rows(phase_matrix *m, const data_rect *r, int32_t **rows);

VEXA_API void intens_matrix_init(intens_matrix *m);
/* A block of nbuckets * width * height elements. ERR_PARAM_OUT_OF_RANGE for an
 * empty, negative or unrepresentable geometry; ERR_NO_MEM (geometry zeroed). */
VEXA_API int intens_matrix_alloc(intens_matrix *m);
/* As phase_matrix_resize, with nbuckets frames of the rectangle. */
VEXA_API int intens_matrix_resize(intens_matrix *m, const data_rect *r, int nbuckets, int keep);
/* Releases the block; count, nbuckets, width and height become 0. */
VEXA_API void intens_matrix_free(intens_matrix *m);

#ifdef __cplusplus
}
#endif

#endif
