/*
 * Checks the process-wide print hook. The default is u_print_stderr, and each u_set_print_hook
 * returns the printer it replaces. u_print_stream reports the stream of the two standard printers
 * and null for any other, and a null hook puts u_print_stderr back. u_print_file returns the count
 * of characters written, 5 for "n=42\n".
 */
#include <gtest/gtest.h>

#include "core/print.h"
#include "support/test_support.hpp"

namespace {

int counting_printer(const char *, ...)
{
    // A fixed value shows that the call reached this printer.
    return 7;
}

}  // namespace

TEST(PrintHook, InstallingReturnsThePreviousPrinter)
{
    EXPECT_EQ(u_print_hook(), &u_print_stderr);
    EXPECT_EQ(u_print_stream(), stderr);

    EXPECT_EQ(u_set_print_hook(&u_print_stdout), &u_print_stderr);
    EXPECT_EQ(u_print_stream(), stdout);

    EXPECT_EQ(u_set_print_hook(&counting_printer), &u_print_stdout);
    EXPECT_EQ(u_print_stream(), nullptr);
    EXPECT_EQ(u_print_hook()("anything %d\n", 1), 7);

    EXPECT_EQ(u_set_print_hook(&u_print_none), &counting_printer);
    EXPECT_EQ(u_print_hook()("silent\n"), 0);

    // NULL puts the standard-error printer back.
    EXPECT_EQ(u_set_print_hook(nullptr), &u_print_none);
    EXPECT_EQ(u_print_hook(), &u_print_stderr);
}

TEST(PrintHook, FilePrinterWritesTheWholeMessage)
{
    vx::test::TempDir dir;
    std::FILE *f = std::fopen(dir.file("log").c_str(), "w+");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(u_print_file(f, "%s=%d\n", "n", 42), 5);
    std::rewind(f);
    char line[16] = {};
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "n=42\n");
    std::fclose(f);
}
