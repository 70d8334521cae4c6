/*
 * Coordinate-pair text files: one "x y" pair per line.
 *
 * A line starting with '#' is a comment; a line of nothing but blanks and tabs is
 * skipped; any other line holds x and y separated by any run of blanks, commas and
 * tabs (text after a number, and fields after y, are ignored). Lines are at most
 * 511 characters. The writer puts one "%13.6g %13.6g" line per pair.
 *
 * The list type, coord_pair_list, is declared with the other vectors in
 * datafiles/containers.h.
 */
#ifndef VEXA_DATAFILES_COORD_PAIRS_H
#define VEXA_DATAFILES_COORD_PAIRS_H

#include "core/vexa_api.h"

#include "datafiles/containers.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Reads path into list (exactly the file's pairs, in order). ERR_CANT_OPEN_FILE
 * (nothing printed, list untouched); ERR_CANT_READ_FILE for a bad line, no pairs or
 * no memory, after "Error in data file %s" and, for a bad line, its number and
 * text; the list is then empty. ERR_INVALID_PARAM for a NULL path or list.
 */
VEXA_API int coord_pairs_read_file(const char *path, coord_pair_list *list);

/* Writes the list's pairs to path, replacing a file of that name only once all of
 * them are written (a failure leaves the old file). ERR_INVALID_PARAM without a
 * path or a list, ERR_CANT_OPEN_FILE when the file cannot be created,
 * ERR_CANT_WRITE_FILE when a write or the close fails. */
VEXA_API int coord_pairs_write_file(const char *path, const coord_pair_list *list);

#ifdef __cplusplus
}
#endif

#endif
