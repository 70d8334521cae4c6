// gridinfo as a program: its command line, its report, the reverse conversion and
// its failures, on real files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "datafiles/dat_file.h"
#include "datafiles/xyz_file.h"
#include "gridinfo_fixture.hpp"

using vx::test::gridconv;
using vx::test::gridinfo;
using vx::test::kSampleDat;
using vx::test::kSampleXyz;
using vx::test::native_lines;
using vx::test::RunResult;
using vx::test::TempDir;

namespace {

const std::string kUsage =
    "\nUsage:  gridinfo [options] input\n"
    "\tinput  = existing Vexa XYZ or binary data file\n"
    "\n\tOptions:\n"
    "\t\t-x file\twrites the data set as Vexa XYZ text to file\n"
    "\t\t-p file\twrites the phase map as a PNG picture to file\n"
    "\t\t-u unit\tnames the length unit (default: XYZ units)\n"
    "\t\t-f\twrites outputs even if files already exist\n";

// The report's lines by name (the text before the value column).
std::map<std::string, std::string> report_items(const std::string &out)
{
    std::map<std::string, std::string> items;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        items[line.substr(0, line.find("  "))] = line.substr(15);
    }
    return items;
}

std::string read_heading(const std::string &in)
{
    return "Unable to inspect \"" + in + "\" because...\n";
}

std::string write_heading(const std::string &out)
{
    return "Unable to write \"" + out + "\" because...\n";
}

}  // namespace

TEST(Gridinfo, BadCommandLinesPrintTheUsageOnly)
{
    TempDir dir;
    const std::string out = dir.file("out.xyz");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"-f"},
        {"-x", out},                               // no input: out is the option's value
        {kSampleDat, "-x"},                        // a value missing
        {kSampleDat, "-x", "-f"},                  // a value may not look like an option
        {kSampleDat, kSampleXyz},                  // two inputs
        {"-q", kSampleDat},                        // an unknown option
        {kSampleDat, "-x", out, "-x", dir.file("b")},  // a value given twice
        {kSampleDat, "-x", out, "-p", out},        // both outputs to one file
        {"-q", dir.file("missing")},               // nothing is checked before the line is accepted
    };
    for (const auto &args : cases) {
        const RunResult r = gridinfo(args);
        const std::string shown = args.empty() ? "(none)" : args[0] + " ...";
        EXPECT_EQ(r.status, 1) << shown;
        EXPECT_EQ(r.err, native_lines(kUsage)) << shown;
        EXPECT_EQ(r.out, "") << shown;
    }
    EXPECT_FALSE(std::filesystem::exists(out));

    // A path the library would read as UTF-16, as gridconv refuses it.
    for (const auto &args : std::vector<std::vector<std::string>>{{std::string("\xFF\xFE") + "in.dat"},
                                                                  {kSampleDat, "-x", std::string("\xFE\xFF") + "o"}}) {
        const RunResult r = gridinfo(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.substr(0, 47), "gridinfo: a path may not begin with the bytes F");
        EXPECT_EQ(r.out, "");
    }
}

// The whole report of the bundled sample, and the same items from its data file.
TEST(Gridinfo, ReportsTheSampleInBothForms)
{
    const RunResult text = gridinfo({kSampleXyz});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.err, "");
    EXPECT_EQ(text.out, native_lines("file           \"" + kSampleXyz + "\"\n"
                                     "kind           XYZ text\n"
                                     "size           46518 bytes\n"
                                     "identification code 0, numbers 0 0 0, text \"sample cap\"\n"
                                     "hdr_080        \"Spherical cap, radius 50 mm\"\n"
                                     "hdr_320        \"made by make_sample\"\n"
                                     "hdr_258        \"\"\n"
                                     "hdr_246        \"\"\n"
                                     "hdr_534        \"\"\n"
                                     "intensity      none\n"
                                     "phase          64 x 48 at (10, 20)\n"
                                     "phase scale    hdr_164 0.5 x hdr_176 0.6328 x hdr_168 1 / 32768 "
                                     "(phase_res 1) x 1e6 = 9.65576 per count\n"
                                     "points         3072: 1716 with data, 1356 \"No Data\"\n"
                                     "min            0 XYZ units\n"
                                     "max            859.363 XYZ units\n"
                                     "mean           426.767 XYZ units\n"
                                     "rms            246.539 XYZ units (about the mean)\n"));

    const RunResult binary = gridinfo({"-u", "nm", kSampleDat});
    ASSERT_EQ(binary.status, 0) << binary.err;
    auto a = report_items(text.out), b = report_items(binary.out);
    EXPECT_EQ(b["kind"], "binary data file, format 1, header 834 bytes");
    EXPECT_EQ(b["size"], "13122 bytes");
    EXPECT_EQ(b["max"], "859.363 nm");
    for (const char *same : {"identification", "hdr_080", "phase", "phase scale", "points"})
        EXPECT_EQ(a[same], b[same]) << same;
}

