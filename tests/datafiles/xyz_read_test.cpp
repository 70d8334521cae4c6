#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <functional>
#include <string>

#include "core/errors.h"
#include "core/memory.h"
#include "datafiles/xyz_file.h"
#include "datafiles/xyz_read_tuning.hpp"
#include "support/test_support.hpp"
#include "xyz_fixture.hpp"

using vx::test::PrintCapture;
using vx::test::LargeXyz;
using vx::test::sample_xyz;
using vx::test::TempDir;
using vx::test::XyzText;

namespace {

struct DataSet {
    data_ident id;
    data_header h;
    intens_matrix intens;
    phase_matrix phase;
    ~DataSet()
    {
        phase_matrix_free(&phase);
        intens_matrix_free(&intens);
    }
};

int read_text(const std::string &text, DataSet &ds, std::string *printed = nullptr)
{
    TempDir dir;
    vx::test::write_file(dir.file("in.xyz"), text);
    PrintCapture capture;
    const int rc = xyz_read_file(dir.file("in.xyz").c_str(), &ds.id, &ds.h, &ds.intens, &ds.phase);
    if (printed)
        *printed = capture.text();
    return rc;
}

}  // namespace

TEST(XyzRead, FillsEveryFieldFromLfAndCrLfFiles)
{
    for (const char *eol : {"\n", "\r\n"}) {
        SCOPED_TRACE(eol[0] == '\r' ? "CR LF" : "LF");
        DataSet ds;
        std::string printed;
        ASSERT_EQ(read_text(sample_xyz().text(eol), ds, &printed), 0);
        EXPECT_EQ(printed, "");

        EXPECT_EQ(ds.id.code, 7);
        EXPECT_EQ(ds.id.num1, -1);
        EXPECT_EQ(ds.id.num3, 3);
        EXPECT_STREQ(ds.id.text, "ident text");
        EXPECT_STREQ(ds.h.hdr_080, "part name");
        EXPECT_STREQ(ds.h.hdr_320, "operator");
        EXPECT_STREQ(ds.h.hdr_258, "comment");
        EXPECT_STREQ(ds.h.hdr_246, "serial");
        EXPECT_STREQ(ds.h.hdr_534, "objective");

        EXPECT_EQ(+ds.h.hdr_162, -3);
        EXPECT_FLOAT_EQ(+ds.h.hdr_164, 0.5f);
        EXPECT_FLOAT_EQ(+ds.h.hdr_168, 1.0f);
        EXPECT_FLOAT_EQ(+ds.h.hdr_172, 2.5f);
        EXPECT_FLOAT_EQ(+ds.h.hdr_176, 1.0f);
        EXPECT_FLOAT_EQ(+ds.h.hdr_180, -4.25f);
        EXPECT_FLOAT_EQ(+ds.h.hdr_184, 1e-7f);
        EXPECT_EQ(+ds.h.hdr_076, 123456);
        EXPECT_EQ(+ds.h.hdr_234, 11);
        EXPECT_EQ(+ds.h.hdr_242, 15);
        EXPECT_EQ(+ds.h.hdr_798, 0);
        EXPECT_EQ(+ds.h.hdr_244, 16);
        // Line 10's fourth and fifth values go to hdr_196 and hdr_194.
        EXPECT_EQ(+ds.h.hdr_188, 21);
        EXPECT_EQ(+ds.h.hdr_196, 24);
        EXPECT_EQ(+ds.h.hdr_194, 25);
        EXPECT_EQ(+ds.h.hdr_202, 26);
        EXPECT_FLOAT_EQ(+ds.h.hdr_204, 0.75f);
        EXPECT_FLOAT_EQ(+ds.h.hdr_498, -8.0f);
        EXPECT_EQ(+ds.h.hdr_210, 100000);
        EXPECT_EQ(+ds.h.hdr_214, -100000);
        EXPECT_EQ(+ds.h.phase_res, 1);
        EXPECT_EQ(+ds.h.hdr_300, 31);
        EXPECT_EQ(+ds.h.hdr_220, 32);
        EXPECT_EQ(+ds.h.hdr_224, 33);
        EXPECT_FLOAT_EQ(+ds.h.hdr_226, 3.5f);
        EXPECT_EQ(+ds.h.hdr_230, 34);
        EXPECT_EQ(+ds.h.hdr_364, 35);
        EXPECT_EQ(+ds.h.hdr_232, 36);
        EXPECT_EQ(+ds.h.hdr_298, 37);
        EXPECT_EQ(+ds.h.hdr_302, 41);
        EXPECT_FLOAT_EQ(+ds.h.hdr_360, 0.0125f);
        EXPECT_FLOAT_EQ(+ds.h.hdr_198, 6.328e-5f);

        // No intensity from an XYZ file, whatever line 3 says.
        EXPECT_EQ(ds.intens.data, nullptr);
        EXPECT_EQ(ds.intens.width, 0);

        ASSERT_NE(ds.phase.data, nullptr);
        EXPECT_EQ(ds.phase.x0, 10);
        EXPECT_EQ(ds.phase.y0, 20);
        EXPECT_EQ(ds.phase.count, 4);
        // Scale 0.5 / 32768 * 1e6: 30.5 is 1.9988 counts, rounded half away from zero.
        EXPECT_EQ(ds.phase.data[0], 2);
        EXPECT_EQ(ds.phase.data[1], PHASE_NO_DATA);
        EXPECT_EQ(ds.phase.data[2], -2);
        EXPECT_EQ(ds.phase.data[3], 0);
    }
}

