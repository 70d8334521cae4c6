// The converter never loses or mixes data: outputs are put in place whole, an
// existing output survives a failed or killed run, and the output may not be the
// input. Runs the real program on real files; gridconv_hooked stops or disturbs a
// run at a chosen point (tests/converter/hooks/).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/system.hpp"
#include "support/test_support.hpp"

using vx::test::native_lines;
using vx::test::RunResult;
using vx::test::TempDir;

namespace {

namespace fs = std::filesystem;

const std::string kSample = vx::test::tree_path(VEXA_FIXTURES_DIR "/converter/sample.xyz");
const std::string kSampleDat = vx::test::tree_path(VEXA_FIXTURES_DIR "/converter/sample.dat");

RunResult run(const char *program, std::vector<std::string> args)
{
    args.insert(args.begin(), vx::test::tree_path(program));
    return vx::test::run_program(args);
}

std::string heading(const std::string &in, const std::string &out)
{
    return "Unable to convert \"" + in + "\" to \"" + out + "\" because...\n";
}

// Sets an environment variable for the runs of one test.
class EnvVar {
public:
    EnvVar(const char *name, const std::string &value) : name_(name)
    {
        vx::platform::set_env_value(name, value.c_str());
    }
    ~EnvVar() { vx::platform::set_env_value(name_, nullptr); }

private:
    const char *name_;
};

std::set<std::string> names_in(const fs::path &dir)
{
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// A killed run exits by the kill: no status of its own (POSIX), or the code
// TerminateProcess was given (Windows).
bool killed(int status)
{
    return status == -1 || status == 137;
}

// A second input whose data file differs from the sample's.
std::string other_input(const TempDir &dir)
{
    std::string text = vx::test::read_file(kSample);
    const std::size_t line2 = text.find('\n') + 1;
    text.replace(line2, 1, "7");  // the identification code
    const std::string path = dir.file("other.xyz");
    vx::test::write_file(path, text);
    return path;
}

}  // namespace

// A run killed after the new output was written, before it was placed, leaves the
// old output as it was (with -f) and no output at all (without).
TEST(GridconvSafety, AKilledRunLeavesTheOldOutput)
{
    TempDir dir;
    const std::string out = dir.file("out.dat");
    vx::test::write_file(out, "old output");
    const EnvVar kill("VEXA_TEST_KILL_BEFORE_PLACE", "1");

    RunResult r = run(GRIDCONV_HOOKED_PATH, {"-f", kSample, out});
    EXPECT_TRUE(killed(r.status)) << r.status << r.err;
    EXPECT_EQ(vx::test::read_file(out), "old output");

    const std::string fresh = dir.file("fresh.dat");
    r = run(GRIDCONV_HOOKED_PATH, {kSample, fresh});
    EXPECT_TRUE(killed(r.status)) << r.status << r.err;
    EXPECT_FALSE(fs::exists(fresh));
}

// A write that fails half-way, as on a full disk, keeps the old output and leaves
// no temporary file.
TEST(GridconvSafety, AFullDiskKeepsTheOldOutput)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no per-process file size limit to fake a full disk with";
#else
    TempDir dir;
    const std::string out = dir.file("out.dat");
    vx::test::write_file(out, "old output");
    const EnvVar limit("VEXA_TEST_FILE_SIZE_LIMIT", "4096");  // the sample's output is 13 KB
    const RunResult r = run(GRIDCONV_HOOKED_PATH, {"-f", kSample, out});
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_NE(r.err.find("\tERR_CANT_WRITE_FILE\n"), std::string::npos) << r.err;
    EXPECT_EQ(vx::test::read_file(out), "old output");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"out.dat"});
#endif
}

