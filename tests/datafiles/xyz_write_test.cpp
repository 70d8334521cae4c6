/*
 * Tests the XYZ writer. One hand-built data set is compared with the exact expected text, argument
 * and file-creation errors are checked, a write to a full device is checked on Linux, and 25
 * random data sets are written and then read back through xyz_read_file. Every test writes into
 * its own TempDir, so no files are shared between tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/errors.h"
#include "datafiles/xyz_file.h"
#include "support/test_support.hpp"

using vx::test::TempDir;

namespace {

// Reads back the file named out.xyz in the given directory, so it only serves tests that write
// under that name.
std::string written(const TempDir &dir)
{
    return vx::test::read_file(dir.file("out.xyz"));
}

}  // namespace

TEST(XyzWrite, WritesTheFormatExactly)
{
    data_ident id{};
    id.code = -2;
    id.num1 = 1;
    std::snprintf(id.text, sizeof id.text, "id");
    data_header h{};
    std::snprintf(h.hdr_080, sizeof h.hdr_080, "part");
    std::snprintf(h.hdr_246, sizeof h.hdr_246, "0123456789A");
    h.hdr_162 = 7;
    h.hdr_164 = 6.328e-7f;
    h.hdr_176 = 1e6f;
    h.hdr_168 = 0.25f;
    h.hdr_172 = 123456789.0f;
    h.hdr_076 = -9;
    h.hdr_242 = -1;
    h.hdr_798 = 70000;  // written in place of hdr_242
    h.hdr_196 = 4;
    h.hdr_194 = 5;
    h.hdr_204 = 1.5f;
    h.phase_res = 2;
    h.hdr_360 = 1e-30f;
    phase_matrix phase{};
    // Values are stored row by row, so they map to (-1, 5), (0, 5), (-1, 6) and (0, 6); the
    // PHASE_NO_DATA entry comes out as the "0 5 No Data" line.
    int32_t values[] = {1, PHASE_NO_DATA, -3, 100000};
    phase.x0 = -1;
    phase.y0 = 5;
    phase.width = 2;
    phase.height = 2;
    phase.count = 4;
    phase.data = values;

    TempDir dir;
    ASSERT_EQ(xyz_write_file(dir.file("out.xyz").c_str(), &id, &h, nullptr, &phase), 0);
    // Scale: 6.328e-7 * 1e6 * 0.25 / 131072 * 1e6, in double precision.
    const double s = double(6.328e-7f) * double(1e6f) * double(0.25f) / 131072 * 1e6;
    // The point values are formatted here with "%.8g", the same way the expected lines show them,
    // so that their digits come from the computed scale rather than being typed in.
    char p1[64], p3[64], p4[64];
    std::snprintf(p1, sizeof p1, "%.8g", 1 * s);
    std::snprintf(p3, sizeof p3, "%.8g", -3 * s);
    std::snprintf(p4, sizeof p4, "%.8g", 100000 * s);
    const std::string expected =
        "Vexa XYZ Data File - Format 1\n"
        "-2 1 0 0 \"id                           \"\n"
        "0 0 0 0 0 0\n"
        "-1 5 2 2\n"
        "\"part" + std::string(77, ' ') + "\"\n"
        "\"" + std::string(39, ' ') + "\"\n"
        "\"" + std::string(39, ' ') + "\"\n"
        "7 6.328e-007 0.25 1.23457e+008 1e+006 0 0 -9\n"
        "0 0 0 0 70000 0 \"0123456789A\"\n"
        "0 0 0 4 5 0 1.5 0 0 0\n"
        "2 0 0 0 0 0 0 0 0\n"
        "0 \"" + std::string(27, ' ') + "\"\n"
        "1e-030 0\n"
        "#\n"
        "-1 5 " + p1 + "\n"
        "0 5 No Data\n"
        "-1 6 " + p3 + "\n"
        "0 6 " + p4 + "\n"
        "#\n";
    EXPECT_EQ(written(dir), vx::test::native_lines(expected));
}

TEST(XyzWrite, IntensityGeometryAloneAndArgumentErrors)
{
    data_ident id{};
    data_header h{};
    intens_matrix intens{};
    intens.width = 640;
    intens.height = 480;
    intens.nbuckets = 5;
    intens.range = 65535;  // printed as a signed 16-bit number
    TempDir dir;
    ASSERT_EQ(xyz_write_file(dir.file("out.xyz").c_str(), &id, &h, &intens, nullptr), 0);
    const std::string text = written(dir);
    const std::string nl = vx::test::native_lines("\n");
    // With no phase matrix, the phase geometry is written as zeros and no point lines follow, so
    // the file ends with the two "#" markers back to back.
    EXPECT_NE(text.find(nl + "0 0 640 480 5 -1" + nl + "0 0 0 0" + nl), std::string::npos);
    EXPECT_TRUE(text.ends_with(nl + "#" + nl + "#" + nl)) << text;

    // With neither matrix given, the writer refuses and creates no file at all.
    EXPECT_EQ(xyz_write_file(dir.file("none.xyz").c_str(), &id, &h, nullptr, nullptr), ERR_INVALID_PARAM);
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.xyz")));
    // A directory path cannot be created as a file.
    EXPECT_EQ(xyz_write_file(dir.path().string().c_str(), &id, &h, &intens, nullptr), ERR_CANT_CREATE_FILE);

    // The geometry names 3 x 3 points but there is no data block behind it, which is rejected as
    // an invalid parameter.
    phase_matrix no_block{};
    no_block.width = 3;
    no_block.height = 3;
    EXPECT_EQ(xyz_write_file(dir.file("p.xyz").c_str(), &id, &h, nullptr, &no_block), ERR_INVALID_PARAM);
}

#ifdef __linux__
// On Linux, /dev/full opens without error but every write to it fails, so the error must come from
// the write step rather than the open.
TEST(XyzWrite, AFullDiskIsAWriteError)
{
    data_ident id{};
    data_header h{};
    intens_matrix intens{};
    EXPECT_EQ(xyz_write_file("/dev/full", &id, &h, &intens, nullptr), ERR_CANT_WRITE_FILE);
}
#endif

// Every file the writer produces reads back: integers and texts exactly, singles to
// the six digits "%g" keeps, phase counts exactly.
TEST(XyzWrite, RandomDataSetsReadBack)
{
    // A fixed seed makes each of the 25 rounds repeat identically from run to run.
    std::mt19937 rng(20261212);
    auto i16 = [&] { return static_cast<int16_t>(std::uniform_int_distribution<int>(-32768, 32767)(rng)); };
    auto i32 = [&] { return std::uniform_int_distribution<int32_t>(INT32_MIN, INT32_MAX)(rng); };
    auto f32 = [&] {
        const float mantissa = std::uniform_real_distribution<float>(-10, 10)(rng);
        // A mantissa in [-10, 10) scaled by 2 to the power -40 to 40 spans many magnitudes, so
        // "%g" has to print both plain and exponent forms.
        return std::ldexp(mantissa, std::uniform_int_distribution<int>(-40, 40)(rng));
    };
    // Only printable characters 33 to 126 are used, with no blank, so trimming trailing blanks on
    // read cannot shorten a text. The field must hold max + 1 bytes for the terminator.
    auto text = [&](char *field, std::size_t max) {
        const std::size_t n = std::uniform_int_distribution<std::size_t>(0, max)(rng);
        for (std::size_t i = 0; i < n; ++i)
            field[i] = static_cast<char>(std::uniform_int_distribution<int>(33, 126)(rng));
        field[n] = '\0';
    };
    // A single sent through "%g" and strtof, which is what a reader can recover from six
    // significant digits.
    auto g6 = [](float v) {  // what "%g" keeps of a single
        char buf[64];
        std::snprintf(buf, sizeof buf, "%g", double(v));
        return std::strtof(buf, nullptr);
    };

    TempDir dir;
    const std::string path = dir.file("r.xyz");
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        data_ident id{};
        id.code = i16(), id.num1 = i16(), id.num2 = i16(), id.num3 = i16();
        text(id.text, 29);
        data_header h{};
        text(h.hdr_080, 81), text(h.hdr_320, 39), text(h.hdr_258, 39), text(h.hdr_246, 11), text(h.hdr_534, 27);
        h.hdr_162 = i16(), h.hdr_076 = i32(), h.hdr_210 = i32(), h.hdr_214 = i32(), h.hdr_220 = i32();
        h.hdr_172 = f32(), h.hdr_180 = f32(), h.hdr_184 = f32(), h.hdr_204 = f32(), h.hdr_498 = f32();
        h.hdr_226 = f32(), h.hdr_360 = f32(), h.hdr_198 = f32();
        h.hdr_234 = i16(), h.hdr_236 = i16(), h.hdr_238 = i16(), h.hdr_240 = i16(), h.hdr_244 = i16();
        h.hdr_188 = i16(), h.hdr_190 = i16(), h.hdr_192 = i16(), h.hdr_194 = i16(), h.hdr_196 = i16();
        h.hdr_202 = i16(), h.hdr_300 = i16(), h.hdr_224 = i16(), h.hdr_230 = i16(), h.hdr_364 = i16();
        h.hdr_232 = i16(), h.hdr_298 = i16(), h.hdr_302 = i16();
        // In even rounds, hdr_798 lies beyond 16 bits and hdr_242 holds its low 16 bits, the pair
        // the reader produces from one value above the 16-bit range. In odd rounds, hdr_798 stays
        // 0 and hdr_242 is written on its own.
        if (round % 2 == 0) {
            h.hdr_798 = std::uniform_int_distribution<int32_t>(65536, INT32_MAX)(rng);
            h.hdr_242 = static_cast<int16_t>(h.hdr_798);
        } else {
            h.hdr_242 = i16();
        }
        h.phase_res = static_cast<int16_t>(round % 4);
        // Scale factors printed with "%g" must give back the reader's scale: keep
        // them to six digits.
        h.hdr_164 = g6(std::uniform_real_distribution<float>(0.1f, 2)(rng));
        h.hdr_176 = g6(std::uniform_real_distribution<float>(0.1f, 2)(rng));
        h.hdr_168 = g6(std::uniform_real_distribution<float>(0.1f, 2)(rng));

        phase_matrix phase{};
        // Halving the origin keeps it within plus or minus 16384, so origin plus a width of up to
        // 40 stays within 16 bits.
        phase.x0 = i16() / 2;
        phase.y0 = i16() / 2;
        // A width or height of 0 gives an empty point set, which is also read back.
        phase.width = static_cast<int16_t>(std::uniform_int_distribution<int>(0, 40)(rng));
        phase.height = static_cast<int16_t>(std::uniform_int_distribution<int>(0, 40)(rng));
        std::vector<int32_t> values(static_cast<std::size_t>(phase.width) * static_cast<std::size_t>(phase.height));
        for (int32_t &v : values)
            v = std::uniform_int_distribution<int>(0, 9)(rng) == 0
                    ? PHASE_NO_DATA
                    : std::uniform_int_distribution<int32_t>(-1000000, 1000000)(rng);
        phase.data = values.data();
        phase.count = static_cast<int32_t>(values.size());

        ASSERT_EQ(xyz_write_file(path.c_str(), &id, &h, nullptr, &phase), 0);
        data_ident id2;
        data_header h2;
        intens_matrix intens2;
        phase_matrix phase2;
        // The reader fills all four outputs itself, so they are left uninitialised.
        ASSERT_EQ(xyz_read_file(path.c_str(), &id2, &h2, &intens2, &phase2), 0);

        EXPECT_EQ(id2.code, id.code);
        EXPECT_EQ(id2.num3, id.num3);
        EXPECT_STREQ(id2.text, id.text);
        EXPECT_STREQ(h2.hdr_080, h.hdr_080);
        EXPECT_STREQ(h2.hdr_320, h.hdr_320);
        EXPECT_STREQ(h2.hdr_258, h.hdr_258);
        EXPECT_STREQ(h2.hdr_246, h.hdr_246);
        EXPECT_STREQ(h2.hdr_534, h.hdr_534);
        EXPECT_EQ(+h2.hdr_076, +h.hdr_076);
        EXPECT_EQ(+h2.hdr_162, +h.hdr_162);
        EXPECT_EQ(+h2.hdr_242, +h.hdr_242);
        EXPECT_EQ(+h2.hdr_798, +h.hdr_798);
        EXPECT_EQ(+h2.hdr_194, +h.hdr_194);
        EXPECT_EQ(+h2.hdr_196, +h.hdr_196);
        EXPECT_EQ(+h2.hdr_210, +h.hdr_210);
        EXPECT_EQ(+h2.hdr_214, +h.hdr_214);
        EXPECT_EQ(+h2.hdr_220, +h.hdr_220);
        EXPECT_EQ(+h2.hdr_298, +h.hdr_298);
        EXPECT_EQ(+h2.hdr_302, +h.hdr_302);
        EXPECT_EQ(+h2.phase_res, +h.phase_res);
        EXPECT_EQ(+h2.hdr_164, +h.hdr_164);
        EXPECT_EQ(+h2.hdr_172, g6(h.hdr_172));
        EXPECT_EQ(+h2.hdr_184, g6(h.hdr_184));
        EXPECT_EQ(+h2.hdr_226, g6(h.hdr_226));
        EXPECT_EQ(+h2.hdr_198, g6(h.hdr_198));
        EXPECT_EQ(+h2.hdr_498, g6(h.hdr_498));

        EXPECT_EQ(phase2.x0, phase.x0);
        EXPECT_EQ(phase2.y0, phase.y0);
        EXPECT_EQ(phase2.width, phase.width);
        EXPECT_EQ(phase2.height, phase.height);
        for (std::size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ(phase2.data[i], values[i]) << i;
        // Only the phase block is freed here, because the read tests show an XYZ read leaves the
        // intensity data null.
        phase_matrix_free(&phase2);
    }
}
