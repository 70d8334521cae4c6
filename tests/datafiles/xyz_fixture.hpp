// A small XYZ file, line by line, that tests change one line at a time, and a
// large one.
#ifndef VEXA_TESTS_XYZ_FIXTURE_H
#define VEXA_TESTS_XYZ_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "datafiles/xyz_file.h"

namespace vx::test {

struct XyzText {
    // lines[0] is line 1 (the magic line); each entry without its line end.
    std::vector<std::string> lines;

    // The whole file, with the given line end after every line.
    std::string text(const std::string &eol = "\n") const
    {
        std::string all;
        for (const std::string &l : lines)
            all += l + eol;
        return all;
    }
    std::string &line(int number) { return lines.at(static_cast<std::size_t>(number - 1)); }
};

// Phase 2 x 2 at (10, 20), phase_res 1 with factors 0.5, 1, 1: one count is
// 0.5 / 32768 * 1e6 = 15.2587890625 length units.
inline XyzText sample_xyz()
{
    return XyzText{{
        "Vexa XYZ Data File - Format 1",
        "7 -1 2 3 \"ident text                   \"",
        "0 0 640 480 5 4",
        "10 20 2 2",
        "\"part name" + std::string(72, ' ') + "\"",
        "\"operator                               \"",
        "\"comment                                \"",
        "-3 0.5 1 2.5 1 -4.25 1e-007 123456",
        "11 12 13 14 15 16 \"serial     \"",
        "21 22 23 24 25 26 0.75 -8 100000 -100000",
        "1 31 32 33 3.5 34 35 36 37",
        "41 \"objective                  \"",
        "0.0125 6.328e-005",
        "#",
        "10 20 30.5",
        "11 20 No Data",
        "10 21 -30.5",
        "11 21 0",
        "#",
    }};
}

// A large file: several read-buffer refills, and runs of lines long enough to be
// parsed in two halves on two threads.
struct LargeXyz {
    int width, height;
    XyzText x = sample_xyz();
    std::vector<int32_t> expected;

    explicit LargeXyz(int w = 700, int h = 600) : width(w), height(h)
    {
        x.line(4) = "0 0 " + std::to_string(width) + " " + std::to_string(height);
        x.lines.resize(14);
        expected.resize(static_cast<std::size_t>(width * height));
        for (int y = 0; y < height; ++y)
            for (int xx = 0; xx < width; ++xx) {
                const bool none = (xx + y) % 7 == 0;
                x.lines.push_back(std::to_string(xx) + " " + std::to_string(y) + " " +
                                  (none ? std::string("No Data") : std::to_string((xx - y) * 15.2587890625)));
                expected[static_cast<std::size_t>(y * width + xx)] = none ? PHASE_NO_DATA : xx - y;
            }
        x.lines.push_back("#");
    }
    std::string &point_line(int xx, int y) { return x.lines[static_cast<std::size_t>(14 + y * width + xx)]; }
};

}  // namespace vx::test

#endif
