// Byte order and file primitives.
#include "core/file_primitives.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/print.h"
#include "core/trim.hpp"
#include "platform/files.hpp"

extern "C" void u_swap_bytes(void *value, int size)
{
    // The size is checked before the NULL test, so a bad size aborts even when value is NULL.
    if (size != 2 && size != 4 && size != 8) {
        u_print_hook()("u_swap_bytes: n=%d\n", size);
        std::abort();
    }
    if (value == nullptr)
        return;
    auto *bytes = static_cast<unsigned char *>(value);
    // For size 4 the bytes 01 02 03 04 become 04 03 02 01.
    std::reverse(bytes, bytes + size);
}

extern "C" int u_file_exists(const char *path)
{
    return vx::platform::is_regular_file(path) ? 1 : 0;
}

extern "C" int u_copy_file(const char *source, const char *target)
{
    if (source == nullptr || target == nullptr)
        return ERR_INVALID_PARAM;
    const unsigned long error = vx::platform::copy_file(source, target);
    if (error == 0)
        return 0;
    u_print_hook()("u_copy_file failed: win_err = %d\n", static_cast<int>(error));
    return ERR_CANT_WRITE_FILE;
}

extern "C" int u_trim(char *text)
{
    if (text == nullptr)
        return 0;
    const std::size_t length = std::strlen(text);
    const std::string_view kept = vx::trim(std::string_view(text, length));
    // memmove, because the kept text lies in the same buffer and the ranges may overlap; nothing
    // moves when all of it was blank.
    if (!kept.empty())
        std::memmove(text, kept.data(), kept.size());
    text[kept.size()] = '\0';
    // The old length minus what is kept: "  ab " has length 5, keeps 2 and returns 3.
    return static_cast<int>(length - kept.size());
}