// The statistics against the same computed here from the counts, on data far from
// zero with a small spread, where a careless sum of squares loses every digit.
TEST(Gridinfo, StatisticsAreThoseOfTheLengths)
{
    TempDir dir;
    std::mt19937 rng(7);
    std::vector<int32_t> counts(600 * 500);  // large enough to be summed on two threads
    for (int32_t &c : counts)
        c = rng() % 7 == 0 ? PHASE_NO_DATA : 2000000000 + static_cast<int32_t>(rng() % 1001);
    vx::test::PhaseSet set(600, 500, counts);
    const std::string path = dir.file("far.dat");
    ASSERT_EQ(dat_write_file(path.c_str(), &set.ident, &set.header, nullptr, &set.phase), 0);

    long double sum = 0, lo = 1e30L, hi = -1e30L;
    long long n = 0;
    for (int32_t c : counts)
        if (c != PHASE_NO_DATA) {
            const long double v = c * static_cast<long double>(vx::test::kPerCount);
            sum += v, lo = std::min(lo, v), hi = std::max(hi, v), ++n;
        }
    const long double mean = sum / n;
    long double squares = 0;
    for (int32_t c : counts)
        if (c != PHASE_NO_DATA)
            squares += (c * static_cast<long double>(vx::test::kPerCount) - mean) *
                       (c * static_cast<long double>(vx::test::kPerCount) - mean);
    const double rms = std::sqrt(static_cast<double>(squares / n));

    const RunResult r = gridinfo({path});
    ASSERT_EQ(r.status, 0) << r.err;
    auto items = report_items(r.out);
    EXPECT_EQ(items["points"], std::to_string(counts.size()) + ": " + std::to_string(n) + " with data, " +
                                   std::to_string(counts.size() - static_cast<std::size_t>(n)) + " \"No Data\"");
    const auto value = [&items](const char *name) { return std::stod(items[name]); };
    EXPECT_NEAR(value("min"), static_cast<double>(lo), 1e-5 * static_cast<double>(lo));
    EXPECT_NEAR(value("max"), static_cast<double>(hi), 1e-5 * static_cast<double>(hi));
    EXPECT_NEAR(value("mean"), static_cast<double>(mean), 1e-5 * static_cast<double>(mean));
    EXPECT_NEAR(value("rms"), rms, 1e-5 * rms);
    EXPECT_GT(rms, 1000.0);  // about 289 counts of 122 units: not lost to cancellation
}

// XYZ -> binary -> XYZ with gridconv and gridinfo gives back the text that
// xyz_write_file made, for the sample and for data sets with every line filled.
TEST(Gridinfo, ReverseConversionRoundTripsWithGridconv)
{
    TempDir dir;
    // The sample is stored with LF line ends; a Windows writer ends its lines in CR LF.
    std::vector<std::pair<std::string, std::string>> texts = {{kSampleXyz, native_lines(vx::test::read_file(kSampleXyz))}};
    std::mt19937 rng(11);
    for (int round = 0; round < 3; ++round) {
        vx::test::PhaseSet set(37, 23, std::vector<int32_t>(37 * 23));
        for (int32_t &c : set.values)
            c = rng() % 5 == 0 ? PHASE_NO_DATA : static_cast<int32_t>(rng() % 2000001) - 1000000;
        set.ident = data_ident{-12, "round trip", 1, 2, -3};
        data_header &h = set.header;
        std::snprintf(h.hdr_080, sizeof h.hdr_080, "a title with  two blanks");
        std::snprintf(h.hdr_246, sizeof h.hdr_246, "serial 7");
        std::snprintf(h.hdr_534, sizeof h.hdr_534, "objective 10x");
        h.phase_res = static_cast<int16_t>(round);  // formats 1 and 2
        h.hdr_164 = 0.5f, h.hdr_176 = 0.6328f, h.hdr_168 = 1.25f, h.hdr_184 = 6.328e-7f, h.hdr_198 = -1e-30f;
        h.hdr_798 = round == 1 ? 70000 : 0;
        h.hdr_242 = -2;
        h.hdr_076 = -123456, h.hdr_210 = 2147483647, h.hdr_360 = 0.0125f, h.hdr_204 = 3.5f;
        const std::string path = dir.file("set" + std::to_string(round) + ".xyz");
        ASSERT_EQ(xyz_write_file(path.c_str(), &set.ident, &set.header, nullptr, &set.phase), 0);
        texts.emplace_back(path, vx::test::read_file(path));
    }
    for (const auto &[xyz, text] : texts) {
        const std::string dat = dir.file("back.dat"), back = dir.file("back.xyz");
        const RunResult conv = gridconv({"-f", xyz, dat});
        ASSERT_EQ(conv.status, 0) << conv.err;
        const RunResult r = gridinfo({"-f", "-x", back, dat});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, native_lines("Wrote XYZ text \"" + back + "\"\n"));
        EXPECT_EQ(vx::test::read_file(back), text) << xyz;
    }
}

