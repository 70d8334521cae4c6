// Win32 AtomicFile: a temporary created with CREATE_NEW beside the target,
// FlushFileBuffers, then MoveFileExW with or without MOVEFILE_REPLACE_EXISTING.
//
// A replaced file keeps what its attributes say about writing: a read-only target
// is refused up front, as opening it for writing would be.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <string>

#include "platform/atomic_file.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"

namespace vx::platform {

// Wide forms of the target and of the temporary beside it; open_temporary creates it and hands it
// to the caller, and finish or discard deletes it.
struct detail::AtomicFileState {
    std::wstring target;
    std::wstring temporary;
};

namespace {

// place tries up to 51 times in all, with a 20 ms sleep between tries.
constexpr int kPlaceAttempts = 50;
constexpr std::uint32_t kPlaceRetryMs = 20;

// A wide path's units are copied as they are; any other path is converted from the ANSI code page,
// where the first call counts the units including the terminator, which the resize drops.
// Conversion failure gives an empty string, which open_temporary treats as failure.
std::wstring wide_target(const char *path)
{
    if (is_wide_path(path)) {
        const std::u16string units = wide_path_units(path);
        return std::wstring(units.begin(), units.end());
    }
    const int n = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    if (n <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), n);
    wide.resize(static_cast<std::size_t>(n - 1));
    return wide;
}

// "dir\.name.XXXXXXXX.tmp" beside the target.
std::wstring temporary_name(const std::wstring &target, std::uint32_t salt)
{
    // Splits after the last separator, ':' included, and keeps the name to 200 characters;
    // "C:\data\log.txt" with salt 0x1a2b gives "C:\data\.log.txt.00001a2b.tmp".
    const std::size_t cut = target.find_last_of(L"\\/:");
    const std::wstring dir = cut == std::wstring::npos ? std::wstring() : target.substr(0, cut + 1);
    std::wstring name = cut == std::wstring::npos ? target : target.substr(cut + 1);
    if (name.size() > 200)
        name.resize(200);
    wchar_t suffix[32];
    std::swprintf(suffix, 32, L".%08lx.tmp", static_cast<unsigned long>(salt));
    return dir + L"." + name + suffix;
}

}  // namespace

std::FILE *detail::open_temporary(AtomicFileState *&out, const char *target, const char *mode) noexcept
{
    try {
        auto state = std::make_unique<AtomicFileState>();
        state->target = wide_target(target);
        if (state->target.empty())
            return nullptr;
        // An existing target that is a directory or read-only is refused; a target that does not
        // exist yet passes.
        const DWORD attributes = GetFileAttributesW(state->target.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
            return nullptr;
        // The salt mixes the process id with the tick count and is stepped after each try, so up
        // to 100 different names are tried; CREATE_NEW fails with an "exists" error on a name in
        // use, which moves on, while any other error gives up at once.
        std::uint32_t salt = GetCurrentProcessId() * 2654435761u ^ GetTickCount();
        HANDLE h = INVALID_HANDLE_VALUE;
        for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt, salt = salt * 1664525u + 1013904223u) {
            state->temporary = temporary_name(state->target, salt);
            // Other processes may read or delete the temporary while it is written, but not write
            // to it.
            h = CreateFileW(state->temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
                GetLastError() != ERROR_ALREADY_EXISTS)
                return nullptr;
        }
        if (h == INVALID_HANDLE_VALUE)
            return nullptr;
        // Text mode unless mode has 'b', as fopen reads its mode.
        const bool text = std::strchr(mode, 'b') == nullptr;
        // On success the descriptor owns the handle, which is why a later failure closes the
        // descriptor rather than the handle.
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), text ? _O_TEXT : _O_BINARY);
        if (fd < 0) {
            CloseHandle(h);
            DeleteFileW(state->temporary.c_str());
            return nullptr;
        }
        std::FILE *f = _fdopen(fd, mode);
        if (f == nullptr) {
            _close(fd);
            DeleteFileW(state->temporary.c_str());
            return nullptr;
        }
        // Ownership of the state passes to the caller only here; each earlier return lets
        // unique_ptr free it.
        out = state.release();
        return f;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// Flushes only what the system holds for the handle; data still in the stream's own buffer is not
// written by this call.
bool detail::sync_to_disk(const AtomicFileState &, std::FILE *stream) noexcept
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle) != 0;
}

CommitResult detail::place(const AtomicFileState &state, Placement placement) noexcept
{
    // MOVEFILE_WRITE_THROUGH makes the move return only once it is on disk.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (placement == Placement::replace ? MOVEFILE_REPLACE_EXISTING : 0);
    // A target that another process holds open, or is itself replacing at this
    // moment, refuses the move for that moment only: try again for a while
    // before calling it a failure.
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(state.temporary.c_str(), state.target.c_str(), flags))
            return CommitResult::done;
        const DWORD error = GetLastError();
        // Without replace, an existing target is reported at once and never retried.
        if (placement == Placement::no_replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS))
            return CommitResult::target_exists;
        const bool passing = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
                             error == ERROR_LOCK_VIOLATION;
        // Only access, sharing and lock refusals are retried; any other error fails at once.
        if (!passing || attempt == kPlaceAttempts)
            return CommitResult::place_failed;
        sleep_ms(kPlaceRetryMs);
    }
}

// The temporary has already been moved into place, so only the state is freed; discard also
// deletes the temporary.
void detail::finish(AtomicFileState *state) noexcept
{
    delete state;
}

void detail::discard(AtomicFileState *state) noexcept
{
    DeleteFileW(state->temporary.c_str());
    delete state;
}

}  // namespace vx::platform
