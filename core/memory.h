/*
 * Allocation hooks.
 *
 * The library obtains and releases every block it owns (matrix element blocks,
 * conversion buffers, found-file paths, ...) through four process-wide functions.
 * They start as the C runtime's malloc, realloc, calloc and free; an application
 * that keeps its own heap installs its functions before it calls the library and
 * keeps them for the life of the process (a block must go back to the release
 * function of the set that allocated it).
 */
#ifndef VEXA_CORE_MEMORY_H
#define VEXA_CORE_MEMORY_H

#include "core/vexa_api.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct u_mem_hooks {
    void *(*allocate)(size_t size);
    void *(*reallocate)(void *block, size_t size);
    void *(*allocate_zeroed)(size_t count, size_t size);
    void (*release)(void *block);
} u_mem_hooks;

VEXA_API void *u_mem_alloc(size_t size);
VEXA_API void *u_mem_realloc(void *block, size_t size);
VEXA_API void *u_mem_calloc(size_t count, size_t size);
VEXA_API void u_mem_free(void *block);

/* Installs hooks (NULL: the C runtime's again); the previous set is stored in
 * *previous when previous is not NULL. */
VEXA_API void u_set_mem_hooks(const u_mem_hooks *hooks, u_mem_hooks *previous);

#ifdef __cplusplus
}
#endif

#endif
