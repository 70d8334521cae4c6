/*
 * Checks the u_next_int, u_next_double and u_next_string field parsers. Each case gives a line, a
 * label, bounds and an optional keyword, then compares the success flag, the stored value and a
 * two-line message. The first call takes the line, and later calls pass nullptr to continue with
 * the next field of the same line, so calls on one line must come in order. On failure the tests
 * expect the numeric result set to the type's largest value (INT_MAX or +infinity), and the
 * message to name the fault and then say what was expected, worded by which bounds are open.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/value_parsers.h"

namespace {

// One table row: the text to parse, the label quoted in the message (nullptr or an empty label
// leaves it out), the bounds, and the expected success flag, stored value and message.
struct IntCase {
    std::string line;
    const char *label;
    int min;
    int max;
    bool ok;
    int value;
    std::string message;
};

TEST(ValueParsers, NextIntExplainsWhatWasExpected)
{
    // The second message line follows the bounds. Both finite gives "in the range [min,max]", a
    // min of INT_MIN gives "less than or equal to max", and a max of INT_MAX gives "greater than
    // or equal to min". With both open, as for "abc", the text names INT_MAX. The last row shows a
    // label cut to its first 40 characters.
    const IntCase cases[] = {
        {"2", "channel ID", 1, 3, true, 2, ""},
        {"-2147483648", "", INT_MIN, INT_MAX, true, INT_MIN, ""},
        {"", "polarity", 0, 1, false, INT_MAX,
         "Missing number.\nExpected 'polarity' an integer value in the range [0,1]\n"},
        {"12x", "channel ID", 1, 3, false, INT_MAX,
         "Extra characters after number.\nExpected 'channel ID' an integer value in the range [1,3]\n"},
        {"4", "channel ID", 1, 3, false, INT_MAX,
         "Number out of range.\nExpected 'channel ID' an integer value in the range [1,3]\n"},
        {"abc", "", INT_MIN, INT_MAX, false, INT_MAX,
         "Not a number.\nExpected an integer value less than or equal to 2147483647\n"},
        {"-1", nullptr, 0, INT_MAX, false, INT_MAX,
         "Number out of range.\nExpected an integer value greater than or equal to 0\n"},
        {"x", nullptr, INT_MIN, 5, false, INT_MAX,
         "Not a number.\nExpected an integer value less than or equal to 5\n"},
        // A value an int cannot hold is out of range even with both bounds open.
        {"99999999999", nullptr, INT_MIN, INT_MAX, false, INT_MAX,
         "Number out of range.\nExpected an integer value less than or equal to 2147483647\n"},
        {"1", "a label that is much longer than forty characters in all", 0, 0, false, INT_MAX,
         "Number out of range.\nExpected 'a label that is much longer than forty c' an integer "
         "value in the range [0,0]\n"},
    };
    for (const IntCase &c : cases) {
        std::string line = c.line;
        // Seeded with "stale" and 7, so the checks prove that every call writes both the message
        // (emptied on success) and the value.
        char message[U_PARSE_MESSAGE_SIZE] = "stale";
        int value = 7;
        // The parser takes a char pointer, so a writable copy of the case text is passed rather
        // than the const table string.
        EXPECT_EQ(u_next_int(line.data(), nullptr, c.label, c.min, c.max, nullptr, message, &value) != 0,
                  c.ok)
            << c.line;
        EXPECT_EQ(value, c.value) << c.line;
        EXPECT_EQ(message, c.message) << c.line;
    }
}

TEST(ValueParsers, SuccessiveFieldsOfOneLine)
{
    // Each call gives its own delimiter set: ", \t" for the numbers and "," for the strings.
    char line[] = "3,\t-1.5e2 ,eightchr,ninechars";
    int i = 0;
    double d = 0;
    // Room for 8 characters plus the terminator, matching the maximum passed to u_next_string.
    char text[9];
    char message[U_PARSE_MESSAGE_SIZE];
    ASSERT_TRUE(u_next_int(line, ", \t", nullptr, 0, 10, nullptr, message, &i));
    EXPECT_EQ(i, 3);
    ASSERT_TRUE(u_next_double(nullptr, ", \t", nullptr, -HUGE_VAL, HUGE_VAL, nullptr, message, &d));
    EXPECT_EQ(d, -150.0);
    ASSERT_TRUE(u_next_string(nullptr, ",", "name", 8, message, text));
    EXPECT_STREQ(text, "eightchr");
    // "ninechars" is one character past the limit of 8, so the call fails and leaves text empty.
    // With a nullptr label the message says only "a string of up to 8 characters".
    EXPECT_FALSE(u_next_string(nullptr, ",", nullptr, 8, message, text));
    EXPECT_STREQ(text, "");
    EXPECT_STREQ(message, "String longer than maximum of 8 characters.\n"
                          "Expected a string of up to 8 characters\n");
    // The line is used up, so this field is missing. A string label is printed unquoted and
    // followed by a comma, unlike the quoted labels of the numeric parsers.
    EXPECT_FALSE(u_next_string(nullptr, ",", "device", 8, message, text));
    EXPECT_STREQ(message, "Missing string.\nExpected device, a string of up to 8 characters\n");
}

TEST(ValueParsers, NextDoubleBoundsAndNotANumber)
{
    struct Case {
        const char *line;
        double min;
        double max;
        bool ok;
        const char *message;
    };
    // Same message scheme as the integer parser, with floating point wording. -HUGE_VAL or
    // HUGE_VAL counts as an open bound, and a NaN max with a 0 min drops the bound clause
    // altogether. A parsed "nan" is refused as not a number.
    const Case cases[] = {
        {"0.5", 0, 1, true, ""},
        {"1.5", 0, 1, false,
         "Number out of range.\nExpected 'cutoff' a floating point value in the range [0,1]\n"},
        {"-3", 0, HUGE_VAL, false,
         "Number out of range.\nExpected 'cutoff' a floating point value greater than or equal to 0\n"},
        {"nan", -HUGE_VAL, 100, false,
         "Not a number.\nExpected 'cutoff' a floating point value less than or equal to 100\n"},
        {"2q", 0, NAN, false, "Extra characters after number.\nExpected 'cutoff' a floating point value\n"},
    };
    for (const Case &c : cases) {
        char line[32];
        // Copied into a local array because the parser takes a writable char pointer.
        std::snprintf(line, sizeof line, "%s", c.line);
        char message[U_PARSE_MESSAGE_SIZE] = "stale";
        double value = 0;
        EXPECT_EQ(u_next_double(line, nullptr, "cutoff", c.min, c.max, nullptr, message, &value) != 0,
                  c.ok)
            << c.line;
        // Every failing case expects the value set to positive infinity.
        if (!c.ok) {
            EXPECT_TRUE(std::isinf(value) && value > 0) << c.line;
        }
        EXPECT_STREQ(message, c.message) << c.line;
    }
}

TEST(ValueParsers, KeywordPrecedesTheValue)
{
    char message[U_PARSE_MESSAGE_SIZE] = "stale";
    int value = 0;
    char line[] = "rate: 9600";
    // The keyword match ignores case, since "RATE" finds "rate:", and the number is read after it.
    ASSERT_TRUE(u_next_int(line, nullptr, nullptr, 0, INT_MAX, "RATE", message, &value));
    EXPECT_EQ(value, 9600);
    char other[] = "speed 9600";
    // When the first word is not the keyword, the call fails without a message but still sets the
    // value to INT_MAX.
    EXPECT_FALSE(u_next_int(other, nullptr, nullptr, 0, INT_MAX, "rate", message, &value));
    EXPECT_STREQ(message, "");
    EXPECT_EQ(value, INT_MAX);
}

TEST(ValueParsers, MissingResultOrTinyBufferFailsQuietly)
{
    char line[] = "5";
    char message[U_PARSE_MESSAGE_SIZE] = "untouched";
    // A nullptr result pointer makes the call fail. The test also expects a maximum length of 1 to
    // fail for "5", and none of the three calls writes the message.
    EXPECT_FALSE(u_next_int(line, nullptr, nullptr, 0, 9, nullptr, message, nullptr));
    EXPECT_FALSE(u_next_double(line, nullptr, nullptr, 0, 9, nullptr, message, nullptr));
    char text[2];
    EXPECT_FALSE(u_next_string(line, nullptr, nullptr, 1, message, text));
    EXPECT_STREQ(message, "untouched");
}

}  // namespace
