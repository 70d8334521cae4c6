/*
 * Tests the low-level helpers: byte swapping for 2, 4 and 8 bytes, trimming blanks in place,
 * detecting regular files through narrow and FF FE prefixed UTF-16 paths, and copying a file with
 * the system error reported on failure. wide_path builds the wide form: the FF FE mark, then each
 * 16-bit unit in machine order, then a terminating zero unit.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "core/errors.h"
#include "datafiles/primitives.h"
#include "datafiles/xyz_file.h"
#include "support/test_support.hpp"

using vx::test::TempDir;

namespace {

// A wide path: the byte-order mark FF FE, then the UTF-16 units in machine order.
std::string wide_path(const std::u16string &units)
{
    std::string bytes("\xFF\xFE", 2);
    for (char16_t u : units) {
        char pair[2];
        // memcpy keeps the machine's byte order for each unit.
        std::memcpy(pair, &u, 2);
        bytes.append(pair, 2);
    }
    // Two zero bytes form a zero UTF-16 unit that ends the name.
    bytes.append(2, '\0');
    return bytes;
}

}  // namespace

TEST(SwapBytes, ReversesTwoFourAndEightBytes)
{
    unsigned char two[] = {1, 2};
    unsigned char four[] = {1, 2, 3, 4};
    unsigned char eight[] = {1, 2, 3, 4, 5, 6, 7, 8};
    u_swap_bytes(two, 2);
    u_swap_bytes(four, 4);
    u_swap_bytes(eight, 8);
    EXPECT_EQ(std::memcmp(two, "\x02\x01", 2), 0);
    EXPECT_EQ(std::memcmp(four, "\x04\x03\x02\x01", 4), 0);
    EXPECT_EQ(std::memcmp(eight, "\x08\x07\x06\x05\x04\x03\x02\x01", 8), 0);
    // Swapping twice restores the original order.
    u_swap_bytes(four, 4);
    EXPECT_EQ(std::memcmp(four, "\x01\x02\x03\x04", 4), 0);
}

TEST(SwapBytes, OtherSizesAbortWithAMessage)
{
    unsigned char three[] = {1, 2, 3};
    // Any size other than 2, 4 or 8 ends the process, and the message names the size.
    EXPECT_DEATH(u_swap_bytes(three, 3), "u_swap_bytes: n=3");
}

TEST(Trim, RemovesOuterBlanksOnly)
{
    struct Case {
        const char *in;
        const char *out;
        int removed;
    } const cases[] = {
        {"  ab c\t\n", "ab c", 4},
        {"   ", "", 3},
        {"", "", 0},
        {"abc", "abc", 0},
        {"abc\r", "abc\r", 0},  // a carriage return is not a blank
        {"\n\tx y\t", "x y", 3},
    };
    for (const Case &c : cases) {
        char text[32];
        std::snprintf(text, sizeof text, "%s", c.in);
        // The return value counts the characters removed from both ends, for example 2 leading
        // spaces plus tab and newline gives 4.
        EXPECT_EQ(u_trim(text), c.removed) << '"' << c.in << '"';
        EXPECT_STREQ(text, c.out);
    }
}

TEST(FileExists, OnlyForRegularFiles)
{
    TempDir dir;
    vx::test::write_file(dir.file("empty"), "");
    EXPECT_TRUE(u_file_exists(dir.file("empty").c_str()));
    // A directory exists but is not a regular file.
    EXPECT_FALSE(u_file_exists(dir.path().string().c_str()));
    EXPECT_FALSE(u_file_exists(dir.file("missing").c_str()));
    EXPECT_FALSE(u_file_exists(""));
}

TEST(FileExists, WidePathsNameUtf16Files)
{
    TempDir dir;
    const std::u16string name = u"donn\u00e9es-\u6e2c\u5b9a.xyz";
    const std::filesystem::path file = dir.path() / std::filesystem::path(name);
    std::ofstream(file, std::ios::binary) << "x";  // the path object keeps the name in UTF-16 on Windows
    ASSERT_TRUE(std::filesystem::is_regular_file(file));
    const std::u16string full = file.u16string();
    EXPECT_TRUE(u_file_exists(wide_path(full).c_str()));
    // The same name with ~ appended names no file.
    EXPECT_FALSE(u_file_exists(wide_path(full + u"~").c_str()));
}

TEST(CopyFile, ReplacesTheTarget)
{
    TempDir dir;
    // An embedded zero byte inside 15 bytes checks that the copy is byte-exact and is not cut at
    // the first zero.
    vx::test::write_file(dir.file("a"), std::string("line 1\nline 2\0x", 15));
    vx::test::write_file(dir.file("b"), "older and longer contents");
    EXPECT_EQ(u_copy_file(dir.file("a").c_str(), dir.file("b").c_str()), 0);
    EXPECT_EQ(vx::test::read_file(dir.file("b")), vx::test::read_file(dir.file("a")));
}

TEST(CopyFile, ReportsTheSystemError)
{
    TempDir dir;
    vx::test::PrintCapture capture;
    EXPECT_EQ(u_copy_file(dir.file("missing").c_str(), dir.file("b").c_str()), ERR_CANT_WRITE_FILE);
    // rfind at 0 checks that the message starts with the prefix.
    EXPECT_EQ(capture.text().rfind("u_copy_file failed: win_err = ", 0), 0u) << capture.text();
    // The reported code must be the real nonzero system error.
    EXPECT_NE(capture.text(), "u_copy_file failed: win_err = 0\n");
}
