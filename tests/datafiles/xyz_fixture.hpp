// A small XYZ file, line by line, that tests change one line at a time.
#ifndef VEXA_TESTS_XYZ_FIXTURE_H
#define VEXA_TESTS_XYZ_FIXTURE_H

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

}  // namespace vx::test

#endif
