// POSIX page advice: Linux transparent huge pages on request (madvise), where the
// system runs them in that mode; elsewhere nothing.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/page_advice.hpp"

namespace vx::platform {

void advise_large_pages(void *block, std::size_t bytes) noexcept
{
#ifdef MADV_HUGEPAGE
    // A large page is 2 MiB on the machines this runs on; smaller blocks gain nothing.
    constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
    const long page = ::sysconf(_SC_PAGESIZE);
    if (block == nullptr || bytes < kLarge || page <= 0)
        return;
    // madvise takes whole pages: the page-aligned inside of the block.
    const auto step = static_cast<std::uintptr_t>(page);
    const auto first = (reinterpret_cast<std::uintptr_t>(block) + step - 1) / step * step;
    const auto last = (reinterpret_cast<std::uintptr_t>(block) + bytes) / step * step;
    if (last > first)
        ::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

}  // namespace vx::platform
