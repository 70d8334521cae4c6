// The line-field parsers on arbitrary lines. The first byte chooses the parser of
// each field, its bounds and whether a keyword is expected; the rest is the line.
#include <climits>
#include <cmath>
#include <cstring>

#include "core/value_parsers.h"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const unsigned choice = data[0];
    char line[512];
    const std::size_t n = size - 1 < sizeof line - 1 ? size - 1 : sizeof line - 1;
    std::memcpy(line, data + 1, n);
    line[n] = '\0';

    const char *delimiters = (choice & 0x80) ? ", \t" : nullptr;
    const char *keyword = (choice & 0x40) ? "rate" : nullptr;
    const char *label = (choice & 0x20) ? "a label of more than forty characters for the message" : "";
    char message[U_PARSE_MESSAGE_SIZE];
    char text[2 + 31 + 1];  // the longest max_chars below, and its terminator
    char *next = line;
    for (int field = 0; field < 64; ++field) {
        int ok = 0;
        switch ((choice + static_cast<unsigned>(field)) % 3) {
        case 0: {
            int v;
            const int min = (choice & 1) ? INT_MIN : -5;
            const int max = (choice & 2) ? INT_MAX : 5;
            ok = u_next_int(next, delimiters, label, min, max, keyword, message, &v);
            break;
        }
        case 1: {
            double v;
            const double min = (choice & 4) ? -HUGE_VAL : 0.5;
            const double max = (choice & 8) ? HUGE_VAL : ((choice & 16) ? NAN : 6.0);
            ok = u_next_double(next, delimiters, label, min, max, keyword, message, &v);
            break;
        }
        default:
            ok = u_next_string(next, delimiters, label, 2 + (choice & 31), message, text);
            break;
        }
        next = nullptr;
        if (!ok && message[0] == '\0' && keyword == nullptr)
            break;  // nothing left on the line
    }
    return 0;
}
