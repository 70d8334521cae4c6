// The portable part of AtomicFile: the test hook that both halves call.
#include <atomic>

#include "platform/atomic_file.hpp"

namespace vx::platform {
namespace {

std::atomic<AtomicFileHook> g_hook{nullptr};

}  // namespace

void set_atomic_file_hook(AtomicFileHook hook) noexcept
{
    g_hook.store(hook);
}

void detail::run_atomic_file_hook(std::FILE *temporary) noexcept
{
    if (const AtomicFileHook hook = g_hook.load())
        hook(temporary);
}

}  // namespace vx::platform