TEST(XyzRead, SixteenBitFieldsWrapAndLineNineSharesItsFifthValue)
{
    struct Case {
        const char *fifth;
        int16_t hdr_242;
        int32_t hdr_798;
    } const cases[] = {
        {"70000", 4464, 70000},
        {"65535", -1, 0},
        {"-5", -5, 0},
        {"4294967297", 1, 0},  // an int keeps the low 32 bits: 1
    };
    for (const Case &c : cases) {
        XyzText x = sample_xyz();
        x.line(9) = std::string("11 12 13 14 ") + c.fifth + " 16 \"serial     \"";
        x.line(2) = "40000 65535 -32769 3 \"ident text                   \"";
        DataSet ds;
        ASSERT_EQ(read_text(x.text(), ds), 0) << c.fifth;
        EXPECT_EQ(+ds.h.hdr_242, c.hdr_242) << c.fifth;
        EXPECT_EQ(+ds.h.hdr_798, c.hdr_798) << c.fifth;
        EXPECT_EQ(ds.id.code, -25536);
        EXPECT_EQ(ds.id.num1, -1);
        EXPECT_EQ(ds.id.num2, 32767);
    }
}

TEST(XyzRead, QuotedTextsAreFixedWidthRuns)
{
    XyzText x = sample_xyz();
    x.line(5) = "\"" + std::string(81, ' ') + "\"";  // all blanks: empty
    x.line(6) = "\"short";                             // line ends before the width
    x.line(12) = "41   \"objective is longer than the field\"";
    DataSet ds;
    ASSERT_EQ(read_text(x.text(), ds), 0);
    EXPECT_STREQ(ds.h.hdr_080, "");
    EXPECT_STREQ(ds.h.hdr_320, "short");
    EXPECT_STREQ(ds.h.hdr_534, "objective is longer than th");
}

TEST(XyzRead, PointLinesAreFreeFormAndLaterLinesWin)
{
    XyzText x = sample_xyz();
    x.lines.resize(14);
    // Blank lines and blanks are skipped before each item, line ends included: the
    // value of (11, 21) stands on the line after its coordinates.
    for (const char *l : {"  10 20 1.0", "", "10\t20 150", "10 21 -15.26", "11 21", "   0.0 trailing words", "#"})
        x.lines.push_back(l);
    DataSet ds;
    ASSERT_EQ(read_text(x.text(), ds), 0);
    // (10, 20) was named twice and the later line wins; (11, 20) was never named.
    EXPECT_EQ(ds.phase.data[0], 10);
    EXPECT_EQ(ds.phase.data[1], PHASE_NO_DATA);
    EXPECT_EQ(ds.phase.data[2], -1);
    EXPECT_EQ(ds.phase.data[3], 0);
}

TEST(XyzRead, PhaseScaleIsTheSinglePrecisionProductWidened)
{
    // 0.1 * 0.3 * 0.7 in single precision is 5.1e-8 smaller than in double: at
    // 3e7 counts that is 1.5 counts, enough to tell the two apart.
    XyzText x = sample_xyz();
    x.line(8) = "0 0.1 0.7 0 0.3 0 0 0";  // hdr_164, hdr_168, hdr_176 as the scale factors
    x.line(11) = "0 31 32 33 3.5 34 35 36 37";  // phase_res 0: 4096 counts
    x.line(15) = "10 20 1.538086e+08";
    DataSet ds;
    ASSERT_EQ(read_text(x.text(), ds), 0);
    EXPECT_EQ(ds.phase.data[0], 30000002);  // 30000000 with a double-precision product
}

