/*
 * Tests the coordinate pair text reader and writer against files in a temporary directory, with
 * PrintCapture collecting what the reader prints. The fixture owns one list, cleared in TearDown,
 * and read_text writes its text to pairs.txt before reading it into that list. On a bad line the
 * tests expect ERR_CANT_READ_FILE, the file name and offending line printed, and the list emptied.
 * A file that cannot be opened leaves the list as it was.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/errors.h"
#include "core/memory.h"
#include "datafiles/coord_pairs.h"
#include "support/test_support.hpp"

namespace {

using vx::test::PrintCapture;
using vx::test::TempDir;

struct CoordPairs : ::testing::Test {
    TempDir dir;
    coord_pair_list list{};

    void TearDown() override { coord_pair_list_clear(&list); }

    int read_text(const std::string &text)
    {
        vx::test::write_file(path(), text);
        return coord_pairs_read_file(path().c_str(), &list);
    }
    std::string path() const { return dir.file("pairs.txt"); }
};

TEST_F(CoordPairs, ReadsPairsWithAnySeparatorsCommentsAndBlankLines)
{
    PrintCapture capture;
    // The comment, empty and whitespace-only lines are skipped, and commas, spaces and tabs all
    // separate fields. Three pairs are read, and capacity ends equal to count.
    ASSERT_EQ(read_text("# x y\n1.5,2.5\n\n \t\n 3 , 4\n\t2x\t-7e1 ignored\n"), 0);
    ASSERT_EQ(list.count, 3);
    EXPECT_EQ(list.capacity, 3);
    EXPECT_FLOAT_EQ(list.data[0].x, 1.5f);
    EXPECT_FLOAT_EQ(list.data[0].y, 2.5f);
    EXPECT_FLOAT_EQ(list.data[1].x, 3.0f);
    EXPECT_FLOAT_EQ(list.data[1].y, 4.0f);
    EXPECT_FLOAT_EQ(list.data[2].x, 2.0f);  // text after a number is ignored
    EXPECT_FLOAT_EQ(list.data[2].y, -70.0f);
    EXPECT_EQ(capture.text(), "");
}

TEST_F(CoordPairs, BadLineIsReportedWithItsNumberAndText)
{
    const struct {
        const char *bad_line;
    } cases[] = {{"7\n"}, {"abc 1\n"}, {"1 , y\n"}};
    for (const auto &c : cases) {
        // Filling the list first shows that a failed read empties it rather than keeping the old
        // pairs.
        coord_pair_list_resize(&list, 2, 0);
        PrintCapture capture;
        EXPECT_EQ(read_text(std::string("# head\n1 2\n") + c.bad_line + "5 6\n"),
                  ERR_CANT_READ_FILE);
        EXPECT_EQ(capture.text(),
                  "Error in data file " + path() + "\nLine 3:\n" + c.bad_line + "\n");
        EXPECT_EQ(list.count, 0);
        EXPECT_EQ(list.capacity, 0);
        EXPECT_EQ(list.data, nullptr);
    }
}

TEST_F(CoordPairs, FileWithoutPairsFailsWithoutLineReport)
{
    // An empty file and a file of only comments and blank lines both fail with the no-data message
    // and no line number.
    for (const char *text : {"", "# only\n\n  \n"}) {
        PrintCapture capture;
        EXPECT_EQ(read_text(text), ERR_CANT_READ_FILE);
        EXPECT_EQ(capture.text(),
                  "No coordinate pair data found.\nError in data file " + path() + "\n");
    }
}

void *refuse_realloc(void *, size_t)
{
    return nullptr;
}

TEST_F(CoordPairs, OutOfMemoryReportsTheLine)
{
    vx::test::write_file(path(), "# c\n1 2\n");
    u_mem_hooks hooks;
    u_set_mem_hooks(nullptr, &hooks);
    hooks.reallocate = refuse_realloc;
    u_set_mem_hooks(&hooks, nullptr);
    PrintCapture capture;
    const int rc = coord_pairs_read_file(path().c_str(), &list);
    // Restored right after the read, so TearDown and later tests use the default hooks.
    u_set_mem_hooks(nullptr, nullptr);
    EXPECT_EQ(rc, ERR_CANT_READ_FILE);
    EXPECT_EQ(capture.text(), "Out of memory\nError in data file " + path() + "\nLine 2:\n1 2\n\n");
}

TEST_F(CoordPairs, MissingFileLeavesListAlone)
{
    coord_pair_list_resize(&list, 2, 0);
    PrintCapture capture;
    // Unlike a bad line, an open failure prints nothing and keeps the list's 2 pairs.
    EXPECT_EQ(coord_pairs_read_file(dir.file("absent").c_str(), &list), ERR_CANT_OPEN_FILE);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(capture.text(), "");
}

TEST_F(CoordPairs, ManyPairsAndWriterRoundTrip)
{
    std::string text;
    for (int i = 0; i < 250; ++i)
        text += std::to_string(i) + " " + std::to_string(i * 0.5) + "\n";
    ASSERT_EQ(read_text(text), 0);
    EXPECT_EQ(list.count, 250);
    // As in the first test, capacity ends equal to count.
    EXPECT_EQ(list.capacity, 250);
    EXPECT_FLOAT_EQ(list.data[249].y, 124.5f);

    // Extreme magnitudes exercise the exponent form of the writer's output.
    list.data[0].x = 1.25e-7f;
    list.data[0].y = -3.5e22f;
    const std::string out = dir.file("out.txt");
    ASSERT_EQ(coord_pairs_write_file(out.c_str(), &list), 0);
    const std::string written = vx::test::read_file(out);
    // Fixed-width columns; exponents with three digits on every platform.
    const std::string first_lines = vx::test::native_lines("    1.25e-007     -3.5e+022\n"
                                                           "            1           0.5\n");
    // Only the first two lines are compared; native_lines gives the platform's line endings.
    EXPECT_EQ(written.substr(0, first_lines.size()), first_lines);

    coord_pair_list back{};
    // The written file reads back to the same floats.
    ASSERT_EQ(coord_pairs_read_file(out.c_str(), &back), 0);
    ASSERT_EQ(back.count, 250);
    for (int i = 0; i < 250; ++i) {
        EXPECT_FLOAT_EQ(back.data[i].x, list.data[i].x);
        EXPECT_FLOAT_EQ(back.data[i].y, list.data[i].y);
    }
    coord_pair_list_clear(&back);
}

TEST_F(CoordPairs, WriterEdgeCases)
{
    EXPECT_EQ(coord_pairs_write_file(path().c_str(), nullptr), ERR_INVALID_PARAM);
    // The fixture's list is empty here, so the file written is empty. A path inside a directory
    // that does not exist fails with ERR_CANT_OPEN_FILE.
    ASSERT_EQ(coord_pairs_write_file(path().c_str(), &list), 0);
    EXPECT_EQ(vx::test::read_file(path()), "");
    EXPECT_EQ(coord_pairs_write_file(dir.file("no/such/dir/x").c_str(), &list), ERR_CANT_OPEN_FILE);
}

}  // namespace
