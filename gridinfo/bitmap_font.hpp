// A tiny built-in bitmap font for the labels of gridinfo's pictures: printable
// ASCII, each glyph 5 columns by 8 rows (7 above the base line, 1 for descenders).
// Built in so that drawing a picture needs no font files and no font library.
#ifndef VEXA_GRIDINFO_BITMAP_FONT_HPP
#define VEXA_GRIDINFO_BITMAP_FONT_HPP

#include <cstdint>

namespace vx::gridinfo {

constexpr int kGlyphColumns = 5;
constexpr int kGlyphRows = 8;
constexpr int kGlyphAdvance = 6;  // columns from one glyph to the next, the gap included

// The glyph of c, one byte per column, bit 0 the top row. Characters outside
// printable ASCII get the glyph of '?'.
const std::uint8_t *glyph(char c) noexcept;

}  // namespace vx::gridinfo

#endif
