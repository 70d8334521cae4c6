// The allocation hooks, constant-initialised so that they are in place before any
// static constructor of an application can allocate through the library.
#include "core/memory.h"

#include <cstdlib>

namespace {

constexpr u_mem_hooks kRuntimeHooks = {&std::malloc, &std::realloc, &std::calloc, &std::free};

u_mem_hooks g_hooks = kRuntimeHooks;

}  // namespace

extern "C" void *u_mem_alloc(size_t size)
{
    return g_hooks.allocate(size);
}

extern "C" void *u_mem_realloc(void *block, size_t size)
{
    return g_hooks.reallocate(block, size);
}

extern "C" void *u_mem_calloc(size_t count, size_t size)
{
    return g_hooks.allocate_zeroed(count, size);
}

extern "C" void u_mem_free(void *block)
{
    g_hooks.release(block);
}

extern "C" void u_set_mem_hooks(const u_mem_hooks *hooks, u_mem_hooks *previous)
{
    if (previous)
        *previous = g_hooks;
    g_hooks = hooks ? *hooks : kRuntimeHooks;
}
