/*
 * Listing a text file through the print hook, for diagnostics.
 */
#ifndef VEXA_CORE_FILE_LIST_H
#define VEXA_CORE_FILE_LIST_H

#include "core/vexa_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Prints the file one "%s%s\n" per line: prefix (empty when NULL), then the line
 * without its line end and carriage return. Lines of more than 510 characters do
 * not fit the line buffer: the listing stops at the first line that has no line end
 * (that one, or a last line without a newline), which is not printed. A file that
 * cannot be opened prints "Cannot read file %s\n". Always returns 0: the listing is
 * a diagnostic and its failures are reported by its own message. */
VEXA_API int u_list_file(const char *path, const char *prefix);

#ifdef __cplusplus
}
#endif

#endif
