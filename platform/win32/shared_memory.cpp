// Win32 shared memory: a named file mapping backed by the paging file.
#include <windows.h>

#include <cstdint>
#include <new>

#include "platform/shared_memory.hpp"

namespace vx::platform {

bool SharedMemory::create(const char *name, std::size_t size) noexcept
{
    // Any mapping already held is released first, so a failed create leaves the object empty.
    close();
    if (!shared_memory_name_valid(name) || size == 0)
        return false;
    // The size is split into high and low 32-bit halves: 5 GiB gives high 1, low 0x40000000.
    const auto wide = static_cast<std::uint64_t>(size);
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                        static_cast<DWORD>(wide >> 32),
                                        static_cast<DWORD>(wide & 0xFFFFFFFFu), name);
    if (mapping == nullptr)
        return false;
    // A name that already exists is refused rather than joined.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mapping);
        return false;
    }
    void *p = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size);
    if (p == nullptr) {
        CloseHandle(mapping);
        return false;
    }
    data_ = p;
    size_ = size;
    native_ = mapping;
    return true;
}

bool SharedMemory::open(const char *name) noexcept
{
    close();
    if (!shared_memory_name_valid(name))
        return false;
    HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
    if (mapping == nullptr)
        return false;
    // Size 0 maps the whole object, whose size the caller does not know.
    void *p = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    MEMORY_BASIC_INFORMATION info{};
    if (p == nullptr || VirtualQuery(p, &info, sizeof info) == 0) {
        if (p != nullptr)
            UnmapViewOfFile(p);
        CloseHandle(mapping);
        return false;
    }
    data_ = p;
    // The size is the mapped region, whole pages: a 100-byte create is opened as 4096 bytes on 4
    // KiB pages.
    size_ = info.RegionSize;
    native_ = mapping;
    return true;
}

void SharedMemory::close() noexcept
{
    if (data_ != nullptr)
        UnmapViewOfFile(data_);
    if (native_ != nullptr)
        CloseHandle(static_cast<HANDLE>(native_));
    // Reset in every case, so calling close twice does nothing the second time.
    data_ = nullptr;
    size_ = 0;
    native_ = nullptr;
}

}  // namespace vx::platform
