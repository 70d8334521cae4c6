// Numbers in the core's text paths ignore the C locale: with a comma-decimal
// locale set, as a host application may have it, "1.5" still reads as 1.5 and
// numbers are still written with a point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "core/calfile_lexer.h"
#include "core/errors.h"
#include "core/number_text.hpp"
#include "core/value_parsers.h"
#include "support/test_support.hpp"

TEST(Locale, CoreNumbersIgnoreACommaDecimalLocale)
{
    vx::test::CommaDecimalLocale comma;
    if (!comma.ok())
        GTEST_SKIP() << "no comma-decimal locale on this machine";
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.1f", 1.5);
    ASSERT_STREQ(shown, "1,5");  // the C library now writes a comma

    char line[] = "1.5 -2.25e3 0x1p-2";
    char message[U_PARSE_MESSAGE_SIZE];
    double a = 0, b = 0, c = 0;
    EXPECT_TRUE(u_next_double(line, nullptr, nullptr, -HUGE_VAL, HUGE_VAL, nullptr, message, &a)) << message;
    EXPECT_TRUE(u_next_double(nullptr, nullptr, nullptr, -HUGE_VAL, HUGE_VAL, nullptr, message, &b)) << message;
    EXPECT_TRUE(u_next_double(nullptr, nullptr, nullptr, -HUGE_VAL, HUGE_VAL, nullptr, message, &c)) << message;
    EXPECT_EQ(a, 1.5);
    EXPECT_EQ(b, -2250.0);
    EXPECT_EQ(c, 0.25);

    vx::test::TempDir dir;
    vx::test::write_file(dir.file("cal"), "2.75 1e999\n");
    std::FILE *f = std::fopen(dir.file("cal").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    int status = 0;
    EXPECT_EQ(sb_read_double(f, &status, 0, 10), 2.75);
    EXPECT_EQ(status, 0);
    sb_read_double(f, &status, 0, 10);  // too large for a double: no number
    EXPECT_EQ(status, ERR_SB_CALFILE_SYNTAX);
    std::fclose(f);

    // Out-of-range texts read as strtod reads them in the C locale.
    double v = 0;
    EXPECT_NE(vx::scan_real("1.5e400", v), nullptr);
    EXPECT_EQ(v, HUGE_VAL);
    EXPECT_NE(vx::scan_real("-0.5e-400", v), nullptr);
    EXPECT_EQ(v, 0.0);
    EXPECT_TRUE(std::signbit(v));

    EXPECT_EQ(vx::format_fixed(1.5), "1.500000");
    EXPECT_EQ(vx::format_fixed(-0.125, 2, 7), "  -0.12");
    char g[32];
    *vx::format_general(g, 6.328e-7, 6) = '\0';
    EXPECT_STREQ(g, "6.328e-007");
}
