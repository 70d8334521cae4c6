// Drawing the phase picture into an RGB raster (the PNG encoding is elsewhere, so
// that the drawing is the same in every build).
#include "gridinfo/phase_picture.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/number_text.hpp"
#include "gridinfo/bitmap_font.hpp"

namespace {

using vx::gridinfo::Raster;
using vx::gridinfo::Rgb;

// viridis at t = 0, 0.1, ..., 1; between the stops the colour is interpolated
// linearly, which stays within a few levels of the full table.
constexpr Rgb kViridis[] = {
    {68, 1, 84},    {72, 36, 117},  {65, 68, 135},  {53, 95, 141},  {42, 120, 142}, {33, 145, 140},
    {34, 168, 132}, {68, 191, 112}, {122, 209, 81}, {189, 223, 38}, {253, 231, 37},
};

constexpr int kMargin = 16;
constexpr int kTextScale = 2;  // font pixels are drawn 2 x 2
constexpr int kLineHeight = vx::gridinfo::kGlyphRows * kTextScale;
constexpr int kCharWidth = vx::gridinfo::kGlyphAdvance * kTextScale;
constexpr int kMapTarget = 384;  // small maps are enlarged to about this many pixels
constexpr int kMaxZoom = 64;
constexpr int kMaxMapSide = 4096;  // larger maps are reduced to at most this
constexpr int kBarWidth = 20;
constexpr int kBarMinHeight = 192;
constexpr int kGap = 24;
constexpr int kTick = 4;
constexpr int kLabelChars = 11;  // "-1.235e+005", the longest tick label
constexpr char kNoDataLabel[] = "No Data";

void draw_text(Raster &r, int x, int y, const std::string &text)
{
    for (const char c : text) {
        const std::uint8_t *columns = vx::gridinfo::glyph(c);
        for (int col = 0; col < vx::gridinfo::kGlyphColumns; ++col)
            for (int row = 0; row < vx::gridinfo::kGlyphRows; ++row)
                if (columns[col] >> row & 1)
                    r.fill(x + col * kTextScale, y + row * kTextScale, kTextScale, kTextScale, vx::gridinfo::kInk);
        x += kCharWidth;
    }
}

// A one-pixel frame just outside the rectangle.
void frame(Raster &r, int x, int y, int w, int h)
{
    r.fill(x - 1, y - 1, w + 2, 1, vx::gridinfo::kInk);
    r.fill(x - 1, y + h, w + 2, 1, vx::gridinfo::kInk);
    r.fill(x - 1, y, 1, h, vx::gridinfo::kInk);
    r.fill(x + w, y, 1, h, vx::gridinfo::kInk);
}

std::string tick_label(double v)
{
    char text[32];
    return std::string(text, vx::format_general(text, v, 4));
}

// The value of one pixel's block of points, in counts: the point itself, or the
// mean of the points with data in a step x step block. False when it has none.
bool cell_counts(const phase_matrix &p, int step, int cx, int cy, double &value)
{
    if (step == 1) {
        const std::int32_t c = p.data[static_cast<std::ptrdiff_t>(cy) * p.width + cx];
        value = c;
        return c != PHASE_NO_DATA;
    }
    double sum = 0;
    int n = 0;
    for (int y = cy * step; y < std::min<int>(p.height, (cy + 1) * step); ++y)
        for (int x = cx * step; x < std::min<int>(p.width, (cx + 1) * step); ++x)
            if (const std::int32_t c = p.data[static_cast<std::ptrdiff_t>(y) * p.width + x]; c != PHASE_NO_DATA) {
                sum += c;
                ++n;
            }
    value = n > 0 ? sum / n : 0;
    return n > 0;
}

}  // namespace

