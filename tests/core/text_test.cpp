// Keyword comparison, resolution names, system error texts and the file lister.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/file_list.h"
#include "core/memory.h"
#include "core/system_error.h"
#include "core/text.h"
#include "support/test_support.hpp"

namespace {

using vx::test::PrintCapture;

struct CompareCase {
    const char *a;
    const char *b;
    int expected;
};

TEST(Strxcmp, LooseKeywordComparison)
{
    // The result is -1, 0 or 1. Both sides are trimmed and compared without regard to case, and a
    // null first string compares equal to "".
    const CompareCase cases[] = {
        {"ramp: ", "RAMP", 0},       // a colon in the first counts as a blank
        {"RAMP", "ramp:", -1},       // ... but not in the second
        {" \tZoom\n", "zOOM", 0},    // trimmed, case-blind
        {"a", "B", -1},
        {"b", "A", 1},
        {"Ramp Data", "RAMP DATA", 0},
        {"RAMPS", "RAMP", 1},
        {"\xe9", "z", 1},            // unsigned bytes: 0xE9 sorts after letters
        {nullptr, "", 0},
    };
    for (const CompareCase &c : cases)
        EXPECT_EQ(strxcmp(c.a, c.b), c.expected) << (c.a ? c.a : "(null)") << " / " << c.b;
}

void *refuse(std::size_t)
{
    return nullptr;
}

// strxcmp needs memory for its work. When the allocator refuses, it prints a message and returns
// 0.
TEST(Strxcmp, OutOfMemoryCountsAsEqual)
{
    PrintCapture capture;
    u_mem_hooks previous;
    const u_mem_hooks failing = {&refuse, nullptr, nullptr, &std::free};
    u_set_mem_hooks(&failing, &previous);
    const int order = strxcmp("a", "b");
    u_set_mem_hooks(&previous, nullptr);
    EXPECT_EQ(order, 0);
    EXPECT_EQ(capture.text(), "strxcmp: out of memory\n");
}

TEST(PhaseResName, NamesAndNumber)
{
    // The name is followed by the number in parentheses. Any code other than 0, 1 or 2 is UNKNOWN.
    EXPECT_STREQ(u_phase_res_name(0), "LO (0)");
    EXPECT_STREQ(u_phase_res_name(1), "HI (1)");
    EXPECT_STREQ(u_phase_res_name(2), "SUPER (2)");
    EXPECT_STREQ(u_phase_res_name(7), "UNKNOWN (7)");
    EXPECT_STREQ(u_phase_res_name(-1), "UNKNOWN (-1)");
}

TEST(SystemError, OneLineOfTheSystemsText)
{
    char text[U_SYSTEM_ERROR_TEXT_SIZE];
    // 2: no such file, on both systems.
    const std::string known = u_system_error_text(2, text);
#ifndef _WIN32
    EXPECT_EQ(known, "No such file or directory");
#endif
    EXPECT_FALSE(known.empty());
    EXPECT_EQ(known.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(known.rfind("System error code", 0), std::string::npos);

    // A code with no system text gives the fallback with eight upper-case hex digits.
    EXPECT_STREQ(u_system_error_text(0x1234ABCDul, text), "System error code 0x1234ABCD");

    PrintCapture capture;
    // Prints the same text as above, followed by a line end.
    u_print_system_error(2);
    EXPECT_EQ(capture.text(), known + "\n");
}

TEST(ListFile, PrintsLinesUntilOneHasNoEnd)
{
    vx::test::TempDir tmp;
    const std::string path = tmp.file("list.txt");
    // The line buffer holds 512 bytes: 510 characters plus "\n" plus the terminator fit, but 511
    // do not. Listing stops at that line, so "never" is not printed. A "\r\n" end is printed as a
    // plain line end.
    const std::string fits(510, 'x');       // with its line end, fills the buffer
    const std::string too_long(511, 'y');
    vx::test::write_file(path, "one\ntwo\r\n\n" + fits + "\n" + too_long + "\nnever\n");
    PrintCapture capture;
    EXPECT_EQ(u_list_file(path.c_str(), "> "), 0);
    EXPECT_EQ(capture.text(), "> one\n> two\n> \n> " + fits + "\n");

    vx::test::write_file(path, "first\nlast without end");
    capture.clear();
    // A null prefix prints lines bare. A last line without an end is not printed.
    EXPECT_EQ(u_list_file(path.c_str(), nullptr), 0);
    EXPECT_EQ(capture.text(), "first\n");
}

TEST(ListFile, UnreadableFile)
{
    vx::test::TempDir tmp;
    const std::string path = tmp.file("absent.txt");
    PrintCapture capture;
    // A missing file still returns 0 after printing the message.
    EXPECT_EQ(u_list_file(path.c_str(), "> "), 0);
    EXPECT_EQ(capture.text(), "Cannot read file " + path + "\n");
}

}  // namespace
