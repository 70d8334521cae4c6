/*
 * Runs the built gridconv program as a child process and checks its exit status, its stderr and
 * stdout, and the file it creates. The statuses seen here are 0 for success, 1 for a bad command
 * line, 2 for a missing input, 3 for an existing output, 4 for a read failure and 5 for a write
 * failure. All messages go to stderr, passed through native_lines before comparing, while stdout
 * stays empty. Converted files are compared byte for byte with the sample.dat fixture.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.hpp"

using vx::test::native_lines;
using vx::test::RunResult;
using vx::test::TempDir;

namespace {

// The exact stderr of every rejected command line: the usage text and nothing else.
const std::string kUsage =
    "\nUsage:  gridconv [options] input output\n"
    "\tinput  = existing Vexa XYZ data file\n"
    "\toutput = Vexa binary data file to create\n"
    "\n\tOptions:\n"
    "\t\t-f\twrites output even if file already exists\n";

const std::string kSample = vx::test::tree_path(VEXA_FIXTURES_DIR "/converter/sample.xyz");
const std::string kSampleDat = vx::test::tree_path(VEXA_FIXTURES_DIR "/converter/sample.dat");

// Puts the program's path in front of the arguments as the first element of the command line.
RunResult gridconv(std::vector<std::string> args)
{
    args.insert(args.begin(), vx::test::tree_path(GRIDCONV_PATH));
    return vx::test::run_program(args);
}

std::string heading(const std::string &in, const std::string &out)
{
    return "Unable to convert \"" + in + "\" to \"" + out + "\" because...\n";
}

// The two stderr lines of a successful run.
std::string converted(const std::string &in, const std::string &out)
{
    return "Converting \"" + in + "\" to \"" + out + "\"\nConversion from \"" + in + "\" to \"" + out +
           "\" successful\n";
}

}  // namespace

TEST(Gridconv, BadCommandLinesPrintTheUsageOnly)
{
    TempDir dir;
    const std::string out = dir.file("out.dat");
    // Every case is rejected with status 1, whether the fault is the count of paths, an unknown
    // option, or where an option stands.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {kSample},
        {"-x", kSample, out},
        {kSample, out, "-x"},        // a bad option after good arguments
        {kSample, out, "extra"},     // a third path
        {"-f", kSample},             // output missing
        {"-", kSample, out},         // a lone hyphen
        {"-F", kSample, out},        // options are case-sensitive
        {"-x", dir.file("none"), out},  // no existence check before the line is accepted
    };
    for (const auto &args : cases) {
        const RunResult r = gridconv(args);
        // Labels each failure by its first argument, or "(none)" for the empty command line.
        const std::string shown = args.empty() ? "(none)" : args[0];
        EXPECT_EQ(r.status, 1) << shown;
        EXPECT_EQ(r.err, native_lines(kUsage)) << shown;
        EXPECT_EQ(r.out, "") << shown;
    }
    // No rejected command line creates the output.
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(Gridconv, ConvertsWithOptionsAnywhere)
{
    TempDir dir;
    // "-f" is accepted before, between or repeated among the paths, and "-force" is accepted too,
    // while "-F" is rejected above.
    const std::vector<std::vector<std::string>> cases = {
        {kSample, dir.file("a.dat")},
        {kSample, "-f", dir.file("b.dat")},
        {"-force", kSample, dir.file("c.dat")},
        {"-f", "-f", kSample, dir.file("d.dat")},
    };
    for (const auto &args : cases) {
        // The output path is always the last argument in these cases.
        const std::string out = args.back();
        const RunResult r = gridconv(args);
        EXPECT_EQ(r.status, 0) << out << r.err;
        EXPECT_EQ(r.err, native_lines(converted(kSample, out)));
        EXPECT_EQ(r.out, "");
        // The same bytes on every platform.
        EXPECT_EQ(vx::test::read_file(out), vx::test::read_file(kSampleDat)) << out;
    }
}

// An input that is missing, or is a directory, gives status 2 with the same "does not exist"
// reason. An existing output gives status 3 and is left as it was unless -f is given.
TEST(Gridconv, ChecksTheInputAndTheOutputFirst)
{
    TempDir dir;
    const std::string missing = dir.file("missing.xyz");
    const std::string out = dir.file("out.dat");

    RunResult r = gridconv({missing, out});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, native_lines(heading(missing, out) + "\t\"" + missing + "\" does not exist\n"));

    const std::string folder = dir.path().string();
    r = gridconv({folder, out});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, native_lines(heading(folder, out) + "\t\"" + folder + "\" does not exist\n"));

    vx::test::write_file(out, "keep me");
    r = gridconv({kSample, out});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, native_lines(heading(kSample, out) + "\t\"" + out + "\" already exists\n"));
    EXPECT_EQ(vx::test::read_file(out), "keep me");

    // With -f the existing output is replaced by the full conversion.
    r = gridconv({"-f", kSample, out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(vx::test::read_file(out), vx::test::read_file(kSampleDat));
    EXPECT_EQ(r.out, "");
}

// Failures name the error code on its own tab-indented line. A read failure also prints the input
// line it stopped at, before the heading.
TEST(Gridconv, ReadAndWriteFailuresNameTheCode)
{
    TempDir dir;
    const std::string bad = dir.file("bad.xyz");
    const std::string out = dir.file("out.dat");
    vx::test::write_file(bad, "Not a data file\n");
    RunResult r = gridconv({bad, out});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, native_lines("Converting \"" + bad + "\" to \"" + out + "\"\n" +
                                  "-***- Error in Line 1 -***-\n" + heading(bad, out) +
                                  "\tthere was an error reading the file \"" + bad + "\"\n" +
                                  "\tERR_NOT_A_DATA_FILE\n"));
    EXPECT_FALSE(std::filesystem::exists(out));

    // A valid file without phase points: the read succeeds, the write has no array.
    const std::string empty = dir.file("empty.xyz");
    // Builds an input with no phase points from the sample. The text is cut after the first
    // "\n#\n" marker, another "#" line is added, and the 11 characters of "10 20 64 48" become "10
    // 20 0 0".
    std::string text = vx::test::read_file(kSample);
    const std::size_t marker = text.find("\n#\n");
    ASSERT_NE(marker, std::string::npos);
    text = text.substr(0, marker + 3) + "#\n";
    const std::size_t line4 = text.find("10 20 64 48\n");
    ASSERT_NE(line4, std::string::npos);
    text.replace(line4, 11, "10 20 0 0");
    vx::test::write_file(empty, text);
    r = gridconv({empty, out});
    // The read succeeds and the write fails with ERR_INVALID_PARAM, giving status 5.
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.err, native_lines("Converting \"" + empty + "\" to \"" + out + "\"\n" + heading(empty, out) +
                                  "\tthere was an error writing to the file \"" + out + "\"\n" +
                                  "\tERR_INVALID_PARAM\n"));
    // The file is put in place only once complete: a failed write leaves none.
    EXPECT_FALSE(std::filesystem::exists(out));

    // An output that names a directory is not "existing"; creating it fails.
    const std::string folder = dir.path().string();
    // A directory as output passes the "already exists" check but cannot be created. Only the code
    // name is matched in the message.
    r = gridconv({kSample, folder});
    EXPECT_EQ(r.status, 5);
    EXPECT_NE(r.err.find("\tERR_CANT_CREATE_FILE"), std::string::npos) << r.err;
}
