// Win32 files: UTF-16 paths go through the wide C runtime calls.
#include <windows.h>

#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <wchar.h>

#include <new>
#include <string>

#include "platform/files.hpp"

namespace vx::platform {
namespace {

std::wstring to_wide(const std::u16string &units)
{
    return std::wstring(units.begin(), units.end());
}

bool stat_mode(const char *path, unsigned short &mode) noexcept
{
    if (path == nullptr || path[0] == '\0')
        return false;
    try {
        struct _stat64i32 st;
        if (is_wide_path(path)) {
            if (_wstat64i32(to_wide(wide_path_units(path)).c_str(), &st) != 0)
                return false;
        } else if (_stat64i32(path, &st) != 0) {
            return false;
        }
        mode = st.st_mode;
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

// The volume and index that tell one file from another; false when the path
// cannot be opened for that question.
bool file_identity(const char *path, BY_HANDLE_FILE_INFORMATION &info) noexcept
{
    if (path == nullptr || path[0] == '\0')
        return false;
    try {
        // No access rights are needed to read the identity; directories open only
        // with backup semantics.
        constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        HANDLE h = is_wide_path(path)
                       ? CreateFileW(to_wide(wide_path_units(path)).c_str(), 0, kShare, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                       : CreateFileA(path, 0, kShare, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        const bool ok = GetFileInformationByHandle(h, &info) != 0;
        CloseHandle(h);
        return ok;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

}  // namespace

std::FILE *open_file(const char *path, const char *mode) noexcept
{
    if (path == nullptr || mode == nullptr)
        return nullptr;
    if (!is_wide_path(path))
        return std::fopen(path, mode);
    try {
        const std::string narrow_mode(mode);
        const std::wstring wide_mode(narrow_mode.begin(), narrow_mode.end());
        return _wfopen(to_wide(wide_path_units(path)).c_str(), wide_mode.c_str());
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

bool is_regular_file(const char *path) noexcept
{
    unsigned short mode;
    return stat_mode(path, mode) && (mode & _S_IFMT) == _S_IFREG;
}

bool is_directory(const char *path) noexcept
{
    unsigned short mode;
    return stat_mode(path, mode) && (mode & _S_IFMT) == _S_IFDIR;
}

bool same_file(const char *a, const char *b) noexcept
{
    BY_HANDLE_FILE_INFORMATION ia, ib;
    return file_identity(a, ia) && file_identity(b, ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

std::optional<std::uint64_t> regular_file_size(std::FILE *stream) noexcept
{
    if (stream == nullptr)
        return std::nullopt;
    struct _stat64 st;
    if (_fstat64(_fileno(stream), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG || st.st_size < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::size_t> read_at(std::FILE *stream, std::uint64_t offset, void *buffer, std::size_t n) noexcept
{
    if (stream == nullptr)
        return std::nullopt;
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK)
        return std::nullopt;
    // One ReadFile takes at most 4 GiB - 1; callers read far less at a time.
    const DWORD want = n > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<DWORD>(n);
    // An offset in the OVERLAPPED record makes the read positional; the handle's
    // own file pointer, which nothing here uses, may move.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(h, buffer, want, &got, &at))
        return GetLastError() == ERROR_HANDLE_EOF ? std::optional<std::size_t>(0) : std::nullopt;
    return static_cast<std::size_t>(got);
}

void start_writeback(std::FILE *) noexcept
{
    // Windows has no call that starts writing a file's cached data without also
    // waiting for it (FlushFileBuffers waits); its cache writes behind by itself.
}

unsigned long copy_file(const char *source, const char *target) noexcept
{
    if (source == nullptr || target == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (same_file(source, target))
        return ERROR_INVALID_PARAMETER;
    if (CopyFileA(source, target, FALSE))
        return 0;
    return GetLastError();
}

}  // namespace vx::platform
