// The text-file lister.
#include "core/file_list.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "core/print.h"
#include "platform/file_handle.hpp"

namespace {

// fgets keeps at most 511 characters plus the NUL: a 510-character line with its '\n' is the
// longest that arrives whole.
constexpr int kLineSize = 512;

}  // namespace

extern "C" int u_list_file(const char *path, const char *prefix)
{
    vx::platform::FileHandle file(path ? vx::platform::open_file(path, "r") : nullptr);
    if (!file) {
        u_print_hook()("Cannot read file %s\n", path ? path : "(null)");
        return 0;
    }
    if (prefix == nullptr)
        prefix = "";
    char line[kLineSize];
    while (std::fgets(line, kLineSize, file.get()) != nullptr) {
        std::size_t n = std::strlen(line);
        // No trailing '\n' means an over-long line or an unterminated last line; either ends the
        // listing unprinted.
        if (n == 0 || line[n - 1] != '\n')
            break;
        line[--n] = '\0';
        // Strips a CR left from CR LF endings.
        if (n > 0 && line[n - 1] == '\r')
            line[--n] = '\0';
        u_print_hook()("%s%s\n", prefix, line);
    }
    return 0;
}
