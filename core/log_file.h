/*
 * The size-limited log file.
 */
#ifndef VEXA_CORE_LOG_FILE_H
#define VEXA_CORE_LOG_FILE_H

#include "core/vexa_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Appends text (as is, no newline added) to the log at path, creating it when
 * missing.
 *
 * max_size > 0 bounds the log: when it has reached max_size bytes and keep_size is
 * positive and smaller than the size, whole lines are dropped from its beginning
 * until size - keep_size bytes are gone (the newest part survives), then text is
 * appended. The rewrite goes through a temporary file in the system's temporary
 * directory that is copied over the log. max_size 0 appends without a limit; a
 * negative max_size appends nothing (the log is only created when missing).
 *
 * A log that exists but cannot be opened, and a path that names a directory, are
 * left alone: ERR_FILE_IO, nothing removed. Trimming keeps the kept lines byte for
 * byte, NUL bytes included.
 *
 * Returns 0; ERR_FILE_IO when the log cannot be read or written; ERR_CANT_CREATE_FILE
 * when no temporary file can be made; the code of u_copy_file when the rewritten log
 * cannot be put in place (the log then keeps its old contents); ERR_BAD_PARAM for a
 * NULL or empty path. Each failure prints its message through the hook. A temporary file is
 * never left behind. */
VEXA_API int u_log_to_file(const char *path, const char *text, int max_size, int keep_size);

#ifdef __cplusplus
}
#endif

#endif
