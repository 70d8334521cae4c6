/*
 * Tests the calibration-file lexer: reading words, peeking at what kind of character comes next,
 * reading keywords as tokens, reading bounded numbers, and reporting errors. Each Input writes its
 * text to a temporary file and opens it in binary mode, and rest() shows what the lexer left
 * unread. The status argument is sticky: once a call sets an error, later calls return a null,
 * zero or error result and leave the status as it is. Errors are printed under a heading that
 * names the current source, and are captured with PrintCapture.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/calfile_lexer.h"
#include "core/errors.h"
#include "core/memory.h"
#include "platform/file_handle.hpp"
#include "support/test_support.hpp"

namespace {

using vx::test::PrintCapture;

// The text as an open file, read from its start.
struct Input {
    // Declared before file, so the directory outlives the open file when an Input is destroyed.
    vx::test::TempDir dir;
    vx::platform::FileHandle file;

    explicit Input(const std::string &text)
    {
        const std::string path = dir.file("cal.txt");
        vx::test::write_file(path, text);
        // Binary mode keeps carriage returns, so the lexer's own handling of them is what gets
        // tested.
        file.reset(std::fopen(path.c_str(), "rb"));
    }
    std::FILE *get() const { return file.get(); }
    // Returns everything from the current read position to the end of the file.
    std::string rest()
    {
        std::string out;
        for (int c; (c = std::getc(get())) != EOF;)
            out.push_back(static_cast<char>(c));
        return out;
    }
};

// Copies the lexer's word and frees it with u_mem_free. A null result shows as "(null)".
std::string word(std::FILE *f, int *status)
{
    char *w = sb_read_word(f, status);
    const std::string text = w ? w : "(null)";
    u_mem_free(w);
    return text;
}

TEST(CalfileLexer, WordsQuotesAndPunctuation)
{
    // A quoted phrase becomes one word, a colon stays inside a word, "[" is a word of its own, and
    // "]" stays attached to the word before it.
    Input in("  \"two words\" rest:x [sec] a\r\n#c\n");
    int status = 0;
    EXPECT_EQ(word(in.get(), &status), "two words");
    EXPECT_EQ(word(in.get(), &status), "rest:x");
    EXPECT_EQ(word(in.get(), &status), "[");
    EXPECT_EQ(word(in.get(), &status), "sec]");
    EXPECT_EQ(word(in.get(), &status), "a");  // carriage return dropped
    EXPECT_EQ(status, 0);
    EXPECT_EQ(word(in.get(), &status), "(null)");
    EXPECT_EQ(status, ERR_EOL);  // the line feed stays in the file
    EXPECT_EQ(in.rest(), "\n#c\n");
}

TEST(CalfileLexer, WordEndings)
{
    const struct {
        const char *text;
        int status;
    } cases[] = {{"", ERR_EOF}, {"  # comment", ERR_EOL}, {"\"open quote\n", ERR_EOL},
                 {"\"open quote", ERR_EOF}};
    for (const auto &c : cases) {
        Input in(c.text);
        int status = 0;
        EXPECT_EQ(word(in.get(), &status), "(null)") << c.text;
        EXPECT_EQ(status, c.status) << c.text;
    }
    // A word longer than 81 characters is split there.
    Input in(std::string(85, 'w') + " ");
    int status = 0;
    // The first word is cut at 81 characters, and the remaining four come back as the next word.
    EXPECT_EQ(word(in.get(), &status), std::string(81, 'w'));
    EXPECT_EQ(word(in.get(), &status), "wwww");
}

TEST(CalfileLexer, PeekKinds)
{
    const struct {
        const char *text;
        int kind;
    } cases[] = {{"\n", 0}, {"\r", 0}, {"# x", 0}, {"", 0},     {" \t-1", 1}, {".5", 1},
                 {"7", 1},  {"Zoom", 2}, {"[", 3}, {":", 4},   {"\"q\"", 5}, {"]", 5}};
    for (const auto &c : cases) {
        Input in(c.text);
        int status = 0;
        EXPECT_EQ(sb_peek_kind(in.get(), &status), c.kind) << c.text;
        EXPECT_EQ(status, 0);
        // Empty text and text that starts with a blank are left out of the no-consumption check.
        if (c.text[0] != '\0' && c.text[0] != ' ') {
            EXPECT_EQ(in.rest(), c.text);  // nothing consumed
        }
    }
}

TEST(CalfileLexer, KeywordsAndTheirEndTokens)
{
    // Sets the file name that the error heading quotes.
    sb_cal_error_reset_file("sys.cal");
    // Keywords are matched regardless of case. A "#" ends the line as SB_TOK_EOL.
    Input in("ZOOM Camera_Type , ] # note\nsystem\n");
    int status = 0;
    EXPECT_EQ(sb_read_keyword(in.get(), &status), SB_TOK_ZOOM);
    EXPECT_EQ(sb_read_keyword(in.get(), &status), SB_TOK_CAMERA_TYPE);
    EXPECT_EQ(sb_read_keyword(in.get(), &status), SB_TOK_COMMA);
    EXPECT_EQ(sb_read_keyword(in.get(), &status), SB_TOK_RBRACKET);
    EXPECT_EQ(sb_read_keyword(in.get(), &status), SB_TOK_EOL);
    EXPECT_EQ(status, 0);
    // Only the "#" is consumed; the rest of the comment stays unread.
    EXPECT_EQ(in.rest(), " note\nsystem\n");

    Input last("system");
    EXPECT_EQ(sb_read_keyword(last.get(), &status), SB_TOK_SYSTEM);
    // A keyword at the very end of the file is followed by SB_TOK_EOF, and the status stays 0.
    EXPECT_EQ(sb_read_keyword(last.get(), &status), SB_TOK_EOF);
    EXPECT_EQ(status, 0);
}

TEST(CalfileLexer, UnknownWordIsReportedOnceWithTheFileName)
{
    sb_cal_error_reset_file("sys.cal");
    PrintCapture capture;
    Input in("Zoomm");
    int status = 0;
    EXPECT_EQ(sb_read_keyword(in.get(), &status), SB_TOK_UNKNOWN);
    EXPECT_EQ(status, ERR_SB_CALFILE_SYNTAX);
    // The status sticks: later calls do nothing.
    EXPECT_EQ(sb_read_keyword(in.get(), &status), SB_TOK_ERROR);
    EXPECT_EQ(sb_peek_kind(in.get(), &status), SB_KIND_OTHER);
    EXPECT_EQ(sb_read_int(in.get(), &status, 0, 9), 0);
    EXPECT_EQ(sb_read_word(in.get(), &status), nullptr);
    EXPECT_EQ(status, ERR_SB_CALFILE_SYNTAX);
    // A later error adds only its own line under the same heading, and the count becomes 2.
    sb_cal_error("second");
    EXPECT_EQ(capture.text(),
              "Error(s) reading system calibration file \"sys.cal\":\nUnrecognized token \"Zoomm\"\n"
              "second\n");
    EXPECT_EQ(sb_cal_error_count(), 2);
}

TEST(CalfileLexer, ReporterSources)
{
    PrintCapture capture;
    // Each reset starts a new heading. An info source is quoted on its own line, and a null name
    // drops the quoted part.
    sb_cal_error_reset_info("defaults");
    sb_cal_error("a %d", 1);
    sb_cal_error_reset_info(nullptr);
    sb_cal_error("b");
    sb_cal_write_error_reset("out.cal");
    sb_cal_write_error("c");
    sb_cal_write_error_reset(nullptr);
    sb_cal_write_error("d");
    EXPECT_EQ(capture.text(),
              "Error(s) reading system calibration info\n\"defaults\":\na 1\n"
              "Error(s) reading system calibration info:\nb\n"
              "Error writing system calibration file \"out.cal\":\nc\n"
              "Error writing system calibration file:\nd\n");
}

TEST(CalfileLexer, BoundedNumbers)
{
    sb_cal_error_reset_file("f");
    PrintCapture capture;
    {
        // Numbers may follow blanks and tabs, and a double may use an exponent, so 2.5e1 is 25 and
        // still inside [0,25].
        Input in(" \t42 -7 2.5e1 0");
        int status = 0;
        EXPECT_EQ(sb_read_int(in.get(), &status, 0, 100), 42);
        EXPECT_EQ(sb_read_int(in.get(), &status, -10, 0), -7);
        EXPECT_EQ(sb_read_double(in.get(), &status, 0, 25), 25.0);
        EXPECT_EQ(status, 0);
        // With the lower bound made exclusive, 0 is rejected: the call returns 0 and sets
        // ERR_SB_CALFILE_VALUE_RANGE.
        EXPECT_EQ(sb_read_double_ex(in.get(), &status, 0, 1, 0, 1), 0.0);
        EXPECT_EQ(status, ERR_SB_CALFILE_VALUE_RANGE);
    }
    {
        Input in("11");
        int status = 0;
        EXPECT_EQ(sb_read_int(in.get(), &status, 0, 10), 0);
        EXPECT_EQ(status, ERR_SB_CALFILE_VALUE_RANGE);
    }
    EXPECT_EQ(capture.text(),
              "Error(s) reading system calibration file \"f\":\n0 out of range (0,1]\n"
              "11 out of range [0,10]\n");

    // The two flags choose the bracket printed at each end: 1 gives "[" or "]", and 0 gives "(" or
    // ")".
    const struct {
        int min_inclusive;
        int max_inclusive;
        const char *message;
    } forms[] = {{1, 1, "3 out of range [0,1]\n"},
                 {0, 1, "3 out of range (0,1]\n"},
                 {1, 0, "3 out of range [0,1)\n"},
                 {0, 0, "3 out of range (0,1)\n"}};
    for (const auto &f : forms) {
        Input in("3");
        int status = 0;
        capture.clear();
        sb_read_double_ex(in.get(), &status, 0, 1, f.min_inclusive, f.max_inclusive);
        EXPECT_EQ(capture.text(), f.message);
    }

    const struct {
        const char *text;
        int status;
    } bad[] = {{"", ERR_EOF}, {"x", ERR_SB_CALFILE_SYNTAX}, {"-", ERR_SB_CALFILE_SYNTAX},
               {"\n5", ERR_SB_CALFILE_SYNTAX}, {"99999999999", ERR_SB_CALFILE_SYNTAX}};
    for (const auto &b : bad) {
        Input in(b.text);
        int status = 0;
        // Every failed read returns 0.
        EXPECT_EQ(sb_read_int(in.get(), &status, INT32_MIN, INT32_MAX), 0) << b.text;
        EXPECT_EQ(status, b.status) << b.text;
    }
}

}  // namespace