// Without -f nothing is replaced, not even a file that appears while the input is
// read: status 3 and the "already exists" report, and the other file survives.
TEST(GridconvSafety, AnOutputThatAppearsMeanwhileIsNotOverwritten)
{
    TempDir dir;
    const std::string out = dir.file("out.dat");
    const EnvVar appear("VEXA_TEST_APPEAR", out);
    const RunResult r = run(GRIDCONV_HOOKED_PATH, {kSample, out});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.err, native_lines("Converting \"" + kSample + "\" to \"" + out + "\"\n" + heading(kSample, out) +
                                  "\t\"" + out + "\" already exists\n"));
    EXPECT_EQ(vx::test::read_file(out), "intruder\n");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"out.dat"});
}

// Two -f runs into one output: whatever their order, the output is one of the two
// complete files, never a mix.
TEST(GridconvSafety, ConcurrentWritersNeverMixTheirOutputs)
{
    TempDir dir;
    const std::string other = other_input(dir);
    const std::string other_dat = dir.file("other.dat");
    ASSERT_EQ(run(GRIDCONV_PATH, {other, other_dat}).status, 0);
    const std::string expected_a = vx::test::read_file(kSampleDat);
    const std::string expected_b = vx::test::read_file(other_dat);
    ASSERT_NE(expected_a, expected_b);

    const std::string out = dir.file("out.dat");
    for (int round = 0; round < 4; ++round) {
        RunResult a, b;
        std::thread second([&] { b = run(GRIDCONV_PATH, {"-f", other, out}); });
        a = run(GRIDCONV_PATH, {"-f", kSample, out});
        second.join();
        EXPECT_EQ(a.status, 0) << a.err;
        EXPECT_EQ(b.status, 0) << b.err;
        const std::string got = vx::test::read_file(out);
        EXPECT_TRUE(got == expected_a || got == expected_b) << "round " << round << ": " << got.size() << " bytes";
    }
}

// The output may not be the input, under any name: status 3, the input untouched.
TEST(GridconvSafety, TheOutputMayNotBeTheInput)
{
    TempDir dir;
    const std::string in = dir.file("in.xyz");
    fs::copy_file(kSample, in);
    const std::string text = vx::test::read_file(in);

    std::vector<std::string> outputs = {in, (dir.path() / "." / "in.xyz").string()};
    const std::string hard = dir.file("hard.dat");
    fs::create_hard_link(in, hard);
    outputs.push_back(hard);
    const std::string soft = dir.file("soft.dat");
    std::error_code ec;
    fs::create_symlink(in, soft, ec);
    if (!ec)
        outputs.push_back(soft);

    for (const std::string &out : outputs) {
        const RunResult r = run(GRIDCONV_PATH, {"-f", in, out});
        EXPECT_EQ(r.status, 3) << out;
        EXPECT_EQ(r.err, native_lines(heading(in, out) + "\t\"" + out + "\" is the input file\n")) << out;
        EXPECT_EQ(vx::test::read_file(in), text) << out;
    }
}

// A replaced output keeps its permission bits.
TEST(GridconvSafety, AReplacedOutputKeepsItsPermissions)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have no POSIX permission bits";
#else
    TempDir dir;
    const std::string out = dir.file("out.dat");
    vx::test::write_file(out, "old output");
    const auto bits = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(out, bits);
    const RunResult r = run(GRIDCONV_PATH, {"-f", kSample, out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(vx::test::read_file(out), vx::test::read_file(kSampleDat));
    EXPECT_EQ(fs::status(out).permissions() & fs::perms::mask, bits);
#endif
}

// A path that begins with a UTF-16 byte-order mark is refused as a bad command
// line: the library would read it as UTF-16, past the argument's end.
TEST(GridconvSafety, APathWithAByteOrderMarkIsRefused)
{
    TempDir dir;
    const std::string marked = std::string("\xFF\xFE") + "in.xyz";
    RunResult r = run(GRIDCONV_PATH, {marked, dir.file("out.dat")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, native_lines("gridconv: a path may not begin with the bytes FF FE (a UTF-16 byte-order mark)\n"));
    r = run(GRIDCONV_PATH, {kSample, std::string("\xFE\xFF") + "o"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, native_lines("gridconv: a path may not begin with the bytes FE FF (a UTF-16 byte-order mark)\n"));
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{});
}
