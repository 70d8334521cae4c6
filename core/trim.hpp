// Trimming blanks from the ends of a text (internal, C++ only): the one rule behind
// u_trim and every C++ caller that trims a field.
#ifndef VEXA_CORE_TRIM_HPP
#define VEXA_CORE_TRIM_HPP

#include <string_view>

namespace vx {

// The blanks of u_trim: space, tab and newline. A carriage return is not one.
inline constexpr std::string_view kTrimBlanks = " \t\n";

// text without its leading and trailing characters from blanks; empty when
// nothing else is left. Serial replies, for one, pass " \t\r\n".
constexpr std::string_view trim(std::string_view text, std::string_view blanks = kTrimBlanks) noexcept
{
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace vx

#endif
