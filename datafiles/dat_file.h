/*
 * The binary data file: a big-endian header of 834 bytes (formats 1 and 2) or
 * 4096 bytes (format 3), then the intensity array and the phase array.
 *
 * The header format follows from the header record alone: format 3 when any byte of
 * its extension fields (offsets 838 to 4095) is non-zero, else format 2 when
 * phase_res >= 2, else format 1 (also when no header record is given).
 *
 * The writers never modify the caller's data: values are byte-swapped in copies.
 * The reader gives back the records a writer was given, whichever format it chose.
 */
#ifndef VEXA_DATAFILES_DAT_FILE_H
#define VEXA_DATAFILES_DAT_FILE_H

#include "core/vexa_api.h"

#include <stdint.h>
#include <stdio.h>

#include "datafiles/data_set.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DAT_MAGIC_FORMAT1 0x881B036Fu
#define DAT_MAGIC_FORMAT2 0x881B0370u
#define DAT_MAGIC_FORMAT3 0x881B0371u
#define DAT_HEADER_SIZE_SHORT 834
#define DAT_HEADER_SIZE_LONG 4096

/*
 * Writes one data file at path (wide-path convention). The file is written beside
 * its name and put there, replacing a file of that name, only once it is complete:
 * a failure of any kind leaves the old file (or no file) and no partial one. Any
 * record may be NULL; a matrix counts only when it has an element block, and at
 * least one must. Returns 0, ERR_CANT_CREATE_FILE, ERR_INVALID_PARAM (also for a
 * NULL path), ERR_CANT_WRITE_FILE or ERR_NO_MEM.
 */
VEXA_API int dat_write_file(const char *path, const data_ident *ident, const data_header *header,
                   const intens_matrix *intens, const phase_matrix *phase);

/*
 * Reads the data file at path (wide-path convention) into the four records, all
 * required and all overwritten: the identification, the header record (fields the
 * file's format does not store are zero), and each matrix with its geometry and,
 * when its array is not empty, a block from the allocation hooks. Text fields come
 * back NUL-terminated (a stored field without a NUL loses its last byte to one).
 * Bytes after the phase array are ignored. Returns 0, or:
 *   ERR_CANT_OPEN_FILE     the file cannot be opened;
 *   ERR_NOT_A_DATA_FILE    it does not begin with one of the three magic numbers;
 *   ERR_CORRUPT_DATA_FILE  the format number or header size is not the magic
 *                          number's, a dimension is negative, or an array size field
 *                          is not what the geometry makes it;
 *   ERR_PREMATURE_EOF      the file ends before its header or its arrays do;
 *   ERR_CANT_READ_FILE     reading failed; ERR_NO_MEM; ERR_INVALID_PARAM (NULL).
 * On failure the records are empty: all zero, no blocks. Nothing is ever
 * allocated beyond what the file holds.
 */
VEXA_API int dat_read_file(const char *path, data_ident *ident, data_header *header,
                           intens_matrix *intens, phase_matrix *phase);

/* Appends one complete data file at the end of an open binary stream. */
VEXA_API int dat_write_stream(FILE *stream, const data_ident *ident, const data_header *header,
                     const intens_matrix *intens, const phase_matrix *phase);

/* Writes count 16-bit elements big-endian, through a 65536-byte buffer. */
VEXA_API int dat_write_int16_array(const uint16_t *first, int32_t count, FILE *stream);

#ifdef __cplusplus
}
#endif

#endif
