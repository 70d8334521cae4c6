// The size-limited log file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/errors.h"
#include "core/log_file.h"
#include "platform/system.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using vx::test::PrintCapture;
using vx::test::TempDir;

#ifdef _WIN32
const std::string kEol = "\r\n";
#else
const std::string kEol = "\n";
#endif

// count lines of exactly bytes bytes each on disk (line end included), numbered so
// that a cut shows where it fell.
std::string lines(int first, int count, int bytes)
{
    std::string text;
    for (int i = first; i < first + count; ++i) {
        std::string line = std::to_string(i) + ":";
        line.resize(static_cast<std::size_t>(bytes) - kEol.size(), '.');
        text += line + kEol;
    }
    return text;
}

// Temporary files go to a folder of the test's own, so that one left behind shows.
void use_temp_dir(const std::string &dir)
{
    for (const char *name : {"TMPDIR", "TMP", "TEMP"})
        ASSERT_TRUE(vx::platform::set_env_value(name, dir.c_str()));
}

struct TrimCase {
    const char *what;
    std::string log;
    int max_size;
    int keep_size;
    std::string kept;  // what remains of the old log before the new entry
};

TEST(LogFile, TrimKeepsTheNewestWholeLines)
{
    const std::string long_line = std::string(1000, 'L') + kEol;  // read in several pieces
    const TrimCase cases[] = {
        // 1200 bytes: 700 to drop, reached exactly after 7 lines of 100.
        {"exact", lines(1, 12, 100), 1000, 500, lines(8, 5, 100)},
        // 600 after 4 lines of 150 is short of 700: the fifth goes too.
        {"past", lines(1, 8, 150), 1000, 500, lines(6, 3, 150)},
        // Below max_size: nothing dropped.
        {"below", lines(1, 9, 100), 1000, 500, lines(1, 9, 100)},
        // Whole lines: a long line is dropped entirely, not cut inside.
        {"long", long_line + lines(1, 3, 100), 1000, 500, lines(1, 3, 100)},
        // No keep size, or a keep size beyond the file: no limit applies.
        {"keep0", lines(1, 12, 100), 1000, 0, lines(1, 12, 100)},
        {"keepall", lines(1, 12, 100), 1000, 1200, lines(1, 12, 100)},
        // max_size 0: unlimited.
        {"unlimited", lines(1, 12, 100), 0, 500, lines(1, 12, 100)},
    };
    TempDir tmp;
    const fs::path temp_files = tmp.path() / "temp";
    fs::create_directory(temp_files);
    use_temp_dir(temp_files.string());
    for (const TrimCase &c : cases) {
        const std::string log = tmp.file(std::string(c.what) + ".log");
        vx::test::write_file(log, c.log);
        PrintCapture capture;
        EXPECT_EQ(u_log_to_file(log.c_str(), "new entry\n", c.max_size, c.keep_size), 0) << c.what;
        EXPECT_EQ(vx::test::read_file(log), c.kept + "new entry" + kEol) << c.what;
        EXPECT_EQ(capture.text(), "") << c.what;
        EXPECT_TRUE(fs::is_empty(temp_files)) << c.what;
    }
}

TEST(LogFile, CreatesAMissingLog)
{
    TempDir tmp;
    const std::string log = tmp.file("new.log");
    EXPECT_EQ(u_log_to_file(log.c_str(), "a", 100, 50), 0);
    EXPECT_EQ(u_log_to_file(log.c_str(), "b", 100, 50), 0);
    EXPECT_EQ(u_log_to_file(log.c_str(), nullptr, 100, 50), 0);
    EXPECT_EQ(vx::test::read_file(log), "ab");
}

TEST(LogFile, NegativeMaxSizeOnlyCreates)
{
    TempDir tmp;
    const std::string log = tmp.file("only.log");
    EXPECT_EQ(u_log_to_file(log.c_str(), "ignored", -1, 0), 0);
    ASSERT_TRUE(fs::exists(log));
    EXPECT_EQ(fs::file_size(log), 0u);
}

TEST(LogFile, UnreachableLog)
{
    TempDir tmp;
    const std::string log = tmp.file("missing") + "/dir/app.log";
    PrintCapture capture;
    EXPECT_EQ(u_log_to_file(log.c_str(), "x", 100, 50), ERR_FILE_IO);
    EXPECT_EQ(capture.text(), "u_log_to_file: error accessing file '" + log + "'\n");
    EXPECT_EQ(u_log_to_file(nullptr, "x", 100, 50), ERR_BAD_PARAM);
}

TEST(LogFile, NoTemporaryFileLeavesTheLogAlone)
{
    TempDir tmp;
    use_temp_dir(tmp.file("no such dir"));
    const std::string log = tmp.file("app.log");
    const std::string old = lines(1, 12, 100);
    vx::test::write_file(log, old);
    PrintCapture capture;
    EXPECT_EQ(u_log_to_file(log.c_str(), "x\n", 1000, 500), ERR_CANT_CREATE_FILE);
    EXPECT_EQ(capture.text(), "u_log_to_file: cannot obtain temp file name\n");
    EXPECT_EQ(vx::test::read_file(log), old);
}

// The appender never destroys what it cannot use as a log: a directory, or a log
// that exists but cannot be opened (here a link to a folder that does not exist,
// which no permission bit can fake for root). Both stay as they were.
TEST(LogFile, WhatCannotBeOpenedIsLeftAlone)
{
    TempDir tmp;
    const std::string folder = tmp.file("folder.log");
    fs::create_directory(folder);
    PrintCapture capture;
    EXPECT_EQ(u_log_to_file(folder.c_str(), "x", 100, 50), ERR_FILE_IO);
    EXPECT_EQ(capture.text(), "u_log_to_file: error accessing file '" + folder + "'\n");
    EXPECT_TRUE(fs::is_directory(folder));

    const std::string link = tmp.file("link.log");
    std::error_code ec;
    fs::create_symlink(tmp.file("gone") + "/app.log", link, ec);
    if (ec)
        return;  // no symbolic links here (Wine)
    EXPECT_EQ(u_log_to_file(link.c_str(), "x", 100, 50), ERR_FILE_IO);
    EXPECT_TRUE(fs::is_symlink(link));
}

// Trimming copies the kept lines byte for byte: NUL bytes in them survive.
TEST(LogFile, TrimKeepsNulBytes)
{
    TempDir tmp;
    const fs::path temp_files = tmp.path() / "temp";
    fs::create_directory(temp_files);
    use_temp_dir(temp_files.string());
    const std::string log = tmp.file("zeros.log");
    std::string kept = lines(8, 5, 100);
    kept[3] = '\0';
    kept[250] = '\0';
    vx::test::write_file(log, lines(1, 7, 100) + kept);
    EXPECT_EQ(u_log_to_file(log.c_str(), "new entry\n", 1000, 500), 0);
    EXPECT_EQ(vx::test::read_file(log), kept + "new entry" + kEol);
}

}  // namespace
