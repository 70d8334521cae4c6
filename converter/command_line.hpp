// What the data-set commands (gridconv, gridinfo) share: the meaning of their exit
// status, and the refusal of a path the library would read as UTF-16.
#ifndef VEXA_CONVERTER_COMMAND_LINE_HPP
#define VEXA_CONVERTER_COMMAND_LINE_HPP

#include <cstdio>

#include "platform/files.hpp"

namespace vx::command {

enum ExitStatus {
    kDone = 0,
    kBadCommandLine = 1,
    kInputMissing = 2,
    kOutputExists = 3,
    kReadError = 4,
    kWriteError = 5,
};

// A path the library would take for a UTF-16 one (its first two bytes a byte-order
// mark, by the library's wide-path convention) would be read past the end of the
// argument: it is refused, named by its bytes. True when refused.
inline bool refuse_marked_path(const char *program, const char *path)
{
    if (path == nullptr || !platform::is_wide_path(path))
        return false;
    std::fprintf(stderr, "%s: a path may not begin with the bytes %02X %02X (a UTF-16 byte-order mark)\n", program,
                 static_cast<unsigned char>(path[0]), static_cast<unsigned char>(path[1]));
    return true;
}

}  // namespace vx::command

#endif
