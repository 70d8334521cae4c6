// Coordinate-pair text files.
#include "datafiles/coord_pairs.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/atomic_write.hpp"
#include "core/errors.h"
#include "core/growing_array.hpp"
#include "core/memory.h"
#include "core/number_text.hpp"
#include "core/print.h"
#include "core/trim.hpp"
#include "platform/file_handle.hpp"

namespace {

constexpr int kLineSize = 512;
constexpr int kGrowStep = 100;
constexpr const char *kSeparators = " ,\t\r\n";

// A single from a field that must begin with a number; text after the number is
// ignored. Values beyond the single range become infinities rather than an
// undefined conversion.
bool field_value(const char *field, float &value)
{
    if (field == nullptr)
        return false;
    double v = 0;
    if (vx::scan_real(field, v) == nullptr)
        return false;
    if (v > FLT_MAX)
        value = HUGE_VALF;
    else if (v < -FLT_MAX)
        value = -HUGE_VALF;
    else
        value = static_cast<float>(v);
    return true;
}

// Only blanks, tabs and line ends (a CR of a CR LF file read on POSIX included).
bool blank_line(const char *line)
{
    return vx::trim(line, " \t\r\n").empty();
}

// Splits the line (a copy) into x and y.
bool parse_pair(const char *line, coord_pair &pair)
{
    char copy[kLineSize];
    std::snprintf(copy, sizeof copy, "%s", line);
    char *rest = nullptr;
    const char *x_field = nullptr;
    const char *y_field = nullptr;
    // strtok_r is not on every platform; a hand split keeps the tokenizer of the
    // line-field parsers untouched.
    char *p = copy;
    for (int i = 0; i < 2; ++i) {
        p += std::strspn(p, kSeparators);
        if (*p == '\0')
            break;
        rest = p + std::strcspn(p, kSeparators);
        if (*rest != '\0')
            *rest++ = '\0';
        (i == 0 ? x_field : y_field) = p;
        p = rest;
    }
    return field_value(x_field, pair.x) && field_value(y_field, pair.y);
}

}  // namespace

extern "C" int coord_pairs_read_file(const char *path, coord_pair_list *list)
{
    if (path == nullptr || list == nullptr)
        return ERR_INVALID_PARAM;
    vx::platform::FileHandle file = vx::platform::open_file_handle(path, "r");
    if (!file)
        return ERR_CANT_OPEN_FILE;

    // Pairs collected while reading, before the list is sized once for all of them.
    vx::GrowingArray<coord_pair, kGrowStep> pairs;
    char line[kLineSize] = "";
    int line_no = 0;
    bool failed = false;
    while (std::fgets(line, sizeof line, file.get()) != nullptr) {
        ++line_no;
        if (line[0] == '#' || blank_line(line))
            continue;
        coord_pair pair{};
        if (!parse_pair(line, pair)) {
            failed = true;
            break;
        }
        if (!pairs.push(pair)) {
            u_print_hook()("Out of memory\n");
            failed = true;
            break;
        }
    }
    if (!failed) {
        line_no = 0;
        if (pairs.count() == 0) {
            u_print_hook()("No coordinate pair data found.\n");
            failed = true;
        } else if (coord_pair_list_resize(list, pairs.count(), 0) != 0) {
            failed = true;
        } else {
            std::memcpy(list->data, pairs.data(),
                        static_cast<std::size_t>(pairs.count()) * sizeof(coord_pair));
        }
    }
    if (failed) {
        coord_pair_list_clear(list);
        u_print_hook()("Error in data file %s\n", path);
        if (line_no > 0)
            u_print_hook()("Line %d:\n%s\n", line_no, line);
        return ERR_CANT_READ_FILE;
    }
    return 0;
}

extern "C" int coord_pairs_write_file(const char *path, const coord_pair_list *list)
{
    if (path == nullptr || list == nullptr || list->count < 0 || (list->count > 0 && list->data == nullptr))
        return ERR_INVALID_PARAM;
    vx::AtomicWriteOptions options;
    options.mode = "w";
    options.create_code = ERR_CANT_OPEN_FILE;
    return vx::write_file_atomically(path, options, [list](std::FILE *f) -> int {
        // "%13.6g %13.6g", with the library's own %g so that exponents read the same
        // on every platform.
        for (int32_t i = 0; i < list->count; ++i) {
            char x[40];
            char y[40];
            *vx::format_general(x, static_cast<double>(list->data[i].x), 6) = '\0';
            *vx::format_general(y, static_cast<double>(list->data[i].y), 6) = '\0';
            if (std::fprintf(f, "%13s %13s\n", x, y) < 0)
                return ERR_CANT_WRITE_FILE;
        }
        return 0;
    });
}
