// Path rules and text-mode facts of the platform: what the directory search, the
// log appender and the default configuration paths need to know about the system
// they run on, in one place.
//
// Windows paths use a backslash and may start with a drive letter and a colon; its
// C runtime writes a text-mode line end as CR LF and hides the CR again on reading.
// POSIX paths use a slash, have no drive letters, and text mode changes nothing.
#ifndef VEXA_PLATFORM_PATHS_H
#define VEXA_PLATFORM_PATHS_H

#include <string>
#include <string_view>

namespace vx::platform {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
inline constexpr bool kDriveLetters = true;
// Bytes on disk that a text-mode read does not show, per line end.
inline constexpr long kTextModeHiddenPerLine = 1;
#else
inline constexpr char kPathSeparator = '/';
inline constexpr bool kDriveLetters = false;
inline constexpr long kTextModeHiddenPerLine = 0;
#endif

// A name that is not looked up relative to the search directories: it begins with
// the separator, with "." and the separator, or (Windows) with a drive letter and a
// colon.
inline bool is_absolute_path(const char *name) noexcept
{
    if (name[0] == kPathSeparator || (name[0] == '.' && name[1] == kPathSeparator))
        return true;
    const char c = name[0];
    return kDriveLetters && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && name[1] == ':';
}

// dir, the separator and name: a relative path built from its parts.
inline std::string join_path(std::string_view dir, std::string_view name)
{
    std::string path(dir);
    path += kPathSeparator;
    path += name;
    return path;
}

}  // namespace vx::platform

#endif
