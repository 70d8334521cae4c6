// Shared pieces of the fuzz targets: the fuzzer's bytes as a temporary file for
// readers that take a path, and a print hook that formats every message (so that a
// bad argument list shows up) without printing it.
#ifndef VEXA_FUZZ_INPUT_H
#define VEXA_FUZZ_INPUT_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "core/print.h"
#include "platform/system.hpp"

namespace vx::fuzz {

// A temporary file holding the input; removed when the object goes.
class InputFile {
public:
    InputFile(const std::uint8_t *data, std::size_t size)
    {
        const std::optional<std::string> name = platform::temp_file_name("_fz");
        if (!name)
            return;
        std::FILE *f = std::fopen(name->c_str(), "wb");
        if (f == nullptr) {
            platform::remove_file(name->c_str());
            return;
        }
        const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
        std::fclose(f);
        if (!written) {
            platform::remove_file(name->c_str());
            return;
        }
        path_ = *name;
    }
    ~InputFile()
    {
        if (!path_.empty())
            platform::remove_file(path_.c_str());
    }
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    bool ok() const { return !path_.empty(); }
    const char *path() const { return path_.c_str(); }

private:
    std::string path_;
};

U_PRINTF_LIKE(1, 2) inline int format_silently(const char *format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return n;
}

inline void quiet_library()
{
    u_set_print_hook(&format_silently);
}

// The body of a target whose reader takes a path: fn(path) on the input as a file.
template <typename Fn>
int run_on_file(const std::uint8_t *data, std::size_t size, Fn fn)
{
    quiet_library();
    InputFile input(data, size);
    if (input.ok())
        fn(input.path());
    return 0;
}

}  // namespace vx::fuzz

#endif