vx::gridinfo::Rgb vx::gridinfo::colour_map(double t) noexcept
{
    constexpr int kLast = static_cast<int>(sizeof kViridis / sizeof kViridis[0]) - 1;
    if (!(t > 0))
        return kViridis[0];
    if (t >= 1)
        return kViridis[kLast];
    const double x = t * kLast;
    const int i = static_cast<int>(x);
    const double f = x - i;
    const Rgb a = kViridis[i], b = kViridis[i + 1];
    auto mix = [f](std::uint8_t p, std::uint8_t q) {
        return static_cast<std::uint8_t>(std::lround(p + (q - p) * f));
    };
    return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

vx::gridinfo::Raster::Raster(int w, int h, Rgb fill_colour)
    : width(w), height(h), rgb(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3)
{
    fill(0, 0, w, h, fill_colour);
}

vx::gridinfo::Rgb vx::gridinfo::Raster::at(int x, int y) const
{
    const std::uint8_t *p = rgb.data() + offset(x, y);
    return {p[0], p[1], p[2]};
}

void vx::gridinfo::Raster::fill(int x, int y, int w, int h, Rgb c)
{
    const int x1 = std::min(width, x + w), y1 = std::min(height, y + h);
    for (int py = std::max(0, y); py < y1; ++py) {
        std::uint8_t *p = rgb.data() + offset(std::max(0, x), py);
        for (int px = std::max(0, x); px < x1; ++px, p += 3) {
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    }
}

vx::gridinfo::PictureLayout vx::gridinfo::picture_layout(int phase_width, int phase_height, std::size_t caption_length)
{
    PictureLayout l{};
    const int side = std::max(phase_width, phase_height);
    l.step = (side + kMaxMapSide - 1) / kMaxMapSide;
    const int cells_w = (phase_width + l.step - 1) / l.step;
    const int cells_h = (phase_height + l.step - 1) / l.step;
    l.zoom = std::clamp(kMapTarget / std::max(cells_w, cells_h), 1, kMaxZoom);
    l.map_x = kMargin;
    l.map_y = kMargin + kLineHeight + 16;  // under the caption, with room for the top label
    l.map_width = cells_w * l.zoom;
    l.map_height = cells_h * l.zoom;
    l.bar_x = l.map_x + l.map_width + kGap;
    l.bar_y = l.map_y;
    l.bar_width = kBarWidth;
    l.bar_height = std::max(l.map_height, kBarMinHeight);
    l.legend_y = l.bar_y + l.bar_height + 12;
    const int labels_x = l.bar_x + l.bar_width + kTick + 4;
    const int right = std::max({labels_x + kLabelChars * kCharWidth,
                                l.bar_x + static_cast<int>(std::min<std::size_t>(caption_length, 200)) * kCharWidth,
                                labels_x + static_cast<int>(sizeof kNoDataLabel - 1) * kCharWidth});
    l.width = right + kMargin;
    l.height = std::max(l.map_y + l.map_height, l.legend_y + kLineHeight) + kMargin;
    return l;
}

std::string vx::gridinfo::picture_caption(const Lengths &lengths)
{
    return lengths.in_counts ? "phase in counts" : "length in " + lengths.unit;
}

vx::gridinfo::Raster vx::gridinfo::render_phase_picture(const phase_matrix &phase, const PhaseStats &stats,
                                                        const Lengths &lengths)
{
    const std::string caption = picture_caption(lengths).substr(0, 200);
    const PictureLayout l = picture_layout(phase.width, phase.height, caption.size());
    Raster r(l.width, l.height, kBackground);

    // The map, one row of cells at a time, each row drawn once and copied zoom times.
    const double range = stats.max - stats.min;
    const auto colour_of = [&](double counts) {
        return colour_map(range > 0 ? (counts * lengths.per_count - stats.min) / range : 0.5);
    };
    const int cells_w = l.map_width / l.zoom, cells_h = l.map_height / l.zoom;
    const std::size_t row_bytes = static_cast<std::size_t>(l.map_width) * 3;
    for (int cy = 0; cy < cells_h; ++cy) {
        const int y = l.map_y + cy * l.zoom;
        for (int cx = 0; cx < cells_w; ++cx) {
            double counts;
            r.fill(l.map_x + cx * l.zoom, y, l.zoom, 1,
                   cell_counts(phase, l.step, cx, cy, counts) ? colour_of(counts) : kNoDataColour);
        }
        for (int k = 1; k < l.zoom; ++k)
            std::memcpy(r.rgb.data() + r.offset(l.map_x, y + k), r.rgb.data() + r.offset(l.map_x, y), row_bytes);
    }
    frame(r, l.map_x, l.map_y, l.map_width, l.map_height);

    // The colour bar, highest value at the top, and its values.
    for (int row = 0; row < l.bar_height; ++row)
        r.fill(l.bar_x, l.bar_y + row, l.bar_width, 1, colour_map(1 - static_cast<double>(row) / (l.bar_height - 1)));
    frame(r, l.bar_x, l.bar_y, l.bar_width, l.bar_height);
    draw_text(r, l.bar_x, kMargin, caption);
    if (stats.with_data > 0) {
        const int ticks = range > 0 ? 5 : 1;
        for (int i = 0; i < ticks; ++i) {
            const double t = ticks == 1 ? 0.5 : static_cast<double>(i) / (ticks - 1);
            const int y = l.bar_y + static_cast<int>(std::lround((1 - t) * (l.bar_height - 1)));
            r.fill(l.bar_x + l.bar_width, y, kTick, 1, kInk);
            draw_text(r, l.bar_x + l.bar_width + kTick + 4, y - kLineHeight / 2 + 1,
                      tick_label(stats.min + t * range));
        }
    }

    // What grey means.
    r.fill(l.bar_x, l.legend_y, l.bar_width, kLineHeight, kNoDataColour);
    frame(r, l.bar_x, l.legend_y, l.bar_width, kLineHeight);
    draw_text(r, l.bar_x + l.bar_width + kTick + 4, l.legend_y + 1, kNoDataLabel);
    return r;
}
