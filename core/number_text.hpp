// Numbers in text, the way the library's text files and text protocols hold them.
//
// Reading follows the C library's scanning rules in the C locale (so files written by
// any version of the instrument software read the same) but works on a bounded range
// of characters and never needs a terminator. Writing follows printf's %g, except
// that an exponent always has at least three digits, as the instrument software has
// always written them on Windows; the result is the same on every platform.
//
// None of it looks at the C locale: a host application that runs with a comma as
// its decimal separator reads and writes the same texts ("1.5", never "1,5").
#ifndef VEXA_CORE_NUMBER_TEXT_H
#define VEXA_CORE_NUMBER_TEXT_H

#include <cstdint>
#include <string>

namespace vx {

// isspace() of the C locale.
constexpr bool is_c_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// As scanf's %d: skips white space, takes an optional sign and at least one digit.
// Values beyond the 64-bit range saturate (as strtol does); callers narrow to their
// field's width, keeping the low bits. Returns the position after the number, or
// nullptr when there is no number (value untouched).
const char *scan_integer(const char *p, const char *end, std::int64_t &value);

// As strtod / strtof: skips white space, then a decimal or hexadecimal number, an
// infinity or a NaN, with an optional sign. Out-of-range values become +-HUGE_VAL or
// a tiny/zero value as strtod gives them. Returns the position after the number, or
// nullptr when there is none (value untouched).
const char *scan_real(const char *p, const char *end, double &value);
const char *scan_real(const char *p, const char *end, float &value);

// The same for a NUL-terminated text, as strtoll / strtod with an end pointer
// would read it.
const char *scan_integer(const char *text, std::int64_t &value);
const char *scan_real(const char *text, double &value);

// printf("%.*g", precision, value) with an exponent of at least three digits.
// out needs room for 32 characters; returns the end of the text (not terminated).
char *format_general(char *out, double value, int precision);

// printf("%d") of any 64-bit value; out needs 21 characters. Returns the end.
char *format_integer(char *out, std::int64_t value);

// printf("%*.*f", width, precision, value): fixed notation with precision decimals
// (6 when negative), right-aligned in width characters. Text commands such as the
// wave monitor's "SS=1.500000" are built with it.
std::string format_fixed(double value, int precision = 6, int width = 0);

}  // namespace vx

#endif
