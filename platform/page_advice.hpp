// Hints to the system about how a block of memory will be used. They change no
// contents and no result: a system without the facility, or one that refuses it,
// runs the same code at its own pace.
#ifndef VEXA_PLATFORM_PAGE_ADVICE_H
#define VEXA_PLATFORM_PAGE_ADVICE_H

#include <cstddef>

namespace vx::platform {

// [block, block + bytes) is about to be written from start to end once: back it
// with large pages where the system gives them on request, so that its first
// writes cost a few page faults instead of one per small page. Blocks too small
// to hold a large page are left alone.
void advise_large_pages(void *block, std::size_t bytes) noexcept;

// Makes the whole pages inside [block, block + bytes) present and writable now,
// without touching their contents, so that the first writes to them later do not
// stop for the system to find and clear memory. Meant for a thread other than
// the one that will write: it may run while that thread writes the same pages.
void populate_pages(void *block, std::size_t bytes) noexcept;

}  // namespace vx::platform

#endif
