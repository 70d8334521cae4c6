/*
 * Builds the frames sent to the serial controller and checks and parses the lines it sends back,
 * with no port involved. frame appends the checksum character and a line feed to a command text.
 * classify recomputes that checksum over a received line and sorts the line by its first
 * characters. parse_numbers and parse_config then read the arguments of a line that is already
 * classified, always starting after the first two characters. Every result that is a string_view
 * points into the caller's buffer and is only valid while that buffer lives.
 */
#include "motion/serial_protocol.hpp"

#include <cstring>

#include "core/number_text.hpp"

namespace vx::motion::serial {

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// The next blank-separated word of text from pos; empty at the end.
std::string_view next_word(std::string_view text, std::size_t &pos)
{
    // Only space and tab count as blanks. pos is left just past the word, so repeated calls walk
    // the text word by word.
    while (pos < text.size() && is_blank(text[pos]))
        ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && !is_blank(text[pos]))
        ++pos;
    return text.substr(start, pos - start);
}

// Succeeds only when the whole word parses and fits in [min, max]. value is untouched on failure.
bool whole_integer(std::string_view word, std::int64_t min, std::int64_t max, std::int64_t &value)
{
    if (word.empty())
        return false;
    // scan_integer accepts leading blanks; a word has none.
    std::int64_t v = 0;
    const char *end = word.data() + word.size();
    if (vx::scan_integer(word.data(), end, v) != end || v < min || v > max)
        return false;
    value = v;
    return true;
}

}  // namespace

char checksum_char(std::string_view text) noexcept
{
    unsigned sum = 0;
    for (char c : text)
        sum += static_cast<unsigned char>(c);
    // The & 0xFF does not change the result, since & 0x3F keeps only the low six bits. Example:
    // "RS " sums 82 + 83 + 32 = 197 (0xC5), and 0xC5 & 0x3F = 0x05, | 0x40 = 0x45, which is 'E'.
    return static_cast<char>(((sum & 0xFFu) & 0x3Fu) | 0x40u);
}

std::string frame(std::string_view text)
{
    std::string line(text);
    line.push_back(checksum_char(text));
    line.push_back('\n');
    return line;
}

Line classify(std::string_view line) noexcept
{
    Line out;
    if (line.empty())
        return out;
    // The last character is taken as the checksum. A one-character line leaves empty text, whose
    // checksum is 0x40, so "@" alone classifies as Other with empty text.
    const std::string_view text = line.substr(0, line.size() - 1);
    if (checksum_char(text) != line.back())
        return out;
    out.text = text;
    if (!text.empty() && text[0] == kAck)
        out.kind = LineKind::Ack;
    else if (!text.empty() && text[0] == kNak)
        out.kind = LineKind::Nak;
    else if (out.starts_with("RP") || out.starts_with("RF") || out.starts_with("EP") ||
             out.starts_with("EL"))
        out.kind = LineKind::Report;
    else
        out.kind = LineKind::Other;
    return out;
}

// Skips the first two characters whatever they are; the mnemonic is not checked here. A missing,
// malformed, out-of-range or extra word makes it return false, with values already written up to
// that point.
bool parse_numbers(std::string_view text, std::int64_t *values, int count, std::int64_t min,
                   std::int64_t max) noexcept
{
    if (text.size() < 2)
        return false;
    std::size_t pos = 2;
    for (int i = 0; i < count; ++i) {
        if (!whole_integer(next_word(text, pos), min, max, values[i]))
            return false;
    }
    return next_word(text, pos).empty();
}

// Skips the first two characters without checking them. The name must be 1 to 15 characters, and
// the version numbers must be 0 to 65535 with nothing after them. Example: "RC ABC 2 5" gives
// "ABC", 2 and 5. Outputs are written only on success.
bool parse_config(std::string_view text, char name[16], std::uint16_t &major,
                  std::uint16_t &minor) noexcept
{
    if (text.size() < 2)
        return false;
    std::size_t pos = 2;
    const std::string_view word = next_word(text, pos);
    std::int64_t v[2] = {};
    if (word.empty() || word.size() > 15 || !whole_integer(next_word(text, pos), 0, 65535, v[0]) ||
        !whole_integer(next_word(text, pos), 0, 65535, v[1]) || !next_word(text, pos).empty())
        return false;
    std::memcpy(name, word.data(), word.size());
    name[word.size()] = '\0';
    major = static_cast<std::uint16_t>(v[0]);
    minor = static_cast<std::uint16_t>(v[1]);
    return true;
}

}  // namespace vx::motion::serial
