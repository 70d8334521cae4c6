/*
 * The error print hook.
 *
 * Everything the library prints (errors, progress, diagnostics) goes through one
 * process-wide printf-style function. It starts as the standard-error printer; an
 * application installs another printer with u_set_print_hook, for example
 * u_print_none to silence the library or a printer of its own that feeds a window.
 *
 * Library code calls the hook as u_print_hook()("format", ...). The hook may be
 * called from any thread; the standard printers flush after every message.
 */
#ifndef VEXA_CORE_PRINT_H
#define VEXA_CORE_PRINT_H

#include "core/vexa_api.h"

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define U_PRINTF_LIKE(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define U_PRINTF_LIKE(fmt, args)
#endif

typedef int (*u_print_fn)(const char *format, ...) U_PRINTF_LIKE(1, 2);

/* Standard error, flushed after each message: the hook's initial value. */
VEXA_API int u_print_stderr(const char *format, ...) U_PRINTF_LIKE(1, 2);
/* Standard output, flushed after each message. */
VEXA_API int u_print_stdout(const char *format, ...) U_PRINTF_LIKE(1, 2);
/* Prints nothing. */
VEXA_API int u_print_none(const char *format, ...) U_PRINTF_LIKE(1, 2);
/* The given stream, flushed; for the diagnostic dump writers, not a hook. */
VEXA_API int u_print_file(FILE *stream, const char *format, ...) U_PRINTF_LIKE(2, 3);

/* The stream behind the current hook: stdout for u_print_stdout, stderr for
 * u_print_stderr, NULL for any other printer. */
VEXA_API FILE *u_print_stream(void);

/* The printer currently installed. Never NULL. */
VEXA_API u_print_fn u_print_hook(void);

/* Installs printer as the hook and returns the one it replaces. NULL installs
 * u_print_stderr again. */
VEXA_API u_print_fn u_set_print_hook(u_print_fn printer);

#ifdef __cplusplus
}
#endif

#endif
