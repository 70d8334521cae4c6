// Byte order and file primitives.
#include "datafiles/primitives.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/print.h"
#include "platform/files.hpp"

extern "C" void u_swap_bytes(void *value, int size)
{
    // Any other size prints the size and aborts the process; there is no error return.
    if (size != 2 && size != 4 && size != 8) {
        u_print_hook()("u_swap_bytes: n=%d\n", size);
        std::abort();
    }
    auto *bytes = static_cast<unsigned char *>(value);
    // Reversing the bytes in place converts between big- and little-endian for each of the three
    // widths.
    std::reverse(bytes, bytes + size);
}

extern "C" int u_file_exists(const char *path)
{
    return vx::platform::is_regular_file(path) ? 1 : 0;
}

extern "C" int u_copy_file(const char *source, const char *target)
{
    const unsigned long error = vx::platform::copy_file(source, target);
    if (error == 0)
        return 0;
    // Whatever the platform error number was, it is printed and then reported as
    // ERR_CANT_WRITE_FILE.
    u_print_hook()("u_copy_file failed: win_err = %d\n", static_cast<int>(error));
    return ERR_CANT_WRITE_FILE;
}

namespace {

bool is_blank(char c)
{
    // Only space, tab and LF count; a CR or any other character is kept.
    return c == ' ' || c == '\t' || c == '\n';
}

}  // namespace

extern "C" int u_trim(char *text)
{
    const std::size_t length = std::strlen(text);
    std::size_t first = 0;
    while (first < length && is_blank(text[first]))
        ++first;
    std::size_t end = length;  // one past the last character kept
    while (end > first && is_blank(text[end - 1]))
        --end;
    const std::size_t kept = end - first;
    // memmove, because the kept text and its new place can overlap.
    std::memmove(text, text + first, kept);
    text[kept] = '\0';
    // Characters removed from both ends together: "  ab\n" of length 5 keeps 2 and returns 3.
    return static_cast<int>(length - kept);
}
