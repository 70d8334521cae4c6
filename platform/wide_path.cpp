// The portable half of the wide-path convention: recognising a wide path and
// reading its UTF-16 units.
#include <cstring>

#include "platform/files.hpp"

namespace vx::platform {

// A wide path begins with one of the two byte-order marks; b[1] is read only when b[0] is a mark
// byte, so an empty string is never read past its terminator.
bool is_wide_path(const char *path) noexcept
{
    const auto *b = reinterpret_cast<const unsigned char *>(path);
    return path != nullptr && b[0] != 0 &&
           ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF));
}

// The path must be a wide path ending in a two-byte zero unit; the mark's two bytes are skipped
// and each following unit is taken in the machine's byte order.
std::u16string wide_path_units(const char *path)
{
    // The units after the mark need not be 2-byte aligned: copy them one by one.
    std::u16string units;
    for (const char *p = path + 2;; p += 2) {
        char16_t unit;
        std::memcpy(&unit, p, sizeof unit);
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    return units;
}

std::string utf16_to_utf8(const std::u16string &units)
{
    std::string out;
    // One byte per unit is only a first guess; text outside ASCII grows the string further.
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        // One byte below 0x80, two below 0x800, three below 0x10000, four above; for example 0xE9
        // gives C3 A9.
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            // 0x1F600 encodes as F0 9F 98 80.
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace vx::platform