TEST(XyzRead, EmptyPhaseGeometryReadsWithoutPoints)
{
    XyzText x = sample_xyz();
    x.line(4) = "0 0 0 0";
    x.lines.resize(14);
    x.lines.push_back("#");
    DataSet ds;
    ASSERT_EQ(read_text(x.text(), ds), 0);
    EXPECT_EQ(ds.phase.data, nullptr);
    EXPECT_EQ(ds.phase.count, 0);
}

TEST(XyzRead, FailuresReportTheirLineAndCode)
{
    const std::string line13 = "-***- Error in Line 13 -***-\n";
    struct Case {
        const char *what;
        std::function<void(XyzText &)> change;
        int code;
        std::string printed;
    } const cases[] = {
        {"blank after the magic line", [](XyzText &x) { x.line(1) += ' '; }, ERR_NOT_A_DATA_FILE,
         "-***- Error in Line 1 -***-\n"},
        {"empty file", [](XyzText &x) { x.lines.clear(); }, ERR_PREMATURE_EOF, "-***- Error in Line 1 -***-\n"},
        {"ends after line 7", [](XyzText &x) { x.lines.resize(7); }, ERR_PREMATURE_EOF,
         "-***- Error in Line 8 -***-\n"},
        {"seven values on line 8", [](XyzText &x) { x.line(8) = "-3 0.5 1 2.5 1 -4.25 1e-007"; },
         ERR_CORRUPT_DATA_FILE, "-***- Error in Line 8 -***-\n"},
        {"blank before the quote of line 5", [](XyzText &x) { x.line(5) = " " + x.line(5); },
         ERR_CORRUPT_DATA_FILE, "-***- Error in Line 5 -***-\n"},
        {"letters for a number", [](XyzText &x) { x.line(11) = "1 31 x 33 3.5 34 35 36 37"; },
         ERR_CORRUPT_DATA_FILE, "-***- Error in Line 11 -***-\n"},
        {"negative phase width", [](XyzText &x) { x.line(4) = "10 20 -2 2"; }, ERR_CORRUPT_DATA_FILE,
         "-***- Error in Line 4 -***-\n"},
        {"no opening marker", [](XyzText &x) { x.line(14) = "10 20 30.5"; }, ERR_CANT_READ_FILE,
         "-***- Error reading header data -***-\n"},
        {"one point line fewer", [](XyzText &x) { x.lines.erase(x.lines.begin() + 17); }, ERR_CANT_READ_FILE,
         line13},
        {"one point line too many", [](XyzText &x) { x.lines.insert(x.lines.begin() + 18, "11 21 5"); },
         ERR_CANT_READ_FILE, "-***- Error reading phase data -***-\n"},
        {"no closing marker", [](XyzText &x) { x.lines.pop_back(); }, ERR_CANT_READ_FILE,
         "-***- Error reading phase data -***-\n"},
        {"point left of the rectangle", [](XyzText &x) { x.line(15) = "9 20 1"; }, ERR_CORRUPT_DATA_FILE, line13},
        {"point below the rectangle", [](XyzText &x) { x.line(18) = "11 22 1"; }, ERR_CORRUPT_DATA_FILE,
         line13},
        {"NaN value", [](XyzText &x) { x.line(15) = "10 20 nan"; }, ERR_CORRUPT_DATA_FILE, line13},
        {"infinite value", [](XyzText &x) { x.line(15) = "10 20 -inf"; }, ERR_CORRUPT_DATA_FILE, line13},
        {"count beyond 32 bits", [](XyzText &x) { x.line(15) = "10 20 1e12"; }, ERR_CORRUPT_DATA_FILE, line13},
        {"zero phase scale", [](XyzText &x) { x.line(8) = "-3 0 1 2.5 1 -4.25 1e-007 123456"; },
         ERR_CORRUPT_DATA_FILE, line13},
        {"value text over 511 characters", [](XyzText &x) { x.line(15) = "10 20 1" + std::string(511, '0'); },
         ERR_CORRUPT_DATA_FILE, line13},
    };
    for (const Case &c : cases) {
        XyzText x = sample_xyz();
        c.change(x);
        DataSet ds;
        std::string printed;
        EXPECT_EQ(read_text(x.text(), ds, &printed), c.code) << c.what << ": " << err_name(c.code);
        EXPECT_EQ(printed, c.printed) << c.what;
        if (c.printed.rfind("-***- Error in Line", 0) == 0) {
            EXPECT_EQ(ds.phase.data, nullptr) << c.what;  // released on line failures
            EXPECT_EQ(ds.phase.count, 0) << c.what;
        }
    }
}

