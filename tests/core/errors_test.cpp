/*
 * Checks the error catalogue. err_name and err_string give the same text for each code, with
 * "invalid error number N" outside the table. err_names holds a unique ERR_ name for every code
 * from ERR_FIRST_CODE to ERR_LAST_CODE, with entry 0 empty even though err_name(0) gives
 * "NO_ERROR". err_name returns one shared buffer that each call overwrites. err_print goes through
 * the print hook and prints nothing for 0. err_exit returns for 0 and otherwise ends the process
 * with status 1 after naming the error.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "core/errors.h"
#include "support/test_support.hpp"

TEST(ErrorCatalogue, NamesByCode)
{
    struct Case {
        int code;
        const char *text;
    } const cases[] = {
        {0, "NO_ERROR"},
        {1, "ERR_AC_CANT_AGC"},
        {120, "ERR_CANT_OPEN_FILE"},
        {134, "ERR_CORRUPT_DATA_FILE"},
        {242, "ERR_INVALID_PARAM"},
        {308, "ERR_DUNEPORT_ABORTED"},
        {320, "ERR_NO_MEM"},
        {462, "ERR_ZOOM_TIMEOUT"},
        {463, "invalid error number 463"},
        {-5, "invalid error number -5"},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(err_name(c.code), c.text) << c.code;
        EXPECT_STREQ(err_string(c.code), c.text) << c.code;
    }
}

TEST(ErrorCatalogue, TableIsCompleteAndUnique)
{
    EXPECT_STREQ(err_names[0], "");
    std::set<std::string> seen;
    std::size_t longest = 0;
    for (int code = ERR_FIRST_CODE; code <= ERR_LAST_CODE; ++code) {
        const std::string name = err_names[code];
        EXPECT_EQ(name.rfind("ERR_", 0), 0u) << code;
        EXPECT_TRUE(seen.insert(name).second) << name;
        longest = std::max(longest, name.size());
    }
    EXPECT_EQ(longest, 45u);
    // Numbers are fixed: spot-check names that are out of alphabetical order.
    EXPECT_STREQ(err_names[ERR_ASPHERE_CANT_CREATE_JOB_FILE], "ERR_ASPHERE_CANT_CREATE_JOB_FILE");
    EXPECT_EQ(ERR_ASPHERE_CANT_CREATE_JOB_FILE, 20);
    EXPECT_EQ(ERR_CHIRP_NO_VAL_CAL_PIXELS, 131);
    EXPECT_EQ(ERR_MISSING_CONFIG_DATA, 317);
}

TEST(ErrorCatalogue, OneSharedBuffer)
{
    const char *first = err_name(1);
    const char *second = err_name(2);
    // Equal pointers, and the text is that of the second call.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "ERR_AC_CANT_CALIBRATE");
}

TEST(ErrorCatalogue, PrintGoesThroughTheHook)
{
    vx::test::PrintCapture capture;
    err_print(0);
    EXPECT_EQ(capture.text(), "");
    err_print(ERR_NO_MEM);
    EXPECT_EQ(capture.text(), "ERR_NO_MEM\n");
}

TEST(ErrorCatalogue, ExitEndsTheProcessForNonZeroCodes)
{
    err_exit(0);  // returns
    // EXPECT_EXIT runs the call in a child process and matches the name against its standard-error
    // output.
    EXPECT_EXIT(err_exit(ERR_CANT_OPEN_FILE), testing::ExitedWithCode(1), "ERR_CANT_OPEN_FILE");
}
