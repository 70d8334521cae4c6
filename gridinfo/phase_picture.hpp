// The picture of a phase map: the map in a perceptual colour map (viridis) over the
// range of the points with data, "No Data" in a neutral grey, and a colour bar with
// its values and the unit beside it.
//
// The map is drawn as the file stores it, row y0 at the top. A small map is
// enlarged (each point a square of zoom x zoom pixels, so that the map is about 384
// pixels across); a map of more than 4096 points across is reduced, each pixel the
// mean of the points with data in its step x step block (grey when it has none).
#ifndef VEXA_GRIDINFO_PHASE_PICTURE_HPP
#define VEXA_GRIDINFO_PHASE_PICTURE_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "datafiles/data_set.h"
#include "gridinfo/phase_stats.hpp"

namespace vx::gridinfo {

struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb &) const = default;
};

constexpr Rgb kNoDataColour{128, 128, 128};
constexpr Rgb kBackground{255, 255, 255};
constexpr Rgb kInk{0, 0, 0};

// The colour map at t (0 the lowest value, 1 the highest; clamped).
Rgb colour_map(double t) noexcept;

// An RGB picture, row after row from the top, 3 bytes a pixel.
struct Raster {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    Raster(int w, int h, Rgb fill_colour);
    Rgb at(int x, int y) const;
    void fill(int x, int y, int w, int h, Rgb c);
    // The byte offset of pixel (x, y) in rgb.
    std::size_t offset(int x, int y) const
    {
        return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    }
    const std::uint8_t *row(int y) const { return rgb.data() + offset(0, y); }
};

// Where the parts of a picture go. The map's point (x0 + i, y0 + j) covers the
// pixels from (map_x + i / step * zoom, map_y + j / step * zoom), zoom on a side.
struct PictureLayout {
    int step;  // points per pixel along each axis (1 unless the map is very large)
    int zoom;  // pixels per point along each axis (1 unless the map is small)
    int map_x, map_y, map_width, map_height;
    int bar_x, bar_y, bar_width, bar_height;
    int legend_y;  // the "No Data" swatch, under the bar
    int width, height;
};

// The layout for a phase map of the given size (both positive) and a caption of
// caption_length characters.
PictureLayout picture_layout(int phase_width, int phase_height, std::size_t caption_length);

// The caption over the colour bar: "length in <unit>", or "phase in counts".
std::string picture_caption(const Lengths &lengths);

// The picture of a phase map with a block and at least one point. stats gives the
// range of the colour map (stats.min to stats.max, in lengths).
Raster render_phase_picture(const phase_matrix &phase, const PhaseStats &stats, const Lengths &lengths);

}  // namespace vx::gridinfo

#endif
