#include "core/number_text.hpp"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace vx {
namespace {

bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// strtod on a copy, for the rare texts from_chars leaves to the C library: values
// out of range, whose result strtod defines (HUGE_VAL, or a denormal or zero).
template <typename T>
T c_library_value(const char *first, const char *last)
{
    const std::string copy(first, last);
    if constexpr (sizeof(T) == sizeof(float))
        return std::strtof(copy.c_str(), nullptr);
    else
        return std::strtod(copy.c_str(), nullptr);
}

template <typename T>
const char *scan_real_as(const char *p, const char *end, T &value)
{
    while (p < end && is_c_space(*p))
        ++p;
    const char *start = p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // from_chars would take a second sign itself; the C library does not.
    if (p == end || *p == '+' || *p == '-')
        return nullptr;

    T result{};
    const char *next = nullptr;
    if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        if (end - p >= 3 && (is_hex_digit(p[2]) || (p[2] == '.' && end - p >= 4 && is_hex_digit(p[3])))) {
            auto [ptr, ec] = std::from_chars(p + 2, end, result, std::chars_format::hex);
            if (ec == std::errc::result_out_of_range)
                result = c_library_value<T>(start, ptr);
            next = ptr;
        } else {
            result = 0;  // "0x" without hex digits is the number 0 followed by 'x'
            next = p + 1;
        }
    } else {
        auto [ptr, ec] = std::from_chars(p, end, result, std::chars_format::general);
        if (ec == std::errc::invalid_argument)
            return nullptr;
        if (ec == std::errc::result_out_of_range)
            result = c_library_value<T>(start, ptr);
        next = ptr;
    }
    value = negative ? -result : result;
    return next;
}

}  // namespace

const char *scan_integer(const char *p, const char *end, std::int64_t &value)
{
    while (p < end && is_c_space(*p))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end || *p < '0' || *p > '9')
        return nullptr;
    // Magnitude up to 2^63, so that INT64_MIN itself is representable.
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
    std::uint64_t magnitude = 0;
    bool saturated = false;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        const unsigned digit = static_cast<unsigned>(*p - '0');
        if (!saturated) {
            if (magnitude > (kLimit - digit) / 10)
                saturated = true;
            else
                magnitude = magnitude * 10 + digit;
        }
    }
    if (negative)
        value = saturated || magnitude == kLimit ? std::numeric_limits<std::int64_t>::min()
                                                 : -static_cast<std::int64_t>(magnitude);
    else
        value = saturated || magnitude >= kLimit ? std::numeric_limits<std::int64_t>::max()
                                                 : static_cast<std::int64_t>(magnitude);
    return p;
}

const char *scan_real(const char *p, const char *end, double &value)
{
    return scan_real_as(p, end, value);
}

const char *scan_real(const char *p, const char *end, float &value)
{
    return scan_real_as(p, end, value);
}

char *format_general(char *out, double value, int precision)
{
    char *last = std::to_chars(out, out + 32, value, std::chars_format::general, precision).ptr;
    // Widen a two-digit exponent ("e-07") to three ("e-007").
    char *e = last - 4;
    if (last - out > 4 && *e == 'e') {
        e[4] = e[3];
        e[3] = e[2];
        e[2] = '0';
        ++last;
    }
    return last;
}

char *format_integer(char *out, std::int64_t value)
{
    return std::to_chars(out, out + 21, value).ptr;
}

}  // namespace vx
