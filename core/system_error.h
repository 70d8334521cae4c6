/*
 * Texts of operating-system error codes (GetLastError on Windows, errno on POSIX).
 */
#ifndef VEXA_CORE_SYSTEM_ERROR_H
#define VEXA_CORE_SYSTEM_ERROR_H

#include "core/vexa_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the caller's buffer for u_system_error_text, terminator included. */
#define U_SYSTEM_ERROR_TEXT_SIZE 512

/* The system's message for code in the user's default language, cut at its first
 * carriage return and at its first line feed (and at the buffer's size); when the
 * system has no text, "System error code 0x%8.8X". Writes into buffer (at least
 * U_SYSTEM_ERROR_TEXT_SIZE bytes) and returns it. */
VEXA_API char *u_system_error_text(unsigned long code, char *buffer);

/* Prints that text and a newline through the print hook. */
VEXA_API void u_print_system_error(unsigned long code);

#ifdef __cplusplus
}
#endif

#endif
