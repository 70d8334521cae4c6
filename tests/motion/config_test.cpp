// The controller configuration file reader.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>

#include "core/errors.h"
#include "motion/motion.h"
#include "motion/motion_config.h"
#include "support/test_support.hpp"

namespace {

using vx::test::PrintCapture;
using vx::test::TempDir;

class ConfigFile : public ::testing::Test {
protected:
    // The correction tables of any earlier read are freed before the memset wipes their pointers,
    // so a second read in one test loses nothing.
    int read(const std::string &text)
    {
        path = dir.file("motion.cfg");
        vx::test::write_file(path, text);
        mc_free_corrections(&mc);
        std::memset(&mc, 0, sizeof mc);
        return mc_read_config(path.c_str(), &mc);
    }
    void TearDown() override { mc_free_corrections(&mc); }

    TempDir dir;
    PrintCapture capture;
    std::string path;
    mc_info mc{};
};

// The file mixes keyword cases, a comment line and a blank line. The expectations also pin the
// defaults: microsteps is 1, zstop_distance is FLT_MAX without Z_RANGE, node_id is -1 without
// CAN_CLOSED_LOOP, and mode and position are unknown.
TEST_F(ConfigFile, FillsTheControllerAndItsAxes)
{
    const std::string text =
        "# stage of bench 3\n"
        "\n"
        "NAME bench3\n"
        "version 2 7\n"
        "AXIS 0 X\n"
        "STEPS_PER_REV 400\n"
        "MICROSTEP 8\n"
        "PITCH_GEARRATIO 0.5\n"
        "MULT 32\n"
        "GOT_LIMITS 1\n"
        "HOME_TYPE 5\n"
        "TRAVEL -1.5 2.5\n"
        "HOME_ZERO 0.125\n"
        "PROG_RATE 2000\n"
        "PROG_ACCEL 150\n"
        "BACKLASH 40\n"
        "STOP_ACCEL 12\n"
        "AXIS 2 Z\n"
        "GOT_AXIS 1\n"
        "Steps_Per_Rev 200\n"
        "Z_RANGE 12.5\n"
        "CAN_CLOSED_LOOP 21\n"
        "AXIS 5 T\n"
        "GOT_AXIS 0\n";
    ASSERT_EQ(read(text), 0) << capture.text();
    EXPECT_STREQ(mc.config_name, "bench3");
    EXPECT_EQ(mc.config_major, 2);
    EXPECT_EQ(mc.config_minor, 7);
    const mc_axis &x = mc.axis[0];
    EXPECT_EQ(x.label, 'X');
    EXPECT_EQ(x.active, 1);
    EXPECT_EQ(x.steps, 400);
    EXPECT_EQ(x.microsteps, 8);
    EXPECT_FLOAT_EQ(x.pitch, 0.5f);
    EXPECT_EQ(x.rate_mult, 32);
    EXPECT_EQ(x.limit_sw, 1);
    EXPECT_EQ(x.home_type, 5);
    EXPECT_FLOAT_EQ(x.min, -1.5f);
    EXPECT_FLOAT_EQ(x.max, 2.5f);
    EXPECT_FLOAT_EQ(x.zero, 0.125f);
    EXPECT_EQ(x.rate, 2000);
    EXPECT_EQ(x.accel, 150);
    EXPECT_FLOAT_EQ(x.backlash, 40.0f);
    EXPECT_EQ(x.zstop_distance, FLT_MAX);
    EXPECT_EQ(x.mode, MC_MODE_UNKNOWN);
    EXPECT_EQ(x.pos, MC_POS_UNKNOWN);
    EXPECT_EQ(x.node_id, -1);
    const mc_axis &z = mc.axis[2];
    EXPECT_EQ(z.label, 'Z');
    EXPECT_EQ(z.microsteps, 1);
    EXPECT_FLOAT_EQ(z.zstop_distance, 12.5f);
    EXPECT_EQ(z.can_closed_loop, 1);
    EXPECT_EQ(z.node_id, 21);
    // An axis marked GOT_AXIS 0, and an axis the file never names, both stay inactive.
    EXPECT_EQ(mc.axis[5].active, 0);
    EXPECT_EQ(mc.axis[1].active, 0);
    EXPECT_EQ(capture.text(), "");
}

TEST_F(ConfigFile, KnowsEveryKeywordWhateverItsCase)
{
    // '1/T' sits at index 0 and Z_RANGE at the last index, which places the digit before the
    // letters in the table's order.
    EXPECT_EQ(mc_config_keyword("1/T"), 0);
    EXPECT_EQ(mc_config_keyword("Z_RANGE"), MC_CONFIG_KEYWORDS - 1);
    EXPECT_EQ(mc_config_keyword("in_pos_count"), mc_config_keyword("IN_POS_COUNT"));
    EXPECT_GE(mc_config_keyword("pmac_board"), 0);
    // A prefix of a keyword (PMAC, of PMAC_BOARD) is not a match, and neither is the empty string.
    EXPECT_EQ(mc_config_keyword("PMAC"), -1);
    EXPECT_EQ(mc_config_keyword(""), -1);
    // Every keyword the table holds is found at its own index: the table is
    // sorted the way the search needs it.
    int found = 0;
    // The list includes neighbours that differ where an underscore meets a letter
    // (INTEGRATED_ANALOG and IN_POS_COUNT, ZT8_DISABLE and Z_ENC_TYPE), where the search's
    // ordering must agree with the table's.
    for (const char *k : {"ADC_REGISTER", "AXIS", "AXIS_COMP", "AXIS_GROUP", "INCREMENTAL",
                          "INTEGRATED_ANALOG", "IN_POS_COUNT", "PID_D1", "PID_D2", "RIGHT_R",
                          "RIGHT_V", "ZT8_DISABLE", "Z_ENC_TYPE"})
        found += mc_config_keyword(k) >= 0;
    EXPECT_EQ(found, 13);
}

TEST_F(ConfigFile, ReportsEveryBadLineWithItsNumber)
{
    const std::string text =
        "NAME ok\n"
        "FROBNICATE 3\n"
        "STEPS_PER_REV 200\n"
        "AXIS 9 X\n"
        "AXIS 1 Q\n"
        "AXIS 1 Y\n"
        "STEPS_PER_REV abc\n"
        "MICROSTEP 0\n"
        "TRAVEL 3 1\n"
        "PROG_RATE 16384\n"
        "BIAS\n"
        "AXIS 1 Y\n"
        "VERSION 1\n"
        "NAME averyveryverylongname\n";
    EXPECT_EQ(read(text), ERR_MC_CONFIG);
    EXPECT_EQ(capture.text(),
              "-***- Unknown keyword FROBNICATE in Line 2 of configuration file -***-\n"
              "-***- STEPS_PER_REV outside an AXIS section in Line 3 of configuration file -***-\n"
              "-***- Invalid axis number 9 in Line 4 of configuration file -***-\n"
              "-***- Invalid axis letter Q in Line 5 of configuration file -***-\n"
              "-***- Invalid STEPS_PER_REV value abc in Line 7 of configuration file -***-\n"
              "-***- Invalid MICROSTEP value 0 in Line 8 of configuration file -***-\n"
              "-***- Invalid TRAVEL values (minimum and maximum expected) in Line 9 of configuration file -***-\n"
              "-***- Invalid PROG_RATE value 16384 in Line 10 of configuration file -***-\n"
              "-***- Missing value for BIAS in Line 11 of configuration file -***-\n"
              "-***- Axis 1 is defined twice in Line 12 of configuration file -***-\n"
              "-***- Invalid VERSION values (major and minor version expected) in Line 13 of configuration file -***-\n"
              "-***- NAME averyveryverylongname is longer than 15 characters in Line 14 of configuration file -***-\n"
              "-***- Axis 1 has no counts per unit (steps, pitch or microsteps) in Line 6 of configuration file -***-\n");
}

TEST_F(ConfigFile, StopsAfterTwentyBadLines)
{
    std::string text;
    for (int i = 0; i < 30; ++i)
        text += "NOPE\n";
    EXPECT_EQ(read(text), ERR_MC_CONFIG);
    const std::string out = capture.text();
    EXPECT_NE(out.find("in Line 20 of"), std::string::npos);
    EXPECT_EQ(out.find("in Line 21 of"), std::string::npos);
}

// The 600-character BIAS line is reported once, and reading resumes on the next line, so the later
// NAME b replaces a.
TEST_F(ConfigFile, AnOverLongLineIsOneBadLine)
{
    EXPECT_EQ(read("NAME a\nBIAS " + std::string(600, '1') + "\nNAME b\n"), ERR_MC_CONFIG);
    EXPECT_EQ(capture.text(), "-***- Line longer than 511 characters in Line 2 of configuration file -***-\n");
    EXPECT_STREQ(mc.config_name, "b");
}

// An unopenable file returns ERR_CANT_OPEN_FILE, not the ERR_MC_CONFIG used for bad contents.
TEST_F(ConfigFile, UnreadableFile)
{
    std::memset(&mc, 0, sizeof mc);
    const std::string missing = dir.file("absent.cfg");
    EXPECT_EQ(mc_read_config(missing.c_str(), &mc), ERR_CANT_OPEN_FILE);
    EXPECT_EQ(capture.text(), "-***- ERROR: Can't open file " + missing + " -***-\n");
}

TEST_F(ConfigFile, CorrectionTablesAndTheirInverse)
{
    vx::test::write_file(dir.file("x.cmp"), "# machine corrected\n0 0\n1 1.1\n2 2\n");
    ASSERT_EQ(read("AXIS 0 X\nSTEPS_PER_REV 1\nAXIS_COMP " + dir.file("x.cmp") + "\n"), 0) << capture.text();
    ASSERT_NE(mc.axis[0].correction, nullptr);
    ASSERT_NE(mc.axis[0].move_correction, nullptr);
    double v = 0;
    // 0.5 lies halfway between the points (0, 0) and (1, 1.1), so it maps to 0.55; the inverse
    // table maps 0.55 back to 0.5.
    EXPECT_EQ(mc_correction_map(mc.axis[0].correction, 0.5, &v), 0);
    EXPECT_DOUBLE_EQ(v, 0.55);
    EXPECT_EQ(mc_correction_map(mc.axis[0].move_correction, 0.55, &v), 0);
    EXPECT_DOUBLE_EQ(v, 0.5);

    // A table that cannot be inverted is a bad line, and nothing is kept.
    vx::test::write_file(dir.file("bad.cmp"), "0 0\n1 2\n2 1\n");
    EXPECT_EQ(read("AXIS 0 X\nSTEPS_PER_REV 1\nAXIS_COMP " + dir.file("bad.cmp") + "\n"), ERR_MC_CONFIG);
    EXPECT_EQ(mc.axis[0].correction, nullptr);
    EXPECT_NE(capture.text().find("is not strictly increasing in Line 3"), std::string::npos);
}

}  // namespace
