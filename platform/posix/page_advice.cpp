// POSIX page advice: Linux transparent huge pages on request (madvise), where the
// system runs them in that mode, and pages populated ahead of their writes
// (MADV_POPULATE_WRITE, Linux 5.14 on; older kernels refuse it harmlessly);
// elsewhere nothing.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/page_advice.hpp"

namespace vx::platform {

namespace {

// The whole pages inside [block, block + bytes): false when there are none.
[[maybe_unused]] bool inner_pages(void *block, std::size_t bytes, std::uintptr_t &first, std::uintptr_t &last)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    if (block == nullptr || page <= 0)
        return false;
    const auto step = static_cast<std::uintptr_t>(page);
    first = (reinterpret_cast<std::uintptr_t>(block) + step - 1) / step * step;
    last = (reinterpret_cast<std::uintptr_t>(block) + bytes) / step * step;
    return last > first;
}

}  // namespace

void populate_pages(void *block, std::size_t bytes) noexcept
{
#ifdef MADV_POPULATE_WRITE
    std::uintptr_t first, last;
    if (inner_pages(block, bytes, first, last))
        ::madvise(reinterpret_cast<void *>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)block;
    (void)bytes;
#endif
}

void advise_large_pages(void *block, std::size_t bytes) noexcept
{
#ifdef MADV_HUGEPAGE
    // A large page is 2 MiB on the machines this runs on; smaller blocks gain nothing.
    constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
    // madvise takes whole pages: the page-aligned inside of the block.
    std::uintptr_t first, last;
    if (bytes >= kLarge && inner_pages(block, bytes, first, last))
        ::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

}  // namespace vx::platform
