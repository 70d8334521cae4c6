/*
 * Byte order and file primitives of the data-file layer: u_swap_bytes,
 * u_file_exists, u_copy_file and u_trim. They live in core/, where every layer can
 * use them; this header keeps the names where data-file code has always found them.
 */
#ifndef VEXA_DATAFILES_PRIMITIVES_H
#define VEXA_DATAFILES_PRIMITIVES_H

#include "core/file_primitives.h"

#endif
