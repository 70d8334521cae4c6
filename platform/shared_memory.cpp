// The portable half of shared memory: moving a mapping between owners.
#include "platform/shared_memory.hpp"

#include <utility>

namespace vx::platform {

// Accepts 1 to 200 characters from letters, digits, '-', '_' and '.'. "frames.0" passes, "a/b"
// fails at '/', and a 201-character name fails when n reaches 200.
bool shared_memory_name_valid(const char *name) noexcept
{
    if (name == nullptr || name[0] == '\0')
        return false;
    std::size_t n = 0;
    for (const char *c = name; *c != '\0'; ++c, ++n) {
        const bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                        (*c >= '0' && *c <= '9') || *c == '-' || *c == '_' || *c == '.';
        if (!ok || n >= 200)
            return false;
    }
    return true;
}

// The mapping moves here, and other is left empty so its destructor's close does nothing.
SharedMemory::SharedMemory(SharedMemory &&other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      native_(std::exchange(other.native_, nullptr))
{
}

SharedMemory &SharedMemory::operator=(SharedMemory &&other) noexcept
{
    // The self-check stops close from releasing the very mapping that is meant to be kept.
    if (this != &other) {
        close();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        native_ = std::exchange(other.native_, nullptr);
    }
    return *this;
}

}  // namespace vx::platform
