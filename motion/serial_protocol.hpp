// The serial motion controller's line protocol, without the port (internal).
//
// Host to controller: the command text, one checksum character, a line feed.
// The checksum character is (sum of the text's bytes mod 256) AND 0x3F, OR 0x40,
// always 0x40 to 0x7F. Command texts are a two-letter mnemonic and blank-separated
// arguments ("RS ", "MV 2 -1500", "AA 6 200 ").
//
// Controller to host: lines ended by CR or LF whose last character is the
// checksum of the characters before it. The first character is 0x06 for an
// acknowledgement or 0x15 for a negative one; otherwise the first two characters
// are a reply mnemonic (the command's own) or one of the unsolicited lines RP
// (position report), RF (function key), EP (emergency stop), EL (controller
// reset). Arguments follow the mnemonic, separated by blanks.
//
// These functions only look at bytes: the reply parser is what the fuzz target
// feeds.
#ifndef VEXA_MOTION_SERIAL_PROTOCOL_HPP
#define VEXA_MOTION_SERIAL_PROTOCOL_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vx::motion::serial {

constexpr char kAck = 0x06;
constexpr char kNak = 0x15;
// The longest reply line the host accepts, terminator not counted. The longest
// real line (RP with six 11-character counts) is under 80.
constexpr std::size_t kMaxLine = 160;

char checksum_char(std::string_view text) noexcept;
// text + checksum + LF.
std::string frame(std::string_view text);

enum class LineKind {
    Invalid,   // empty, or the checksum does not match
    Ack,
    Nak,
    Report,    // RP, RF, EP or EL
    Other,     // anything else: a reply, to be matched against its mnemonic
};

// A received line (terminator removed) checked and classified. text is the line
// without its checksum character.
struct Line {
    LineKind kind = LineKind::Invalid;
    std::string_view text;
    bool starts_with(std::string_view mnemonic) const noexcept
    {
        return text.size() >= 2 && text.substr(0, 2) == mnemonic;
    }
};
Line classify(std::string_view line) noexcept;

// The arguments of a reply (after its two-letter mnemonic) as integers: exactly
// count of them, each within [min, max]. False for anything else.
bool parse_numbers(std::string_view text, std::int64_t *values, int count, std::int64_t min,
                   std::int64_t max) noexcept;
// "RC <name> <major> <minor>": name at most 15 characters.
bool parse_config(std::string_view text, char name[16], std::uint16_t &major,
                  std::uint16_t &minor) noexcept;

}  // namespace vx::motion::serial

#endif