TEST(XyzRead, ValueTextOfExactly511CharactersIsRead)
{
    XyzText x = sample_xyz();
    x.line(15) = "10 20 30.5" + std::string(507, 'x');
    DataSet ds;
    ASSERT_EQ(read_text(x.text(), ds), 0);
    EXPECT_EQ(ds.phase.data[0], 2);
}

TEST(XyzRead, ZeroScaleIsHarmlessWithoutNumericPoints)
{
    XyzText x = sample_xyz();
    x.line(8) = "-3 0 1 2.5 1 -4.25 1e-007 123456";
    for (int l : {15, 16, 17, 18})
        x.line(l) = x.line(l).substr(0, 6) + "No Data";
    DataSet ds;
    ASSERT_EQ(read_text(x.text(), ds), 0);
    EXPECT_EQ(ds.phase.data[3], PHASE_NO_DATA);
}

TEST(XyzRead, UnopenableFileIsReportedByCodeAlone)
{
    TempDir dir;
    DataSet ds;
    PrintCapture capture;
    EXPECT_EQ(xyz_read_file(dir.file("missing.xyz").c_str(), &ds.id, &ds.h, &ds.intens, &ds.phase),
              ERR_CANT_OPEN_FILE);
    EXPECT_EQ(capture.text(), "");
}

TEST(XyzRead, LargeFilesReadAsSmallOnes)
{
    LargeXyz big;
    // Lines of other shapes here and there: the general scanner takes them.
    big.point_line(5, 10) = "\n  5\t10\n 76.2939453125";
    big.expected[static_cast<std::size_t>(10 * big.width + 5)] = 5;
    big.point_line(300, 300) = "300 300 1.52587890625e1";
    big.expected[static_cast<std::size_t>(300 * big.width + 300)] = 1;
    // A late line names an early point again: it wins, and the point it replaces
    // keeps no data.
    big.point_line(10, 550) = "1 2 152.587890625";
    big.expected[static_cast<std::size_t>(2 * big.width + 1)] = 10;
    big.expected[static_cast<std::size_t>(550 * big.width + 10)] = PHASE_NO_DATA;
    for (const char *eol : {"\n", "\r\n"}) {
        DataSet ds;
        ASSERT_EQ(read_text(big.x.text(eol), ds), 0);
        for (std::size_t i = 0; i < big.expected.size(); ++i)
            ASSERT_EQ(ds.phase.data[i], big.expected[i]) << i << (eol[0] == '\r' ? " CR LF" : " LF");
    }
}

TEST(XyzRead, LargeFilesFailWhereSmallOnesDo)
{
    const std::string line13 = "-***- Error in Line 13 -***-\n";
    struct Case {
        const char *what;
        std::function<void(LargeXyz &)> change;
        int code;
        std::string printed;
    } const cases[] = {
        {"point outside, late", [](LargeXyz &b) { b.point_line(699, 590) = "700 590 1"; }, ERR_CORRUPT_DATA_FILE,
         line13},
        {"letters, early", [](LargeXyz &b) { b.point_line(3, 2) = "3x 2 1"; }, ERR_CANT_READ_FILE, line13},
        {"one line too many", [](LargeXyz &b) { b.x.lines.insert(b.x.lines.end() - 1, "1 1 1"); },
         ERR_CANT_READ_FILE, "-***- Error reading phase data -***-\n"},
        {"one line fewer", [](LargeXyz &b) { b.x.lines.erase(b.x.lines.end() - 2); }, ERR_CANT_READ_FILE, line13},
    };
    for (const Case &c : cases) {
        LargeXyz big;
        c.change(big);
        DataSet ds;
        std::string printed;
        EXPECT_EQ(read_text(big.x.text(), ds, &printed), c.code) << c.what;
        EXPECT_EQ(printed, c.printed) << c.what;
    }
}

