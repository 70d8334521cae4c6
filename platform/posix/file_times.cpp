// POSIX file status times, to the nanosecond.
#include <sys/stat.h>

#include <new>
#include <string>

#include "platform/file_times.hpp"
#include "platform/files.hpp"

namespace vx::platform {

// On any false return, times is left untouched; both fields are written only after stat has
// succeeded.
bool file_times(const char *path, FileTimes &times) noexcept
{
    try {
        if (path == nullptr || path[0] == '\0')
            return false;
        // A path that is_wide_path accepts is converted from its UTF-16 units to UTF-8 for stat;
        // any other path is passed as it is.
        const std::string native =
            is_wide_path(path) ? utf16_to_utf8(wide_path_units(path)) : std::string(path);
        struct stat st;
        if (::stat(native.c_str(), &st) != 0)
            return false;
        // The seconds are widened to 64 bits before scaling, so 2 s and 500 ns give 2000000500.
        times.modified = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
        times.changed = std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
        return true;
    } catch (const std::bad_alloc &) {
        // Only the string conversion can throw; running out of memory becomes false, as the
        // function is noexcept.
        return false;
    }
}

}  // namespace vx::platform
