// Win32 files: UTF-16 paths go through the wide C runtime calls.
#include <windows.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <wchar.h>

#include <string>

#include "platform/files.hpp"

namespace vx::platform {
namespace {

std::wstring to_wide(const std::u16string &units)
{
    return std::wstring(units.begin(), units.end());
}

bool stat_mode(const char *path, unsigned short &mode)
{
    if (path == nullptr || path[0] == '\0')
        return false;
    if (is_wide_path(path)) {
        struct _stat64i32 st;
        if (_wstat64i32(to_wide(wide_path_units(path)).c_str(), &st) != 0)
            return false;
        mode = st.st_mode;
        return true;
    }
    struct _stat64i32 st;
    if (_stat64i32(path, &st) != 0)
        return false;
    mode = st.st_mode;
    return true;
}

}  // namespace

std::FILE *open_file(const char *path, const char *mode)
{
    if (!is_wide_path(path))
        return std::fopen(path, mode);
    const std::string narrow_mode(mode);
    const std::wstring wide_mode(narrow_mode.begin(), narrow_mode.end());
    return _wfopen(to_wide(wide_path_units(path)).c_str(), wide_mode.c_str());
}

bool is_regular_file(const char *path)
{
    unsigned short mode;
    return stat_mode(path, mode) && (mode & _S_IFMT) == _S_IFREG;
}

bool is_directory(const char *path)
{
    unsigned short mode;
    return stat_mode(path, mode) && (mode & _S_IFMT) == _S_IFDIR;
}

unsigned long copy_file(const char *source, const char *target)
{
    if (CopyFileA(source, target, FALSE))
        return 0;
    return GetLastError();
}

}  // namespace vx::platform
