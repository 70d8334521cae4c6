// File status times, for readers that skip re-reading an unchanged file.
#ifndef VEXA_PLATFORM_FILE_TIMES_H
#define VEXA_PLATFORM_FILE_TIMES_H

#include <cstdint>

namespace vx::platform {

// Modification time and status-change time (Windows: creation time) in the
// platform's finest unit; only equality between two readings is meaningful.
struct FileTimes {
    std::int64_t modified = 0;
    std::int64_t changed = 0;

    bool operator==(const FileTimes &) const = default;
};

// False when the file's status cannot be read. Wide-path convention as
// platform/files.h.
bool file_times(const char *path, FileTimes &times) noexcept;

}  // namespace vx::platform

#endif
