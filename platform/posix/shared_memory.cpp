// POSIX shared memory: shm_open and a shared mapping.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>

#include "platform/shared_memory.hpp"

namespace vx::platform {
namespace {

// Bookkeeping kept behind native_. A name that is not empty marks the object that created the
// block, so close unlinks the name only for that object; an opener holds an empty one.
struct Native {
    std::string name;  // set for the creator, who removes it
};


// Maps read-write and shared, so writes reach every other mapping of the block. It returns nullptr
// in place of MAP_FAILED, so callers test a single value.
void *map(int fd, std::size_t size)
{
    void *p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : p;
}

}  // namespace

bool SharedMemory::create(const char *name, std::size_t size) noexcept
{
    // Any previous mapping is dropped first, its name removed if this object created it, so a
    // failure leaves the object empty.
    close();
    if (!shared_memory_name_valid(name) || size == 0)
        return false;
    try {
        auto *native = new Native{std::string("/") + name};
        // O_EXCL makes the call fail when the name already exists, which is how a taken name gives
        // false. Mode 0600 limits access to the owning user.
        const int fd = ::shm_open(native->name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            delete native;
            return false;
        }
        // A new object has size zero, so it is grown before mapping. The descriptor is closed on
        // both paths, since the mapping does not need it.
        void *p = ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? map(fd, size) : nullptr;
        ::close(fd);
        if (p == nullptr) {
            ::shm_unlink(native->name.c_str());
            delete native;
            return false;
        }
        data_ = p;
        size_ = size;
        native_ = native;
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

bool SharedMemory::open(const char *name) noexcept
{
    close();
    if (!shared_memory_name_valid(name))
        return false;
    try {
        const std::string path = std::string("/") + name;
        const int fd = ::shm_open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
        if (fd < 0)
            return false;
        struct stat st {};
        void *p = nullptr;
        // A block of size zero is treated as a failure, so p stays nullptr.
        if (::fstat(fd, &st) == 0 && st.st_size > 0)
            p = map(fd, static_cast<std::size_t>(st.st_size));
        ::close(fd);
        if (p == nullptr)
            return false;
        data_ = p;
        size_ = static_cast<std::size_t>(st.st_size);
        // The empty name marks a non-creator, so close only unmaps and never removes the name.
        native_ = new Native{};
        return true;
    } catch (const std::bad_alloc &) {
        close();
        return false;
    }
}

void SharedMemory::close() noexcept
{
    if (data_ != nullptr)
        ::munmap(data_, size_);
    // Both creators and openers own a Native, and it is deleted here in either case.
    auto *native = static_cast<Native *>(native_);
    if (native != nullptr && !native->name.empty())
        ::shm_unlink(native->name.c_str());
    delete native;
    data_ = nullptr;
    size_ = 0;
    native_ = nullptr;
}

}  // namespace vx::platform
