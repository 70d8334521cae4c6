#include "core/number_text.hpp"

#include <charconv>
#include <cstring>
#include <limits>
#include <string>

namespace vx {
namespace {

bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// What strtod gives for a number from_chars finds out of range: an infinity when
// its magnitude is too large, zero when it is too small. The number's decimal (or,
// for hexadecimal, binary) order of magnitude tells the two apart. Worked out here
// rather than asked of strtod, which reads the decimal point of the C locale.
template <typename T>
T out_of_range_value(const char *first, const char *last, bool hex)
{
    const char exponent_mark = hex ? 'p' : 'e';
    const int digit_weight = hex ? 4 : 1;
    long long order = 0;  // place of the first non-zero digit, in digits
    bool seen_digit = false;
    bool after_point = false;
    const char *p = first;
    for (; p < last; ++p) {
        const char c = *p;
        if (c == '.') {
            after_point = true;
            continue;
        }
        if ((c | 0x20) == exponent_mark)
            break;
        if (!seen_digit && c != '0')
            seen_digit = true;
        if (seen_digit && !after_point)
            ++order;
        else if (!seen_digit && after_point)
            --order;
    }
    long long exponent = 0;
    if (p < last) {
        std::int64_t e = 0;
        if (scan_integer(p + 1, last, e) != nullptr)
            exponent = e > 100000 ? 100000 : (e < -100000 ? -100000 : e);
    }
    const bool too_large = order * digit_weight + exponent > 0;
    return too_large ? std::numeric_limits<T>::infinity() : T{0};
}

template <typename T>
const char *scan_real_as(const char *p, const char *end, T &value)
{
    while (p < end && is_c_space(*p))
        ++p;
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
                result = out_of_range_value<T>(p + 2, ptr, true);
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
            result = out_of_range_value<T>(p, ptr, false);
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

const char *scan_integer(const char *text, std::int64_t &value)
{
    return scan_integer(text, text + std::strlen(text), value);
}

const char *scan_real(const char *text, double &value)
{
    return scan_real(text, text + std::strlen(text), value);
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

std::string format_fixed(double value, int precision, int width)
{
    // The longest fixed text of a double: 309 integer digits, a sign, the point
    // and the decimals.
    char text[320 + 64];
    const int decimals = precision < 0 ? 6 : (precision > 60 ? 60 : precision);
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    std::string out = ec == std::errc() ? std::string(text, end) : std::string();
    if (width > 0 && out.size() < static_cast<std::size_t>(width))
        out.insert(0, static_cast<std::size_t>(width) - out.size(), ' ');
    return out;
}

}  // namespace vx