// With the small buffer and split threshold of test builds, a small file goes
// through many refills and two-thread splits (and so under ThreadSanitizer) and
// reads exactly as with the shipped sizes; lines that span a refill included.
TEST(XyzRead, SmallBuffersReadWhatTheShippedOnesRead)
{
    LargeXyz small(60, 50);
    small.point_line(7, 3) = "7\n3\n" + std::string(300, ' ') + "106.8115234375";
    small.expected[3 * 60 + 7] = 7;
    const vx::XyzReadTuning shipped = vx::xyz_read_tuning();
    for (const char *eol : {"\n", "\r\n"}) {
        vx::set_xyz_read_tuning({1024, 64, 1024});
        DataSet ds;
        ASSERT_EQ(read_text(small.x.text(eol), ds), 0);
        vx::set_xyz_read_tuning(shipped);
        ASSERT_EQ(ds.phase.count, 60 * 50);
        for (std::size_t i = 0; i < small.expected.size(); ++i)
            ASSERT_EQ(ds.phase.data[i], small.expected[i]) << i << (eol[0] == '\r' ? " CR LF" : " LF");
    }
}

namespace {

// The largest single block asked of the allocation hooks while installed.
struct LargestAllocation {
    static inline std::size_t largest = 0;
    static void *allocate(std::size_t n)
    {
        largest = std::max(largest, n);
        return std::malloc(n);
    }
    static void *reallocate(void *p, std::size_t n)
    {
        largest = std::max(largest, n);
        return std::realloc(p, n);
    }
    static void *allocate_zeroed(std::size_t count, std::size_t n)
    {
        largest = std::max(largest, count * n);
        return std::calloc(count, n);
    }
    u_mem_hooks previous{};
    LargestAllocation()
    {
        largest = 0;
        const u_mem_hooks hooks{&allocate, &reallocate, &allocate_zeroed, &std::free};
        u_set_mem_hooks(&hooks, &previous);
    }
    ~LargestAllocation() { u_set_mem_hooks(&previous, nullptr); }
};

}  // namespace

// A small file cannot demand a huge phase block: when the bytes left cannot hold
// one point line per element, the reader ends as the full read would, with the
// same code and diagnostic, without asking for the block.
TEST(XyzRead, ASmallFileCannotDemandAHugeBlock)
{
    const std::string line13 = "-***- Error in Line 13 -***-\n";
    struct Case {
        const char *what;
        const char *extra_point;
        int code;
    } const cases[] = {
        {"too few point lines", nullptr, ERR_CANT_READ_FILE},
        {"a point outside the rectangle first", "40000 0 1", ERR_CORRUPT_DATA_FILE},
        {"a point line that is no point", "x y z", ERR_CANT_READ_FILE},
    };
    for (const Case &c : cases) {
        XyzText x = sample_xyz();
        x.line(4) = "0 0 32767 32767";
        if (c.extra_point != nullptr)
            x.lines.insert(x.lines.begin() + 14, c.extra_point);
        DataSet ds;
        std::string printed;
        LargestAllocation allocations;
        EXPECT_EQ(read_text(x.text(), ds, &printed), c.code) << c.what;
        EXPECT_EQ(printed, line13) << c.what;
        EXPECT_LT(LargestAllocation::largest, std::size_t{64} << 20) << c.what;
        EXPECT_EQ(ds.phase.data, nullptr) << c.what;
    }
}

namespace {

// How a property file is laid out: its line ends, its origin (negative
// coordinates carry a sign), whether its points come in the writers' order (the
// expected-point path) or shuffled (the long way, with gaps to fill), whether it
// is read with the small buffers and shares of test builds (many refills and
// two-thread rounds), its phase scale's first factor (hdr_164), and the newest
// vector instructions the reader may use (where the processor has them).
struct Layout {
    const char *what;
    const char *eol;
    int x0, y0;
    bool shuffled;
    bool small_buffers;
    float factor = 0.5f;
    const char *factor_text = "0.5";
    vx::XyzReadTuning::Vectors vectors = vx::XyzReadTuning::Vectors::avx2;
};

// Restores the shipped tuning when a test ends.
struct TuningScope {
    vx::XyzReadTuning shipped = vx::xyz_read_tuning();
    explicit TuningScope(bool small, vx::XyzReadTuning::Vectors vectors = vx::XyzReadTuning::Vectors::avx2)
    {
        vx::XyzReadTuning tuning = small ? vx::XyzReadTuning{1024, 64, 1024} : shipped;
        tuning.vectors = vectors;
        vx::set_xyz_read_tuning(tuning);
    }
    ~TuningScope() { vx::set_xyz_read_tuning(shipped); }
};

}  // namespace

