/*
 * The binary data file: a big-endian header of 834 bytes (formats 1 and 2) or
 * 4096 bytes (format 3), then the intensity array and the phase array.
 *
 * The header format follows from the header record alone: format 3 when any byte of
 * its extension fields (offsets 838 to 4095) is non-zero, else format 2 when
 * phase_res >= 2, else format 1 (also when no header record is given).
 *
 * The writers never modify the caller's data: values are byte-swapped in copies.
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

/* Appends one complete data file at the end of an open binary stream. */
VEXA_API int dat_write_stream(FILE *stream, const data_ident *ident, const data_header *header,
                     const intens_matrix *intens, const phase_matrix *phase);

/* Writes count 16-bit elements big-endian, through a 65536-byte buffer. */
VEXA_API int dat_write_int16_array(const uint16_t *first, int32_t count, FILE *stream);

#ifdef __cplusplus
}
#endif

#endif
