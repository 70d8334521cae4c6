// Keyword comparison and resolution names.
#include "core/text.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/hook_block.hpp"
#include "core/print.h"
#include "core/file_primitives.h"

namespace {

// Holds the text that u_phase_res_name returns. It is one process-wide buffer with no lock.
struct TextState {
    char phase_res_name[32];
};

TextState g_text;

// The copy includes the terminator. It is empty when the hook allocation fails.
vx::HookPtr<char> copy_of(const char *text)
{
    const std::size_t size = std::strlen(text) + 1;
    vx::HookPtr<char> copy = vx::hook_alloc<char>(size);
    if (copy)
        std::memcpy(copy.get(), text, size);
    return copy;
}

void to_upper(char *text)
{
    for (; *text != '\0'; ++text)
        *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

}  // namespace

extern "C" int strxcmp(const char *a, const char *b)
{
    // Both keywords are copied because the colon replacement, trimming and upper-casing all
    // rewrite in place, and the callers' texts are const.
    const vx::HookPtr<char> copy_a = copy_of(a ? a : "");
    const vx::HookPtr<char> copy_b = copy_of(b ? b : "");
    if (!copy_a || !copy_b) {
        u_print_hook()("strxcmp: out of memory\n");
        return 0;
    }
    // "ramp:" in a file matches the keyword RAMP.
    for (char *p = copy_a.get(); *p != '\0'; ++p) {
        if (*p == ':')
            *p = ' ';
    }
    // Trimming comes after the colon replacement, so a trailing colon, as in "ramp:", becomes a
    // trailing blank and is trimmed away.
    u_trim(copy_a.get());
    u_trim(copy_b.get());
    to_upper(copy_a.get());
    to_upper(copy_b.get());
    // strcmp compares as unsigned characters. Its sign is reduced to -1, 0 or 1.
    const int order = std::strcmp(copy_a.get(), copy_b.get());
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

extern "C" const char *u_phase_res_name(int n)
{
    static const char *const kNames[] = {"LO", "HI", "SUPER"};
    const char *name = (n >= 0 && n < 3) ? kNames[n] : "UNKNOWN";
    // Example: n = 1 gives "HI (1)" and n = 7 gives "UNKNOWN (7)". Even "UNKNOWN (-2147483648)"
    // fits in the 32 bytes.
    std::snprintf(g_text.phase_res_name, sizeof g_text.phase_res_name, "%s (%d)", name, n);
    return g_text.phase_res_name;
}
