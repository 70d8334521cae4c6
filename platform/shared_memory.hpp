// Named shared memory: a block of bytes that several modules, or several
// processes, map by one name.
//
// The simulated camera publishes its frames through one: the instrument
// simulator writes them, the stand-in acquisition library (a module loaded by
// name, perhaps in another process) reads them, without either holding a copy of
// the other's state.
//
//   POSIX    shm_open("/<name>"), mapped shared. The creator removes the name
//            when it closes; mappings already made stay valid until unmapped.
//   Windows  a named file mapping backed by the paging file; it lives while any
//            process maps it.
//
// The block starts zero-filled. Names are plain words (letters, digits, '-',
// '_', '.'), at most 200 characters.
#ifndef VEXA_PLATFORM_SHARED_MEMORY_H
#define VEXA_PLATFORM_SHARED_MEMORY_H

#include <cstddef>
#include <string>

namespace vx::platform {

class SharedMemory {
public:
    SharedMemory() = default;
    ~SharedMemory() { close(); }
    SharedMemory(SharedMemory &&other) noexcept;
    SharedMemory &operator=(SharedMemory &&other) noexcept;
    SharedMemory(const SharedMemory &) = delete;
    SharedMemory &operator=(const SharedMemory &) = delete;

    // Creates a new block of size bytes under name; false when the name is taken
    // or the block cannot be made.
    bool create(const char *name, std::size_t size) noexcept;
    // Maps the existing block called name; false when there is none.
    bool open(const char *name) noexcept;
    // Unmaps (and, for the creator on POSIX, removes the name).
    void close() noexcept;

    void *data() const noexcept { return data_; }
    // The mapped size: for open(), the block's size as the system reports it
    // (rounded up to whole pages on Windows).
    std::size_t size() const noexcept { return size_; }

private:
    void *data_ = nullptr;
    std::size_t size_ = 0;
    void *native_ = nullptr;  // the platform's handle and bookkeeping
};

// True for a name the rule above accepts.
bool shared_memory_name_valid(const char *name) noexcept;

}  // namespace vx::platform

#endif