// Point values in many textual forms, read through the fast paths and the long
// ones, against the C library's own strtod and the rounding rule.
TEST(XyzRead, PointValuesReadAsStrtodReadsThem)
{
    constexpr auto base = vx::XyzReadTuning::Vectors::base, ssse3 = vx::XyzReadTuning::Vectors::ssse3;
    const Layout layouts[] = {
        {"in order, LF", "\n", 0, 0, false, false},
        {"in order, CR LF", "\r\n", 0, 0, false, false},
        {"negative origin", "\n", -150, -7, false, false},
        {"shuffled", "\n", 3, 5, true, false},
        {"small buffers, CR LF", "\r\n", -20, 0, false, true},
        {"small buffers, shuffled", "\n", 0, 0, true, true},
        {"a scale with no short binary form", "\n", 0, 0, false, false, 0.6328f, "0.6328"},
        {"a negative scale, small buffers, CR LF", "\r\n", 0, 0, false, true, -0.25f, "-0.25"},
        {"in order, LF, base instructions", "\n", 0, 0, false, false, 0.5f, "0.5", base},
        {"negative origin, small buffers, base instructions", "\n", -150, -7, false, true, 0.5f, "0.5", base},
        {"a negative scale, base instructions", "\n", 0, 0, false, false, -0.25f, "-0.25", base},
        {"in order, LF, SSSE3", "\n", 0, 0, false, false, 0.5f, "0.5", ssse3},
        {"negative origin, small buffers, SSSE3", "\n", -150, -7, false, true, 0.5f, "0.5", ssse3},
        {"a negative scale, SSSE3", "\n", 0, 0, false, false, -0.25f, "-0.25", ssse3},
    };
    for (const Layout &layout : layouts) {
        SCOPED_TRACE(layout.what);
        std::mt19937 rng(12);
        auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
        auto digits = [&](int n) {
            std::string d;
            for (int i = 0; i < n; ++i)
                d += static_cast<char>('0' + pick(10));
            return d;
        };
        const int w = 300, h = 200;  // large enough to be read in two halves
        const float factors = layout.factor * 1.0f * 1.0f;  // the sample's hdr_164, hdr_176, hdr_168
        const double scale = static_cast<double>(factors) / 32768 * 1000000.0;
        // Within a few units of the last decimal of a half count: the reader's
        // shortcut for the count must give way to the exact rounding there.
        auto near_half = [&] {
            const int decimals = 2 + 2 * pick(4);
            const auto units = static_cast<long long>(std::llround((pick(100000) + 0.5) * std::fabs(scale) *
                                                                   std::pow(10.0, decimals))) + pick(5) - 2;
            const std::string d = std::to_string(units);
            const std::string padded = std::string(static_cast<std::size_t>(std::max(0, decimals + 1 - static_cast<int>(d.size()))), '0') + d;
            return padded.substr(0, padded.size() - static_cast<std::size_t>(decimals)) + "." +
                   padded.substr(padded.size() - static_cast<std::size_t>(decimals));
        };
        // A half count itself, where the scale allows one in few decimals (the
        // sample's does: 15.2587890625 length units a count).
        auto half = [&] {
            char text[48];
            std::snprintf(text, sizeof text, "%.11f", (pick(60) + 0.5) * std::fabs(scale));
            std::string t = text;
            while (t.back() == '0')
                t.pop_back();
            return t;
        };
        // 1 to 15 digits with the point anywhere among the first 8 (at the start, at
        // the end, or none): every length the 16-byte window takes, and the
        // lengths just past it.
        auto any_length = [&] {
            const int n = 1 + pick(15);
            std::string d = digits(n);
            const int at = pick(std::min(n, 8) + 2);
            if (at <= std::min(n, 8))
                d.insert(static_cast<std::size_t>(at), ".");
            else if (n > 8)
                d.resize(8);
            return d;
        };
        XyzText x = sample_xyz();
        x.line(8) = std::string("-3 ") + layout.factor_text + " 1 2.5 1 -4.25 1e-007 123456";
        x.line(4) = std::to_string(layout.x0) + " " + std::to_string(layout.y0) + " " + std::to_string(w) + " " +
                    std::to_string(h);
        x.lines.resize(14);
        std::vector<std::string> texts;
        for (int i = 0; i < w * h; ++i) {
            std::string t = pick(3) == 0 ? "-" : pick(8) == 0 ? "+" : "";
            switch (pick(15)) {
            case 0: t += digits(1 + pick(7)); break;                                   // integer
            case 1: t += digits(1 + pick(6)) + "." + digits(1 + pick(8)); break;      // %.8g style
            case 2: t += "." + digits(1 + pick(5)); break;                            // no integer part
            case 3: t += digits(1 + pick(3)) + "."; break;                            // no fraction
            case 4: t += digits(1 + pick(4)) + "." + digits(2) + (pick(2) ? "e-" + digits(2) : "E+0" + std::to_string(pick(4))); break;
            case 5: t += digits(pick(5)) + "." + digits(15 + pick(12)); break;        // beyond 53 bits
            case 6: t += digits(8) + "." + digits(7); break;                          // 15 digits
            case 7: t += digits(8) + "." + digits(8); break;                          // 16 digits
            case 8: t += digits(9) + "." + digits(pick(3)); break;                    // 9 before the point
            case 9: t = "No Data"; break;
            case 10: t += digits(1 + pick(4)) + "." + digits(1 + pick(3)) + (pick(2) ? " " : "\t"); break;  // trailing blank
            case 11: t += digits(3) + ".." + digits(2); break;                        // two points: the first number
            case 12: t += near_half(); break;
            case 13: t += any_length(); break;
            case 14: t += half(); break;
            }
            texts.push_back(t);
        }
        std::vector<int> order(static_cast<std::size_t>(w * h));
        for (int i = 0; i < w * h; ++i)
            order[static_cast<std::size_t>(i)] = i;
        if (layout.shuffled)
            std::shuffle(order.begin(), order.end(), rng);
        for (const int i : order)
            x.lines.push_back(std::to_string(layout.x0 + i % w) + " " + std::to_string(layout.y0 + i / w) + " " +
                              texts[static_cast<std::size_t>(i)]);
        x.lines.push_back("#");
        DataSet ds;
        {
            TuningScope tuning(layout.small_buffers, layout.vectors);
            ASSERT_EQ(read_text(x.text(layout.eol), ds), 0);
        }

        for (std::size_t i = 0; i < static_cast<std::size_t>(w * h); ++i) {
            if (texts[i] == "No Data") {
                ASSERT_EQ(ds.phase.data[i], PHASE_NO_DATA) << i;
                continue;
            }
            const double counts = std::strtod(texts[i].c_str(), nullptr) / scale;
            const double rounded = counts > 0 ? std::trunc(counts + 0.5) : std::trunc(counts - 0.5);
            ASSERT_EQ(ds.phase.data[i], static_cast<int32_t>(rounded)) << texts[i];
        }
    }
}

