// Keyword comparison and resolution names.
#include "core/text.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/memory.h"
#include "core/print.h"
#include "core/file_primitives.h"

namespace {

struct TextState {
    char phase_res_name[32];
};

TextState g_text;

char *copy_of(const char *text)
{
    const std::size_t size = std::strlen(text) + 1;
    auto *copy = static_cast<char *>(u_mem_alloc(size));
    if (copy != nullptr)
        std::memcpy(copy, text, size);
    return copy;
}

void to_upper(char *text)
{
    for (; *text != '\0'; ++text)
        *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

// Frees both working copies whatever way the comparison ends.
struct Copies {
    char *a;
    char *b;
    ~Copies()
    {
        u_mem_free(a);
        u_mem_free(b);
    }
};

}  // namespace

extern "C" int strxcmp(const char *a, const char *b)
{
    Copies copies{copy_of(a ? a : ""), copy_of(b ? b : "")};
    if (copies.a == nullptr || copies.b == nullptr) {
        u_print_hook()("strxcmp: out of memory\n");
        return 0;
    }
    // "ramp:" in a file matches the keyword RAMP.
    for (char *p = copies.a; *p != '\0'; ++p) {
        if (*p == ':')
            *p = ' ';
    }
    u_trim(copies.a);
    u_trim(copies.b);
    to_upper(copies.a);
    to_upper(copies.b);
    const int order = std::strcmp(copies.a, copies.b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

extern "C" const char *u_phase_res_name(int n)
{
    static const char *const kNames[] = {"LO", "HI", "SUPER"};
    const char *name = (n >= 0 && n < 3) ? kNames[n] : "UNKNOWN";
    std::snprintf(g_text.phase_res_name, sizeof g_text.phase_res_name, "%s (%d)", name, n);
    return g_text.phase_res_name;
}
