/*
 * Line-field parsers: take the next field of a line held in memory and check it.
 *
 * Fields are taken with the C library's tokenizer: pass the line on the first call
 * and NULL on later calls for the same line (one line in progress per process).
 * delimiters NULL means blank and tab. A label names the field in messages (an
 * empty label counts as none).
 *
 * The parsers never print. On failure they return 0 (false), leave the unset value
 * in *result (INT_MAX, plus infinity, or an empty string) and, when message is not
 * NULL, write a two-line explanation into it: the reason, then what was expected,
 * for example
 *     Extra characters after number.
 *     Expected 'channel ID' an integer value in the range [1,3]
 * message must hold U_PARSE_MESSAGE_SIZE bytes.
 *
 * Integer bounds INT_MIN and INT_MAX, and real bounds minus and plus infinity, are
 * open (not tested); other bounds are inclusive.
 */
#ifndef VEXA_CORE_VALUE_PARSERS_H
#define VEXA_CORE_VALUE_PARSERS_H

#include "core/vexa_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#define U_PARSE_MESSAGE_SIZE 256

/*
 * keyword: when not NULL, the field must equal it (loosely, as strxcmp compares)
 * and the number is the field after it; a field that differs makes the call return
 * false without a message.
 */
VEXA_API int u_next_int(char *line, const char *delimiters, const char *label, int min, int max,
               const char *keyword, char *message, int *result);
VEXA_API int u_next_double(char *line, const char *delimiters, const char *label, double min, double max,
                  const char *keyword, char *message, double *result);

/* Copies the next field into result, which must hold max_chars + 1 bytes; fails
 * without a message for a NULL result or max_chars below 2. */
VEXA_API int u_next_string(char *line, const char *delimiters, const char *label, int max_chars,
                  char *message, char *result);

#ifdef __cplusplus
}
#endif

#endif
