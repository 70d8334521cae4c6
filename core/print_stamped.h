/*
 * The time-stamped printer: a message through the print hook, preceded by the local
 * time and a blank ("2001-02-03 04:05:06 message").
 */
#ifndef VEXA_CORE_PRINT_STAMPED_H
#define VEXA_CORE_PRINT_STAMPED_H

#include "core/vexa_api.h"

#include "core/print.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The formatted message is limited to U_STAMPED_MAX_TEXT characters. A longer one
 * is cut to that length; when it ended in a newline the cut text ends in one too, so
 * that the next message still starts on a line of its own. The message supplies its
 * own newline. Returns the number of characters passed to the hook. */
#define U_STAMPED_MAX_TEXT 511

VEXA_API int u_print_stamped(const char *format, ...) U_PRINTF_LIKE(1, 2);

#ifdef __cplusplus
}
#endif

#endif
