/*
 * Byte order and file primitives shared by the data-file code and the rest of the
 * library.
 *
 * Paths follow the wide-path convention: a byte string whose first two bytes are a
 * UTF-16 byte-order mark (FF FE or FE FF) carries a NUL-terminated UTF-16 path from
 * its third byte on, in the machine's 16-bit order; any other string is the path.
 */
#ifndef VEXA_DATAFILES_PRIMITIVES_H
#define VEXA_DATAFILES_PRIMITIVES_H

#include "core/vexa_api.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reverses the bytes of one value of size 2, 4 or 8, in place. Any other size is a
 * programming error: "u_swap_bytes: n=%d\n" through the print hook, then abort. */
VEXA_API void u_swap_bytes(void *value, int size);

/* True (1) only for an existing regular file; never prints. Wide-path convention. */
VEXA_API int u_file_exists(const char *path);

/* Copies source over target (replacing it). 0, or ERR_CANT_WRITE_FILE after
 * "u_copy_file failed: win_err = %d\n" with the platform's error number. */
VEXA_API int u_copy_file(const char *source, const char *target);

/* Removes leading and trailing blanks (space, tab, newline; a carriage return is
 * not a blank) in place; returns the number of characters removed. */
VEXA_API int u_trim(char *text);

#ifdef __cplusplus
}
#endif

#endif