// The text written for a binary file is byte for byte what xyz_write_file makes of
// the records dat_read_file reads, intensity geometry and long header included.
TEST(Gridinfo, XyzOutputIsTheWritersText)
{
    TempDir dir;
    vx::test::PhaseSet set(5, 4, {1, 2, 3, PHASE_NO_DATA, -5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
    set.header.hdr_1454[0] = 1;  // format 3
    std::vector<uint16_t> frames(3 * 4 * 2, 9);
    const intens_matrix intens{static_cast<int32_t>(frames.size()), -1, -2, 3, 4, 2, 40000, frames.data()};
    const std::string dat = dir.file("in.dat");
    ASSERT_EQ(dat_write_file(dat.c_str(), &set.ident, &set.header, &intens, &set.phase), 0);

    data_ident id;
    data_header h;
    intens_matrix in;
    phase_matrix ph;
    ASSERT_EQ(dat_read_file(dat.c_str(), &id, &h, &in, &ph), 0);
    const std::string expected = dir.file("expected.xyz");
    ASSERT_EQ(xyz_write_file(expected.c_str(), &id, &h, &in, &ph), 0);
    intens_matrix_free(&in);
    phase_matrix_free(&ph);

    const std::string out = dir.file("out.xyz");
    const RunResult r = gridinfo({dat, "-x", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(report_items(r.out)["kind"], "binary data file, format 3, header 4096 bytes");
    EXPECT_EQ(report_items(r.out)["intensity"], "3 x 4 at (-1, -2), 2 buckets, range 40000");
    const std::string text = vx::test::read_file(out);
    EXPECT_EQ(text, vx::test::read_file(expected));
    EXPECT_NE(text.find(native_lines("\n-1 -2 3 4 2 -25536\n")), std::string::npos);  // line 3 carries it
}

TEST(Gridinfo, FailuresAreReportedAsGridconvReportsThem)
{
    TempDir dir;
    const std::string missing = dir.file("missing.dat");
    RunResult r = gridinfo({missing});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, native_lines(read_heading(missing) + "\t\"" + missing + "\" does not exist\n"));
    EXPECT_EQ(r.out, "");

    const std::string folder = dir.path().string();
    EXPECT_EQ(gridinfo({folder}).status, 2);

    // An output that exists is kept without -f and replaced with it.
    const std::string out = dir.file("out.xyz");
    vx::test::write_file(out, "keep me");
    r = gridinfo({kSampleDat, "-x", out});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, native_lines(write_heading(out) + "\t\"" + out + "\" already exists\n"));
    EXPECT_EQ(r.out, "");  // refused before the input was read
    EXPECT_EQ(vx::test::read_file(out), "keep me");
    r = gridinfo({"-force", kSampleDat, "-x", out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(vx::test::read_file(out), native_lines(vx::test::read_file(kSampleXyz)));

    // The input itself is never an output, under any name.
    const std::string copy = dir.file("copy.dat");
    vx::test::write_file(copy, vx::test::read_file(kSampleDat));
    r = gridinfo({"-f", copy, "-x", dir.path().string() + "/./copy.dat"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("is the input file"), std::string::npos) << r.err;
    EXPECT_EQ(vx::test::read_file(copy), vx::test::read_file(kSampleDat));

    std::string seven_lines = vx::test::read_file(kSampleXyz);
    for (std::size_t at = 0, n = 0; at < seven_lines.size(); ++at)
        if (seven_lines[at] == '\n' && ++n == 7) {
            seven_lines.resize(at + 1);
            break;
        }
    struct ReadCase {
        const char *what;
        std::string bytes;
        std::string diagnostic;  // what the reader prints first
        const char *code;
    } const reads[] = {
        {"neither kind", "Not a data file\n", "", "ERR_NOT_A_DATA_FILE"},
        {"a cut binary file", vx::test::read_file(kSampleDat).substr(0, 2000), "", "ERR_PREMATURE_EOF"},
        {"an XYZ file that ends after line 7", seven_lines, "-***- Error in Line 8 -***-\n",
         "ERR_PREMATURE_EOF"},
    };
    for (const ReadCase &c : reads) {
        const std::string bad = dir.file("bad");
        vx::test::write_file(bad, c.bytes);
        r = gridinfo({bad, "-x", dir.file("never.xyz")});
        EXPECT_EQ(r.status, 4) << c.what;
        EXPECT_EQ(r.err, native_lines(c.diagnostic + read_heading(bad) + "\tthere was an error reading the file \"" +
                                      bad + "\"\n\t" + c.code + "\n"))
            << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_FALSE(std::filesystem::exists(dir.file("never.xyz"))) << c.what;
    }

    // A write that fails comes after the report, with the code of the failure.
    const std::string nowhere = dir.file("no/such/dir/out.xyz");
    r = gridinfo({kSampleDat, "-x", nowhere});
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.err, native_lines(write_heading(nowhere) + "\tthere was an error writing to the file \"" + nowhere +
                                  "\"\n\tERR_CANT_CREATE_FILE\n"));
    EXPECT_NE(r.out.find("points"), std::string::npos);
}
