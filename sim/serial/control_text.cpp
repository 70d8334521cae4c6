/*
 * Converts between the control protocol's text and values: split_words and join_words move between
 * a line and its words, hex_of and bytes_of between bytes and hexadecimal, and number_of reads a
 * signed decimal. ok_reply and error_reply build reply lines, and ok_words reads one back through
 * split_words.
 */
#include "sim/serial/control_text.hpp"

#include <charconv>

namespace vx::sim {

Words split_words(const std::string &line)
{
    Words words;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t space = line.find(' ', at);
        const std::size_t end = space == std::string::npos ? line.size() : space;
        // Runs of spaces give empty pieces, which are dropped, so "a  b " gives two words and an
        // empty or all-space line gives none.
        if (end > at)
            words.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

std::string join_words(const Words &words)
{
    std::string line;
    for (const std::string &w : words) {
        if (!line.empty())
            line += ' ';
        line += w;
    }
    return line;
}

std::string hex_of(const Bytes &bytes)
{
    if (bytes.empty())
        return "-";
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : bytes) {
        // Each byte becomes two lowercase digits, high nibble first: 0x3a gives "3a".
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

std::optional<Bytes> bytes_of(const std::string &hex)
{
    // The "-" marker is checked first, so it reads back as no bytes; an empty or odd-length text
    // is refused.
    if (hex == "-")
        return Bytes{};
    if (hex.empty() || hex.size() % 2 != 0)
        return std::nullopt;
    Bytes bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        std::uint8_t b = 0;
        const auto r = std::from_chars(hex.data() + i, hex.data() + i + 2, b, 16);
        // The end check refuses a pair whose second character is not a hex digit, where from_chars
        // would stop after one; either letter case is accepted.
        if (r.ec != std::errc() || r.ptr != hex.data() + i + 2)
            return std::nullopt;
        bytes.push_back(b);
    }
    return bytes;
}

std::optional<std::int64_t> number_of(const std::string &word)
{
    std::int64_t value = 0;
    const char *end = word.data() + word.size();
    const auto r = std::from_chars(word.data(), end, value);
    // The end check refuses trailing text such as "12x"; a leading "+" or an out-of-range value
    // also fails the parse.
    if (word.empty() || r.ec != std::errc() || r.ptr != end)
        return std::nullopt;
    return value;
}

std::string ok_reply(const Words &words)
{
    return words.empty() ? "ok" : "ok " + join_words(words);
}

std::string error_reply(const std::string &text)
{
    return "error " + text;
}

std::optional<Words> ok_words(const std::string &reply)
{
    Words words = split_words(reply);
    if (words.empty() || words[0] != "ok")
        return std::nullopt;
    // Only the leading "ok" is removed, so a bare "ok" yields an empty list, not nullopt.
    words.erase(words.begin());
    return words;
}

}  // namespace vx::sim
