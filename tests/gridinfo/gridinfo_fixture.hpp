// Running gridinfo and gridconv on real files, and data sets to run them on.
#ifndef VEXA_TESTS_GRIDINFO_FIXTURE_H
#define VEXA_TESTS_GRIDINFO_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "datafiles/data_set.h"
#include "support/test_support.hpp"

namespace vx::test {

inline const std::string kSampleXyz = tree_path(VEXA_FIXTURES_DIR "/converter/sample.xyz");
inline const std::string kSampleDat = tree_path(VEXA_FIXTURES_DIR "/converter/sample.dat");

inline RunResult run_tool(const char *program, std::vector<std::string> args)
{
    args.insert(args.begin(), tree_path(program));
    return run_program(args);
}

inline RunResult gridinfo(std::vector<std::string> args)
{
    return run_tool(GRIDINFO_PATH, std::move(args));
}

inline RunResult gridconv(std::vector<std::string> args)
{
    return run_tool(GRIDCONV_PATH, std::move(args));
}

// The length of one count in a PhaseSet: 0.5 * 1 * 1 / 4096 * 1e6, exact in binary.
constexpr double kPerCount = 122.0703125;

// A phase-only data set whose block lives in a vector.
struct PhaseSet {
    data_ident ident{};
    data_header header{};
    std::vector<std::int32_t> values;
    phase_matrix phase{};

    PhaseSet(std::int16_t width, std::int16_t height, std::vector<std::int32_t> counts)
        : values(std::move(counts)), phase{static_cast<std::int32_t>(values.size()), 10, 20, width, height, values.data()}
    {
        header.hdr_164 = 0.5f;  // with phase_res 0: kPerCount
        header.hdr_176 = 1.0f;
        header.hdr_168 = 1.0f;
    }
};

}  // namespace vx::test

#endif
