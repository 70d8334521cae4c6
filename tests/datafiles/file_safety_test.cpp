// Every library writer that takes a path puts its file in place whole: the old
// file survives a failure, no temporary file stays behind, and without permission
// to replace nothing is replaced. The same runs under Wine, where the placing is
// MoveFileExW.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "config/ramp_cfg.h"
#include "config/ramp_file.h"
#include "core/errors.h"
#include "datafiles/coord_pairs.h"
#include "datafiles/dat_file.h"
#include "datafiles/dat_write.hpp"
#include "datafiles/primitives.h"
#include "datafiles/xyz_file.h"
#include "support/test_support.hpp"

using vx::test::PrintCapture;
using vx::test::TempDir;

namespace {

namespace fs = std::filesystem;

std::set<std::string> names_in(const fs::path &dir)
{
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

struct Data {
    int32_t phase_values[4] = {1, -1, PHASE_NO_DATA, 5};
    phase_matrix phase{4, 0, 0, 2, 2, phase_values};
    data_ident ident{};
    data_header header{};
    coord_pair pair_values[2] = {{1.5f, 2.5f}, {3, 4}};
    coord_pair_list pairs{2, 2, pair_values};
    RampSpec spec{};
    rr_ramp_hdr_t ramp{};
    uint16_t samples[3] = {1, 2, 3};

    Data()
    {
        spec.rampType = RAMP_TYPE_PMI;
        std::strcpy(spec.fileName, "+");
        spec.cameraRate = 30;
        spec.fringesPerFrame = 0.25f;
        ramp.nPoints = 3;
    }
};

struct Writer {
    const char *name;
    std::function<int(const char *, const Data &)> write;
};

const Writer kWriters[] = {
    {"dat_write_file", [](const char *p, const Data &d) { return dat_write_file(p, &d.ident, &d.header, nullptr, &d.phase); }},
    {"xyz_write_file", [](const char *p, const Data &d) { return xyz_write_file(p, &d.ident, &d.header, nullptr, &d.phase); }},
    {"coord_pairs_write_file", [](const char *p, const Data &d) { return coord_pairs_write_file(p, &d.pairs); }},
    {"ramp_cfg_write", [](const char *p, const Data &d) { return ramp_cfg_write(p, &d.spec, 1); }},
    {"ramp_file_write", [](const char *p, const Data &d) { return ramp_file_write(p, &d.ramp, d.samples); }},
};

}  // namespace

// Over an existing file each writer leaves exactly its complete new file, and the
// name stays the only one in the directory.
TEST(FileSafety, WritersReplaceWholeAndLeaveNoTemporary)
{
    const Data data;
    for (const Writer &w : kWriters) {
        TempDir dir;
        const std::string target = dir.file("target");
        const std::string fresh = dir.file("fresh");
        vx::test::write_file(target, "old contents");
        ASSERT_EQ(w.write(fresh.c_str(), data), 0) << w.name;
        ASSERT_EQ(w.write(target.c_str(), data), 0) << w.name;
        EXPECT_EQ(vx::test::read_file(target), vx::test::read_file(fresh)) << w.name;
        EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"fresh", "target"})) << w.name;
    }
}

// A writer that fails after its file was opened leaves the old file as it was and
// no temporary file.
TEST(FileSafety, AFailedWriteKeepsTheOldFile)
{
    TempDir dir;
    const std::string target = dir.file("target.dat");
    vx::test::write_file(target, "old contents");
    phase_matrix no_block{};
    EXPECT_EQ(dat_write_file(target.c_str(), nullptr, nullptr, nullptr, &no_block), ERR_INVALID_PARAM);
    EXPECT_EQ(vx::test::read_file(target), "old contents");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"target.dat"});
}

// Placing without replace: a free name gets the file, a taken one is reported and
// keeps what it holds.
TEST(FileSafety, NoReplacePlacingNeverOverwrites)
{
    TempDir dir;
    const Data d;
    const std::string target = dir.file("out.dat");
    bool existed = true;
    EXPECT_EQ(vx::dat_write_file_placed(target.c_str(), vx::platform::Placement::no_replace, &existed, &d.ident,
                                        &d.header, nullptr, &d.phase),
              0);
    EXPECT_FALSE(existed);
    const std::string written = vx::test::read_file(target);
    EXPECT_EQ(written.size(), 834u + 16u);

    vx::test::write_file(target, "taken");
    EXPECT_EQ(vx::dat_write_file_placed(target.c_str(), vx::platform::Placement::no_replace, &existed, &d.ident,
                                        &d.header, nullptr, &d.phase),
              ERR_CANT_CREATE_FILE);
    EXPECT_TRUE(existed);
    EXPECT_EQ(vx::test::read_file(target), "taken");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"out.dat"});

    EXPECT_EQ(vx::dat_write_file_placed(target.c_str(), vx::platform::Placement::replace, &existed, &d.ident,
                                        &d.header, nullptr, &d.phase),
              0);
    EXPECT_FALSE(existed);
    EXPECT_EQ(vx::test::read_file(target), written);
}

// Copying a file onto itself, under any of its names, fails and leaves it alone.
TEST(FileSafety, CopyOntoTheSameFileIsRefused)
{
    TempDir dir;
    const std::string a = dir.file("a");
    vx::test::write_file(a, "precious");
    const std::string hard = dir.file("hard");
    fs::create_hard_link(a, hard);
    for (const std::string &target : {a, (dir.path() / "." / "a").string(), hard}) {
        PrintCapture capture;
        EXPECT_EQ(u_copy_file(a.c_str(), target.c_str()), ERR_CANT_WRITE_FILE) << target;
        EXPECT_EQ(capture.text().rfind("u_copy_file failed: win_err = ", 0), 0u) << capture.text();
        EXPECT_EQ(vx::test::read_file(a), "precious") << target;
    }
}

#ifndef _WIN32
// A full device: the coordinate-pair writer checks its writes and its close.
TEST(FileSafety, CoordPairsOnAFullDeviceIsAWriteError)
{
    coord_pair values[1] = {{1, 2}};
    const coord_pair_list list{1, 1, values};
    EXPECT_EQ(coord_pairs_write_file("/dev/full", &list), ERR_CANT_WRITE_FILE);
}
#endif
