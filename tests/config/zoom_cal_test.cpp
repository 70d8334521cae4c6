/*
 * Tests the reader and loader of the HVS encoded zoom calibration file. Each test writes text to a
 * temporary file and checks three things: the return code, the text left in the message buffer,
 * and the table of position and magnification pairs. Every read failure leaves the table with
 * count 0 and a null pairs pointer. hvs_zoom_cal_load reads a file again only after its write time
 * moves, and prints a notice each time it does read. hvs_zoom_cal_setup goes on without a table
 * when the configured file is absent, but fails when the file exists and is broken.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "config/zoom_cal.h"
#include "core/errors.h"
#include "platform/system.hpp"
#include "support/test_support.hpp"

namespace {

using vx::test::PrintCapture;
using vx::test::TempDir;

struct ZoomCal : ::testing::Test {
    TempDir dir;
    std::string path = dir.file("ZoomCal.txt");
    hvs_zoom_cal_table table{};
    // Starts as "stale" rather than empty, so a successful read is seen to clear it, as
    // ReadsPairsInEveryLayout checks with an empty string.
    char message[HVS_ZOOM_CAL_MESSAGE_SIZE] = "stale";

    // One table serves every read in a test, including each pass of the case loop below, so it is
    // freed only once, here.
    void TearDown() override { hvs_zoom_cal_table_free(&table); }

    int read_text(const std::string &text)
    {
        vx::test::write_file(path, text);
        // The size passed is the whole array, HVS_ZOOM_CAL_MESSAGE_SIZE bytes.
        return hvs_zoom_cal_read(path.c_str(), &table, message, sizeof message);
    }
    // The prefix of every read-error message: the full path in quotes, with a leading space and a
    // " \n" ending like every later part.
    std::string header() const
    {
        return " Error reading HVS encoded zoom magnification calibration file \"" + path +
               "\" \n";
    }
};

TEST_F(ZoomCal, ReadsPairsInEveryLayout)
{
    // The first line is a title and gives no pair. The pairs cover CRLF endings, a comma with a
    // space, extra words after the second number, a bare comma, a tab, and a fractional position.
    ASSERT_EQ(read_text("Zoom calibration\r\n0 1.0\r\n1000, 2.5 trailing\n2000,3\n3000.5\t4\n"), 0);
    EXPECT_STREQ(message, "");
    ASSERT_EQ(table.count, 4);
    // Positions are compared exactly; magnifications use EXPECT_FLOAT_EQ.
    EXPECT_EQ(table.pairs[0].position, 0.0);
    EXPECT_FLOAT_EQ(table.pairs[0].magnification, 1.0f);
    EXPECT_EQ(table.pairs[1].position, 1000.0);
    EXPECT_FLOAT_EQ(table.pairs[1].magnification, 2.5f);
    EXPECT_EQ(table.pairs[2].position, 2000.0);
    EXPECT_EQ(table.pairs[3].position, 3000.5);
    EXPECT_FLOAT_EQ(table.pairs[3].magnification, 4.0f);
}

TEST_F(ZoomCal, ContentErrorsExplainTheLine)
{
    const std::string expected_two =
        " Expected two numbers (position and magnification) separated by a comma and/or space. \n";
    const struct {
        std::string pairs;
        std::string reason;
        std::string where;
    } cases[] = {
        {"0 1\n0 2\n", " Position values are not in strictly increasing order. \n",
         " Error in line 3: \n  0 2 \n"},
        {"0 2\n5 2\n", " Magnification values are not in strictly increasing order. \n",
         " Error in line 3: \n  5 2 \n"},
        {"0 1\n5 6.01\n", " Magnification value is out of range [0.5,6] \n",
         " Error in line 3: \n  5 6.01 \n"},
        {"0 0.49\n", " Magnification value is out of range [0.5,6] \n",
         " Error in line 2: \n  0 0.49 \n"},
        {"-1 1\n", " Position value is out of range [0,3.40282e+38] \n",
         " Error in line 2: \n  -1 1 \n"},
        {"0 1\n1e39 2\n", " Magnitude of number is unreasonable. \n",
         " Error in line 3: \n  1e39 2 \n"},
        {"0 1\n1 2\n\n", expected_two, " Error in line 4 \n"},
        {"0 1\nabc\r\n", expected_two, " Error in line 3: \n  abc \n"},
        {"0 1\nnan 2\n", expected_two, " Error in line 3: \n  nan 2 \n"},
        {"0 1\n", " Too few position and magnification value pairs (minimum is 2) \n", ""},
    };
    for (const auto &c : cases) {
        // Streaming the case text into the failure names the case that went wrong.
        EXPECT_EQ(read_text("title\n" + c.pairs), ERR_HVS_ENC_ZOOM_INVALID_CAL_FILE) << c.pairs;
        EXPECT_EQ(message, header() + c.reason + c.where);
        EXPECT_EQ(table.count, 0);
        EXPECT_EQ(table.pairs, nullptr);
    }
    // An empty file has no title and no pairs, and gets the same too-few-pairs reason as a single
    // pair.
    EXPECT_EQ(read_text(""), ERR_HVS_ENC_ZOOM_INVALID_CAL_FILE);
    EXPECT_EQ(message, header() + " Too few position and magnification value pairs (minimum is 2) \n");
}

// Positions run from 0 to 99 and magnifications from 1.0 to 4.96, in steps of 0.04, written by
// std::to_string with six decimals. Both columns are strictly increasing and inside [0.5,6].
TEST_F(ZoomCal, AtMostOneHundredPairs)
{
    std::string text = "title\n";
    for (int i = 0; i < 100; ++i)
        text += std::to_string(i) + " " + std::to_string(1 + i * 0.04) + "\n";
    ASSERT_EQ(read_text(text), 0);
    EXPECT_EQ(table.count, 100);
    // The extra pair "100 5.5" is valid on its own, since 100 and 5.5 are both above the last
    // pair, so only the count limit can reject it.
    EXPECT_EQ(read_text(text + "100 5.5\n"), ERR_HVS_ENC_ZOOM_INVALID_CAL_FILE);
    EXPECT_EQ(message,
              header() + " Too many position and magnification value pairs (maximum is 100). \n");
}

TEST_F(ZoomCal, MissingFileAndNoBuffer)
{
    EXPECT_EQ(hvs_zoom_cal_read(dir.file("absent").c_str(), &table, message, sizeof message),
              ERR_HVS_ENC_ZOOM_CANT_OPEN_CAL_FILE);
    EXPECT_EQ(message, " Cannot open HVS encoded zoom magnification calibration file \"" +
                           dir.file("absent") + "\" \n");
    // One pair is below the minimum of two, so the read below must fail.
    vx::test::write_file(path, "t\n0 1\n");
    PrintCapture capture;
    // With no message buffer the read still returns the error code, and it prints nothing in place
    // of the message.
    EXPECT_EQ(hvs_zoom_cal_read(path.c_str(), &table, nullptr, 0), ERR_HVS_ENC_ZOOM_INVALID_CAL_FILE);
    EXPECT_EQ(capture.text(), "");
}

TEST_F(ZoomCal, LoadReadsAgainOnlyWhenTheFileChanges)
{
    vx::test::write_file(path, "t\n0 1\n10 2\n");
    hvs_zoom_settings zoom;
    hvs_zoom_settings_init(&zoom);
    zoom.cal_file_name = path.c_str();  // absolute: tried as given
    const std::string loaded = "HVS encoded zoom calibration data loaded from file " + path + "\n";

    PrintCapture capture;
    // Two loads of an unchanged file produce one notice, so the second load did not read the file
    // again.
    ASSERT_EQ(hvs_zoom_cal_load(&zoom, message, sizeof message), 0);
    ASSERT_EQ(hvs_zoom_cal_load(&zoom, message, sizeof message), 0);
    EXPECT_EQ(capture.text(), loaded);
    EXPECT_EQ(zoom.table.count, 2);
    EXPECT_STREQ(zoom.loaded_file, path.c_str());

    vx::test::write_file(path, "t\n0 1\n10 2\n20 3\n");
    // The write time is pushed 5 seconds ahead so the rewrite counts as a change even on file
    // systems with coarse timestamps.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) +
                                               std::chrono::seconds(5));
    capture.clear();
    ASSERT_EQ(hvs_zoom_cal_load(&zoom, message, sizeof message), 0);
    EXPECT_EQ(capture.text(), loaded);
    EXPECT_EQ(zoom.table.count, 3);

    // A broken file drops the old table and name.
    vx::test::write_file(path, "t\n0 1\n");
    // The push is 10 seconds here, which is past the 5 already added, so the write time moves
    // again.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) +
                                               std::chrono::seconds(10));
    EXPECT_EQ(hvs_zoom_cal_load(&zoom, message, sizeof message), ERR_HVS_ENC_ZOOM_INVALID_CAL_FILE);
    EXPECT_EQ(zoom.table.count, 0);
    EXPECT_EQ(zoom.loaded_file, nullptr);
    hvs_zoom_settings_free(&zoom);
}

TEST_F(ZoomCal, DefaultFileIsFoundInTheConfigurationDirectory)
{
    // Directories are resolved once per process: this test sets the variable
    // before anything asks for them.
    std::filesystem::create_directories(dir.path() / "HVS");
    const std::string file = (dir.path() / "HVS" / "ZoomCal.txt").string();
    vx::test::write_file(file, "t\n0 1\n10 2\n");
    // The default file is expected under this directory as HVS/ZoomCal.txt.
    ASSERT_TRUE(vx::platform::set_env_value("DP_CONFIG_DIR", dir.path().string().c_str()));
    hvs_zoom_settings zoom;
    hvs_zoom_settings_init(&zoom);
    PrintCapture capture;
    ASSERT_EQ(hvs_zoom_cal_load(&zoom, message, sizeof message), 0);
    EXPECT_EQ(zoom.table.count, 2);
    ASSERT_NE(zoom.loaded_file, nullptr);
    // The paths are compared as path objects rather than as strings.
    EXPECT_EQ(std::filesystem::path(zoom.loaded_file), std::filesystem::path(file));
    hvs_zoom_settings_free(&zoom);
    // Passing nullptr removes the variable again.
    vx::platform::set_env_value("DP_CONFIG_DIR", nullptr);
}

TEST_F(ZoomCal, WithoutAFileTheZoomGoesOnWithoutATable)
{
    const std::string absent = dir.file("none.txt");
    hvs_zoom_settings zoom;
    hvs_zoom_settings_init(&zoom);
    zoom.cal_file_name = absent.c_str();
    // Load words a missing configured file as "Cannot access", where hvs_zoom_cal_read says
    // "Cannot open".
    EXPECT_EQ(hvs_zoom_cal_load(&zoom, message, sizeof message), ERR_HVS_ENC_ZOOM_CANT_OPEN_CAL_FILE);
    EXPECT_EQ(message, " Cannot access HVS encoded zoom magnification calibration file \"" + absent +
                           "\" \n");
    EXPECT_EQ(hvs_zoom_cal_setup(&zoom), 0);
    EXPECT_EQ(zoom.table.count, 0);

    // A file that exists but is broken does fail the set-up.
    vx::test::write_file(absent, "t\n");
    PrintCapture capture;
    EXPECT_EQ(hvs_zoom_cal_setup(&zoom), ERR_HVS_ENC_ZOOM_INVALID_CAL_FILE);
    hvs_zoom_settings_free(&zoom);
}

}  // namespace
