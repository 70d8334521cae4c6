/*
 * The XYZ text form of a data set.
 *
 * A fixed 13-line header carries the identification record, the intensity and
 * phase geometry and the interpreted part of the header record; then a "#" line,
 * one line "x y length" (or "x y No Data") per phase point, and a closing "#" line.
 * Lengths are phase counts times the phase scale
 *     hdr_164 * hdr_176 * hdr_168 / R * 1 000 000,   R = data_phase_counts(phase_res).
 *
 * Paths follow the wide-path convention of core/file_primitives.h.
 */
#ifndef VEXA_DATAFILES_XYZ_FILE_H
#define VEXA_DATAFILES_XYZ_FILE_H

#include "core/vexa_api.h"

#include "datafiles/data_set.h"

#ifdef __cplusplus
extern "C" {
#endif

#define XYZ_MAGIC_LINE "Vexa XYZ Data File - Format 1\n"

/*
 * Reads an XYZ file into the four records (all required, all overwritten; the
 * intensity matrix comes back empty). Diagnostics go through the print hook.
 * Returns 0, ERR_CANT_OPEN_FILE, ERR_PREMATURE_EOF, ERR_NOT_A_DATA_FILE,
 * ERR_CORRUPT_DATA_FILE, ERR_CANT_READ_FILE or ERR_NO_MEM; ERR_INVALID_PARAM for a
 * NULL path or record. A regular file too short for the points its geometry names
 * fails as the full read would, without allocating the phase block.
 */
VEXA_API int xyz_read_file(const char *path, data_ident *ident, data_header *header,
                  intens_matrix *intens, phase_matrix *phase);

/*
 * Writes the data set as an XYZ file, replacing a file of that name only once the
 * new one is complete (a failure leaves the old file). ident and header are
 * required; intens and phase may each be NULL, not both. Returns 0,
 * ERR_INVALID_PARAM, ERR_CANT_CREATE_FILE, ERR_CANT_WRITE_FILE (at the first write
 * that fails) or ERR_NO_MEM.
 */
VEXA_API int xyz_write_file(const char *path, const data_ident *ident, const data_header *header,
                   const intens_matrix *intens, const phase_matrix *phase);

#ifdef __cplusplus
}
#endif

#endif
