// The time-stamped printer.
#include "core/print_stamped.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/timing.h"

namespace {

// Whether the whole formatted message (longer than the buffer) ends a line.
U_PRINTF_LIKE(2, 0) bool ends_line(int length, const char *format, va_list args)
{
    // The string holds exactly length characters, and passing size + 1 lets vsnprintf put its
    // terminator in the slot std::string keeps after its data. A failed allocation answers false,
    // so the cut text then gets no newline added.
    try {
        std::string full(static_cast<std::size_t>(length), '\0');
        std::vsnprintf(full.data(), full.size() + 1, format, args);
        return !full.empty() && full.back() == '\n';
    } catch (...) {
        return false;
    }
}

}  // namespace

extern "C" int u_print_stamped(const char *format, ...)
{
    char buffer[U_STAMPED_MAX_TEXT + 1];
    u_time_stamp(buffer);
    const u_print_fn hook = u_print_hook();
    int total = hook("%s ", buffer);

    va_list args;
    va_start(args, format);
    // buffer first held the time stamp and is now reused for the message. The first vsnprintf
    // consumes args, so ends_line formats from this copy.
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    // Example: a 600-character message ending in a newline leaves 511 characters in buffer, and
    // the last one kept, at index 510, becomes that newline.
    if (length > U_STAMPED_MAX_TEXT && ends_line(length, format, again))
        buffer[U_STAMPED_MAX_TEXT - 1] = '\n';
    va_end(again);
    va_end(args);
    // On a formatting error only the stamp has been printed.
    if (length < 0)
        return total;
    total += hook("%s", buffer);
    return total;
}
