// The configuration and coordinate-pair files read and write numbers with a point
// whatever the C locale: a host application running with a comma-decimal locale
// must not misread a file or write "1,5".
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "config/ramp_cfg.h"
#include "config/zoom_cal.h"
#include "core/memory.h"
#include "datafiles/coord_pairs.h"
#include "support/test_support.hpp"

TEST(Locale, FilesIgnoreACommaDecimalLocale)
{
    vx::test::CommaDecimalLocale comma;
    if (!comma.ok())
        GTEST_SKIP() << "no comma-decimal locale on this machine";
    vx::test::TempDir dir;
    vx::test::PrintCapture quiet;

    // Ramp configuration: written with points, read back to the same values.
    RampSpec spec{};
    spec.rampType = RAMP_TYPE_SWLI;
    std::strcpy(spec.fileName, "d10s81c25.b12345");
    spec.scanLen = 10.2f;
    spec.cameraRate = 25;
    spec.fringesPerFrame = 0.25f;
    spec.rampSlope = 81;
    spec.scanCal = 1;
    const std::string cfg = dir.file("ramps.cfg");
    ASSERT_EQ(ramp_cfg_write(cfg.c_str(), &spec, 1), 0);
    const std::string text = vx::test::read_file(cfg);
    EXPECT_NE(text.find(vx::test::native_lines(
                  " SWLI d10s81c25.b12345        10.20  25.00  0  0 0.250  81.0000   0.00 1.00000 0\n")),
              std::string::npos)
        << text;
    RampSpec *specs = nullptr;
    int count = 0;
    ASSERT_EQ(ramp_cfg_read(cfg.c_str(), &specs, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_FLOAT_EQ(specs[0].scanLen, 10.2f);
    EXPECT_FLOAT_EQ(specs[0].fringesPerFrame, 0.25f);
    u_mem_free(specs);

    // Zoom calibration: all three pair layouts.
    const std::string zoom = dir.file("ZoomCal.txt");
    vx::test::write_file(zoom, "title\n0 1.5\n1000.5,2.25\n2000, 3.75\n");
    hvs_zoom_cal_table table{};
    char message[512];
    ASSERT_EQ(hvs_zoom_cal_read(zoom.c_str(), &table, message, sizeof message), 0) << message;
    ASSERT_EQ(table.count, 3);
    EXPECT_EQ(table.pairs[1].position, 1000.5);
    EXPECT_EQ(table.pairs[2].magnification, 3.75f);
    hvs_zoom_cal_table_free(&table);

    // Coordinate pairs: read and written with points.
    const std::string pairs = dir.file("pairs.txt");
    vx::test::write_file(pairs, "1.5,2.5\n");
    coord_pair_list list{};
    ASSERT_EQ(coord_pairs_read_file(pairs.c_str(), &list), 0);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.data[0].x, 1.5f);
    EXPECT_EQ(list.data[0].y, 2.5f);
    ASSERT_EQ(coord_pairs_write_file(pairs.c_str(), &list), 0);
    EXPECT_EQ(vx::test::read_file(pairs), vx::test::native_lines("          1.5           2.5\n"));
    coord_pair_list_clear(&list);
}
