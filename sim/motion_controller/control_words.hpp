// Numbers of the control protocol that the serial words do not cover: real
// numbers, written so that they read back exactly whatever the locale.
#ifndef VEXA_SIM_MOTION_CONTROLLER_CONTROL_WORDS_HPP
#define VEXA_SIM_MOTION_CONTROLLER_CONTROL_WORDS_HPP

#include <charconv>
#include <optional>
#include <string>

namespace vx::sim {

inline std::string real_word(double v)
{
    char text[40];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    return ec == std::errc() ? std::string(text, end) : std::string("0");
}

inline std::optional<double> real_of(const std::string &word)
{
    double v = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
    if (ec != std::errc() || end != word.data() + word.size())
        return std::nullopt;
    return v;
}

}  // namespace vx::sim

#endif