// A later line for a point wins, and a later "No Data" line stores nothing, also
// when the two lines are read by different threads or far apart; points that no
// line names stay without data.
TEST(XyzRead, LaterLinesWinWhereverTheyAreRead)
{
    const int w = 120, h = 90;
    std::mt19937 rng(7);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    XyzText x = sample_xyz();
    x.line(4) = "0 0 " + std::to_string(w) + " " + std::to_string(h);
    x.lines.resize(14);
    std::vector<int32_t> expected(static_cast<std::size_t>(w * h), PHASE_NO_DATA);
    // Every point in order, but one in five lines is given to an earlier point
    // instead, with a count or without data; the points so skipped keep no data.
    for (int i = 0; i < w * h; ++i) {
        int point = i;
        if (i > 0 && pick(5) == 0)
            point = pick(i);
        const bool no_data = pick(4) == 0;
        const int count = pick(2001) - 1000;
        x.lines.push_back(std::to_string(point % w) + " " + std::to_string(point / w) + " " +
                          (no_data ? std::string("No Data") : std::to_string(count * 15.2587890625)));
        if (!no_data)
            expected[static_cast<std::size_t>(point)] = count;
    }
    x.lines.push_back("#");
    for (const bool small : {false, true}) {
        SCOPED_TRACE(small ? "small buffers" : "shipped buffers");
        DataSet ds;
        {
            TuningScope tuning(small);
            ASSERT_EQ(read_text(x.text(), ds), 0);
        }
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(ds.phase.data[i], expected[i]) << i;
    }
}
