// The phase picture: the PNG that gridinfo writes, read back with libpng, and the
// drawing itself for what only the drawing shows (reduced maps, the colour bar).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "datafiles/dat_file.h"
#include "gridinfo/phase_picture.hpp"
#include "gridinfo_fixture.hpp"

#ifdef VEXA_HAVE_PNG
#include <png.h>
#endif

using vx::gridinfo::Rgb;
using vx::test::gridinfo;
using vx::test::native_lines;
using vx::test::RunResult;
using vx::test::TempDir;

namespace {

// The ends and the middle of the colour map (viridis), and the "No Data" grey.
constexpr Rgb kLowest{68, 1, 84};
constexpr Rgb kMiddle{33, 145, 140};
constexpr Rgb kHighest{253, 231, 37};
constexpr Rgb kGrey{128, 128, 128};

// 3 x 2 points: the lowest and highest values, the middle one, and "No Data".
vx::test::PhaseSet three_by_two()
{
    return vx::test::PhaseSet(3, 2, {0, 100, PHASE_NO_DATA, 50, 50, 0});
}

// The pixel at the middle of point (col, row)'s square, of a Raster or a PngPixels.
template <typename Image>
Rgb point_pixel(const vx::gridinfo::PictureLayout &l, int col, int row, const Image &image)
{
    return image.at(l.map_x + col * l.zoom + l.zoom / 2, l.map_y + row * l.zoom + l.zoom / 2);
}

// A PNG file as libpng reads it, 8-bit RGB.
struct PngPixels {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    std::string error;

    Rgb at(int x, int y) const
    {
        const unsigned char *p = rgb.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
        return Rgb{p[0], p[1], p[2]};
    }
};

#ifdef VEXA_HAVE_PNG
PngPixels read_png(const std::string &path)
{
    PngPixels out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        out.error = image.message;
        return out;
    }
    image.format = PNG_FORMAT_RGB;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
        out.error = image.message;
        return out;
    }
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    return out;
}
#endif

}  // namespace

TEST(GridinfoPicture, PngShowsTheMapInTheColourMap)
{
    TempDir dir;
    vx::test::PhaseSet set = three_by_two();
    const std::string dat = dir.file("map.dat");
    ASSERT_EQ(dat_write_file(dat.c_str(), &set.ident, &set.header, nullptr, &set.phase), 0);
    const std::string png = dir.file("map.png");
    const RunResult r = gridinfo({dat, "-u", "nm", "-p", png});
#ifdef VEXA_HAVE_PNG
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, native_lines("Wrote phase picture \"" + png + "\"\n"));

    const PngPixels view = read_png(png);
    ASSERT_EQ(view.error, "");
    const vx::gridinfo::PictureLayout l = vx::gridinfo::picture_layout(3, 2, std::string("length in nm").size());
    EXPECT_EQ(view.width, l.width);
    EXPECT_EQ(view.height, l.height);
    EXPECT_GT(l.zoom, 1);  // a small map is enlarged
    EXPECT_EQ(point_pixel(l, 0, 0, view), kLowest);
    EXPECT_EQ(point_pixel(l, 1, 0, view), kHighest);
    EXPECT_EQ(point_pixel(l, 2, 0, view), kGrey);
    EXPECT_EQ(point_pixel(l, 0, 1, view), kMiddle);
    EXPECT_EQ(point_pixel(l, 2, 1, view), kLowest);
    // The colour bar: the highest value at the top, the lowest at the bottom.
    EXPECT_EQ(view.at(l.bar_x + l.bar_width / 2, l.bar_y), kHighest);
    EXPECT_EQ(view.at(l.bar_x + l.bar_width / 2, l.bar_y + l.bar_height - 1), kLowest);
    EXPECT_EQ(view.at(l.bar_x + l.bar_width / 2, l.legend_y + 4), kGrey);

    // A data set without a phase map has nothing to draw.
    std::vector<uint16_t> frame(4, 1);
    const intens_matrix intens{4, 0, 0, 2, 2, 1, 0, frame.data()};
    const std::string intensity_only = dir.file("intensity.dat");
    ASSERT_EQ(dat_write_file(intensity_only.c_str(), nullptr, nullptr, &intens, nullptr), 0);
    const RunResult none = gridinfo({intensity_only, "-p", dir.file("none.png")});
    EXPECT_EQ(none.status, 5);
    EXPECT_NE(none.err.find("\tERR_INVALID_PARAM"), std::string::npos) << none.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.png")));
#else
    // This build has no libpng to write with (the Windows cross build): the option
    // is refused before anything is read or written.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, native_lines("gridinfo: -p is not available: built without PNG support\n"));
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(png));
#endif
}

// A map wider than 4096 points is reduced: each pixel is the mean of the points with
// data in its block, grey when the block has none.
TEST(GridinfoPicture, LargeMapsAreReducedToBlockMeans)
{
    std::vector<int32_t> counts(4100, 7);
    counts[0] = 0, counts[1] = PHASE_NO_DATA;  // block 0: 0
    counts[2] = 100, counts[3] = 100;          // block 1: 100, the highest
    counts[4] = PHASE_NO_DATA, counts[5] = PHASE_NO_DATA;  // block 2: none
    counts[6] = 0, counts[7] = 100;            // block 3: 50
    const vx::test::PhaseSet set(4100, 1, counts);
    const vx::gridinfo::Lengths lengths{vx::test::kPerCount, "nm", false};
    const vx::gridinfo::PhaseStats stats = vx::gridinfo::phase_stats(set.phase, lengths.per_count);
    const vx::gridinfo::Raster r = vx::gridinfo::render_phase_picture(set.phase, stats, lengths);
    const vx::gridinfo::PictureLayout l = vx::gridinfo::picture_layout(4100, 1, std::string("length in nm").size());
    ASSERT_EQ(l.step, 2);
    ASSERT_EQ(l.zoom, 1);
    ASSERT_EQ(r.width, l.width);
    EXPECT_EQ(l.map_width, 2050);
    EXPECT_EQ(r.at(l.map_x + 0, l.map_y), kLowest);
    EXPECT_EQ(r.at(l.map_x + 1, l.map_y), kHighest);
    EXPECT_EQ(r.at(l.map_x + 2, l.map_y), kGrey);
    EXPECT_EQ(r.at(l.map_x + 3, l.map_y), kMiddle);
}

// A map whose points all have one value has no range: they take the middle colour.
TEST(GridinfoPicture, AFlatMapTakesTheMiddleColour)
{
    const vx::test::PhaseSet set(2, 2, {5, 5, PHASE_NO_DATA, 5});
    const vx::gridinfo::Lengths lengths{vx::test::kPerCount, "nm", false};
    const vx::gridinfo::Raster r =
        vx::gridinfo::render_phase_picture(set.phase, vx::gridinfo::phase_stats(set.phase, lengths.per_count), lengths);
    const vx::gridinfo::PictureLayout l = vx::gridinfo::picture_layout(2, 2, std::string("length in nm").size());
    EXPECT_EQ(r.at(l.map_x, l.map_y), kMiddle);
    EXPECT_EQ(r.at(l.map_x, l.map_y + l.zoom), kGrey);
}
