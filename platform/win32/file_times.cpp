// Win32 file status times, in 100 ns units.
#include <windows.h>

#include <new>
#include <string>

#include "platform/file_times.hpp"
#include "platform/files.hpp"

namespace vx::platform {
namespace {

// Joins the two 32-bit halves into one count of 100 ns units since 1601.
std::int64_t ticks(const FILETIME &t)
{
    return (static_cast<std::int64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

}  // namespace

// False for a null or empty path, a path the system cannot read attributes of, or an allocation
// failure while building a wide path; times is written only on success.
bool file_times(const char *path, FileTimes &times) noexcept
{
    try {
        if (path == nullptr || path[0] == '\0')
            return false;
        WIN32_FILE_ATTRIBUTE_DATA data;
        BOOL ok;
        if (is_wide_path(path)) {
            const std::u16string units = wide_path_units(path);
            const std::wstring wide(units.begin(), units.end());
            ok = GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data);
        } else {
            ok = GetFileAttributesExA(path, GetFileExInfoStandard, &data);
        }
        if (!ok)
            return false;
        times.modified = ticks(data.ftLastWriteTime);
        // changed takes the creation time, as the attribute data carries only creation,
        // last-access and last-write times.
        times.changed = ticks(data.ftCreationTime);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

}  // namespace vx::platform
