// An open C stream that closes itself: the one RAII wrapper for files that the
// library's readers and writers share.
#ifndef VEXA_PLATFORM_FILE_HANDLE_H
#define VEXA_PLATFORM_FILE_HANDLE_H

#include <cstdio>
#include <memory>

#include "platform/files.hpp"

namespace vx::platform {

struct FileCloser {
    void operator()(std::FILE *f) const
    {
        if (f != nullptr)
            std::fclose(f);
    }
};

using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// open_file (wide-path convention) into a handle; empty on failure.
inline FileHandle open_file_handle(const char *path, const char *mode)
{
    return FileHandle(open_file(path, mode));
}

}  // namespace vx::platform

#endif
