/*
 * Small text services: the loose keyword comparison of the configuration readers
 * and the name of a phase-unwrapping resolution.
 */
#ifndef VEXA_CORE_TEXT_H
#define VEXA_CORE_TEXT_H

#include "core/vexa_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Compares two keywords loosely: in a (only) every ':' counts as a blank; both are
 * trimmed of blanks, tabs and newlines and compared case-insensitively, byte by byte
 * as unsigned characters. Returns -1, 0 or 1. NULL counts as an empty keyword. When
 * the working copies cannot be allocated it prints "strxcmp: out of memory\n" and
 * returns 0. */
VEXA_API int strxcmp(const char *a, const char *b);

/* "LO (0)", "HI (1)", "SUPER (2)", else "UNKNOWN (n)", in a static buffer that the
 * next call overwrites. */
VEXA_API const char *u_phase_res_name(int n);

#ifdef __cplusplus
}
#endif

#endif
