/*
 * Byte order and file primitives shared by every layer of the library: reversing
 * the bytes of one value, testing for a regular file, copying a file and trimming
 * blanks from a text field. datafiles/primitives.h offers the same names.
 *
 * Paths of u_file_exists follow the wide-path convention: a byte string whose first
 * two bytes are a UTF-16 byte-order mark (FF FE or FE FF) carries a NUL-terminated
 * UTF-16 path from its third byte on, in the machine's 16-bit order; any other
 * string is the path.
 */
#ifndef VEXA_CORE_FILE_PRIMITIVES_H
#define VEXA_CORE_FILE_PRIMITIVES_H

#include "core/vexa_api.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reverses the bytes of one value of size 2, 4 or 8, in place. Any other size is a
 * programming error: "u_swap_bytes: n=%d\n" through the print hook, then abort.
 * NULL does nothing. */
VEXA_API void u_swap_bytes(void *value, int size);

/* True (1) only for an existing regular file; never prints. Wide-path convention.
 * NULL is false. */
VEXA_API int u_file_exists(const char *path);

/* Copies source over target (replacing it). 0, or ERR_CANT_WRITE_FILE after
 * "u_copy_file failed: win_err = %d\n" with the platform's error number. A target
 * that is the source itself (the same path, another spelling of it, a link) is
 * refused that way and the file is left alone. NULL for either path is
 * ERR_INVALID_PARAM, nothing printed. */
VEXA_API int u_copy_file(const char *source, const char *target);

/* Removes leading and trailing blanks (space, tab, newline; a carriage return is
 * not a blank) in place; returns the number of characters removed (0 for NULL). */
VEXA_API int u_trim(char *text);

#ifdef __cplusplus
}
#endif

#endif
