// Win32 page advice: large pages exist only for blocks allocated as such by a
// process that holds the lock-memory privilege, never for a block from the C
// runtime's heap, so there is nothing to ask for here. Nor is there a call that
// makes a heap block's pages present ahead of their first writes.
#include "platform/page_advice.hpp"

namespace vx::platform {

void advise_large_pages(void *, std::size_t) noexcept {}

void populate_pages(void *, std::size_t) noexcept {}

}  // namespace vx::platform
