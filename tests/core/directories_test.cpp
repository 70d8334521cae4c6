// Directories, the machine file name and the file search. Every test runs in a
// process of its own, so each sees the directories resolved afresh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/directories.h"
#include "core/errors.h"
#include "core/memory.h"
#include "platform/system.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using vx::test::PrintCapture;
using vx::test::TempDir;

#ifdef _WIN32
// Path separator of the host, so that expected paths are built the way the library builds its own.
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif

// Inserts exactly one separator with no check for one already at the end. Expected values such as
// <install>/ramps are built this way, so they match only if the library joins the same way.
std::string join(const std::string &dir, const std::string &name)
{
    return dir + kSep + name;
}

// A failed ASSERT inside this void helper records a fatal failure and returns from the helper
// only; the calling test goes on.
void set_env(const char *name, const std::string &value)
{
    ASSERT_TRUE(vx::platform::set_env_value(name, value.c_str()));
}

// Passes a null value for each of the three variables the tests set, so that each test starts as
// if none were set. The results are not checked.
void clear_env()
{
    for (const char *name : {"DP_INSTALL_DIR", "DP_CONFIG_DIR", "DP_RAMPS_DIR"})
        vx::platform::set_env_value(name, nullptr);
}

// Makes dir the working directory for the life of the object.
class WorkingDir {
public:
    // previous_ is initialised before the body changes directory. The destructor puts the old
    // directory back even when an ASSERT returns early from a test.
    explicit WorkingDir(const fs::path &dir) : previous_(fs::current_path()) { fs::current_path(dir); }
    ~WorkingDir() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

// One input to install_dir_from_module_path, together with the separator and rule set to parse it
// under, so that both Windows and POSIX rules are tested on either host.
struct RuleCase {
    const char *module_path;
    char separator;
    bool windows_rules;
    const char *expected;
};

TEST(InstallDir, DerivedFromProgramPath)
{
    // The result is the folder above the one holding the program: "C:\Prog\Bin\tool.exe" loses
    // "tool.exe" and "Bin" and gives "c:\prog". Windows rules lower the case, while POSIX rules
    // keep "/opt/Inst". A drive, a server share or "/" is the floor when there is no further
    // parent, and a bare name gives "".
    const RuleCase cases[] = {
        {"C:\\Prog\\Bin\\tool.exe", '\\', true, "c:\\prog"},
        {"c:\\bin\\tool.exe", '\\', true, "c:"},
        {"c:\\tool.exe", '\\', true, "c:"},
        {"\\\\Server\\Share\\Bin\\tool.exe", '\\', true, "\\\\server\\share"},
        {"tool.exe", '\\', true, ""},
        {"/opt/Inst/bin/tool", '/', false, "/opt/Inst"},
        {"/bin/tool", '/', false, "/"},
        {"/tool", '/', false, "/"},
    };
    for (const RuleCase &c : cases) {
        EXPECT_EQ(vx::install_dir_from_module_path(c.module_path, c.separator, c.windows_rules), c.expected)
            << c.module_path;
    }
}

TEST(InstallDir, FromRunningProgramIsAnnouncedOnce)
{
    clear_env();
    PrintCapture capture;
    // Uses the running program's own path. The comparison kSep == '\\' picks Windows rules on a
    // Windows host.
    const std::string expected = vx::install_dir_from_module_path(vx::platform::module_path(), kSep,
                                                                  kSep == '\\');
    ASSERT_FALSE(expected.empty());
    const char *dir = u_install_dir();
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(dir, expected);
    EXPECT_EQ(capture.text(), "Install directory: " + expected + "\n");
    capture.clear();
    // The second call returns the same pointer and prints nothing, so the value is worked out and
    // announced only on the first call.
    EXPECT_EQ(u_install_dir(), dir);
    EXPECT_EQ(capture.text(), "");
}

// An empty DP_INSTALL_DIR falls back to the program path, which is announced; some text is
// therefore printed.
TEST(InstallDir, EmptyVariableCountsAsUnset)
{
    clear_env();
    set_env("DP_INSTALL_DIR", "");
    PrintCapture capture;
    ASSERT_NE(u_install_dir(), nullptr);
    EXPECT_NE(capture.text(), "");
}

// With no cfg folder, the configuration directory is the install directory itself. The ramps
// directory goes below it and is created.
TEST(Directories, EnvironmentInstallDirWithoutCfg)
{
    TempDir tmp;
    clear_env();
    const std::string install = tmp.path().string();
    set_env("DP_INSTALL_DIR", install);
    PrintCapture capture;
    ASSERT_NE(u_install_dir(), nullptr);
    EXPECT_EQ(std::string(u_install_dir()), install);
    ASSERT_NE(u_config_dir(), nullptr);
    EXPECT_EQ(std::string(u_config_dir()), install);
    ASSERT_NE(u_ramps_dir(), nullptr);
    EXPECT_EQ(std::string(u_ramps_dir()), join(install, "ramps"));
    EXPECT_TRUE(fs::is_directory(join(install, "ramps")));
    EXPECT_EQ(capture.text(), "");  // an environment value is not announced
}

// A cfg folder under the install directory becomes the configuration directory, and ramps is
// placed and created below it.
TEST(Directories, CfgUnderInstallDir)
{
    TempDir tmp;
    clear_env();
    const std::string install = tmp.path().string();
    fs::create_directory(join(install, "cfg"));
    set_env("DP_INSTALL_DIR", install);
    ASSERT_NE(u_config_dir(), nullptr);
    EXPECT_EQ(std::string(u_config_dir()), join(install, "cfg"));
    ASSERT_NE(u_ramps_dir(), nullptr);
    EXPECT_EQ(std::string(u_ramps_dir()), join(join(install, "cfg"), "ramps"));
    EXPECT_TRUE(fs::is_directory(u_ramps_dir()));
}

// tmp.file only names paths; neither exists. Both values come back verbatim, space included.
TEST(Directories, EnvironmentOverridesAreTakenAsTheyAre)
{
    TempDir tmp;
    clear_env();
    const std::string config = tmp.file("my config");
    const std::string ramps = tmp.file("my ramps");
    set_env("DP_CONFIG_DIR", config);
    set_env("DP_RAMPS_DIR", ramps);
    ASSERT_NE(u_config_dir(), nullptr);
    EXPECT_EQ(std::string(u_config_dir()), config);
    ASSERT_NE(u_ramps_dir(), nullptr);
    EXPECT_EQ(std::string(u_ramps_dir()), ramps);
    // A named ramp directory is the user's business: nothing is created.
    EXPECT_FALSE(fs::exists(ramps));
    EXPECT_FALSE(fs::exists(join(config, "ramps")));
}

// The first call fixes the value; changing the variable afterwards has no effect.
TEST(Directories, ResolvedOnceForTheProcess)
{
    TempDir tmp;
    clear_env();
    set_env("DP_CONFIG_DIR", tmp.file("a"));
    const std::string first = u_config_dir();
    set_env("DP_CONFIG_DIR", tmp.file("b"));
    EXPECT_EQ(std::string(u_config_dir()), first);
}

// A path that does not fit the 260-character limit is refused, never cut.
TEST(Directories, OverlongEnvironmentValueIsRefused)
{
    // All three lookups come back null and nothing is announced.
    clear_env();
    set_env("DP_INSTALL_DIR", std::string(U_DIR_MAX_PATH + 1, 'x'));
    PrintCapture capture;
    EXPECT_EQ(u_install_dir(), nullptr);
    EXPECT_EQ(u_config_dir(), nullptr);
    EXPECT_EQ(u_ramps_dir(), nullptr);
    EXPECT_EQ(capture.text(), "");
}

// Exactly U_DIR_MAX_PATH characters is accepted, so the limit is inclusive. The path need not
// exist.
TEST(Directories, PathAtTheLimitIsKept)
{
    clear_env();
    const std::string longest(U_DIR_MAX_PATH, 'x');
    set_env("DP_CONFIG_DIR", longest);
    ASSERT_NE(u_config_dir(), nullptr);
    EXPECT_EQ(std::string(u_config_dir()), longest);
}

TEST(Directories, OverlongDerivedPathCountsAsMissing)
{
    clear_env();
    // Fits, but neither <install>\cfg nor <install>\ramps does.
    const std::string install(U_DIR_MAX_PATH - 2, 'x');
    set_env("DP_INSTALL_DIR", install);
    ASSERT_NE(u_config_dir(), nullptr);
    EXPECT_EQ(std::string(u_config_dir()), install);
    // The length is U_DIR_MAX_PATH - 2. Adding a separator and "cfg" makes it U_DIR_MAX_PATH + 2,
    // so the cfg folder counts as absent and the configuration directory falls back to install.
    // Adding a separator and "ramps" makes it U_DIR_MAX_PATH + 4, so the ramps lookup gives null.
    EXPECT_EQ(u_ramps_dir(), nullptr);
}

TEST(MachineFileName, BuiltOnceWithTheFirstDigit)
{
    // The name is the computer name cut to 15 characters, followed by "." and the digit.
    const std::string computer = vx::platform::computer_name().substr(0, 15);
    const std::string first = u_machine_file_name(1);
    EXPECT_EQ(first, computer + ".1");
    // The digit passed on a later call is ignored; the name built on the first call is returned.
    EXPECT_EQ(std::string(u_machine_file_name(2)), first);
}

// The search: a working directory and a configuration directory that both hold
// some of the files.
class FindFile : public ::testing::Test {
protected:
    // Layout: cfg holds a.cfg, b.cfg and d.cfg. work holds its own a.cfg with different contents,
    // and a directory named d.cfg.
    void SetUp() override
    {
        clear_env();
        fs::create_directory(work_dir());
        fs::create_directory(config_dir());
        for (const char *name : {"a.cfg", "b.cfg", "d.cfg"})
            vx::test::write_file(join(config_dir(), name), "cfg\n");
        vx::test::write_file(join(work_dir(), "a.cfg"), "work\n");
        fs::create_directory(join(work_dir(), "d.cfg"));  // a directory is no hit
        set_env("DP_CONFIG_DIR", config_dir());
    }

    std::string work_dir() const { return tmp_.file("work"); }
    std::string config_dir() const { return tmp_.file("cfg"); }

private:
    TempDir tmp_;
};

struct FindCase {
    std::string name;
    int rc;
    std::string path;  // expected result when rc is 0
};

TEST_F(FindFile, SearchOrderAndResults)
{
    // The prefix the search puts in front of a hit in the working directory.
    const std::string here = std::string(".") + kSep;
    const std::string absolute_missing = join(join(work_dir(), "elsewhere"), "a.cfg");
    const FindCase cases[] = {
        {"a.cfg", 0, here + "a.cfg"},                         // working directory first
        {"b.cfg", 0, join(config_dir(), "b.cfg")},            // then the configuration directory
        {"d.cfg", 0, join(config_dir(), "d.cfg")},            // past a directory of that name
        {here + "b.cfg", ERR_CANT_READ_FILE, ""},             // ".\" is absolute: tried only as given
        {absolute_missing, ERR_CANT_READ_FILE, ""},           // absolute: no other place tried
        {join(config_dir(), "b.cfg"), 0, join(config_dir(), "b.cfg")},
        {"none.cfg", ERR_CANT_READ_FILE, ""},
    };
    // Relative names are tried in the current directory first, so it must be work_dir for "a.cfg"
    // to be reported as ".\a.cfg" or "./a.cfg".
    WorkingDir cwd(work_dir());
    for (const FindCase &c : cases) {
        const char *found = nullptr;
        EXPECT_EQ(u_find_file(c.name.c_str(), &found), c.rc) << c.name;
        if (c.rc == 0) {
            ASSERT_NE(found, nullptr) << c.name;
            EXPECT_EQ(std::string(found), c.path);
        } else {
            // On every failure the search sets the result pointer to null.
            EXPECT_EQ(found, nullptr) << c.name;
        }
    }
}

// A null or empty name is a successful no-op that leaves the result untouched. A name with a null
// result pointer gives ERR_BAD_PARAM.
TEST_F(FindFile, NoNameIsNoSearch)
{
    const char *found = "untouched";
    EXPECT_EQ(u_find_file(nullptr, &found), 0);
    EXPECT_EQ(u_find_file("", &found), 0);
    EXPECT_STREQ(found, "untouched");
    EXPECT_EQ(u_find_file("a.cfg", nullptr), ERR_BAD_PARAM);
}

TEST_F(FindFile, PreviousResultMayBeSearchedAgain)
{
    WorkingDir cwd(work_dir());
    const char *found = nullptr;
    ASSERT_EQ(u_find_file("b.cfg", &found), 0);
    // Copied before the next call, because the buffer found points to is released by that call.
    const std::string first = found;
    // The name is the buffer the search releases.
    ASSERT_EQ(u_find_file(found, &found), 0);
    EXPECT_EQ(std::string(found), first);
}

// Allocator that always fails.
void *refuse(std::size_t)
{
    return nullptr;
}

TEST_F(FindFile, CandidateWithoutMemory)
{
    WorkingDir cwd(work_dir());
    u_mem_hooks previous;
    // Only the first and last slots are filled. The first always refuses, and the hooks are
    // restored before checking, so that nothing after this runs with it.
    const u_mem_hooks failing = {&refuse, nullptr, nullptr, &std::free};
    u_set_mem_hooks(&failing, &previous);
    const char *found = nullptr;
    // Even a hit in the working directory needs memory for the candidate name, so the search
    // reports ERR_NO_MEM.
    const int rc = u_find_file("a.cfg", &found);
    u_set_mem_hooks(&previous, nullptr);
    EXPECT_EQ(rc, ERR_NO_MEM);
}

// The overlong DP_INSTALL_DIR leaves no configuration directory. A relative miss then gives
// ERR_CANT_OPEN_FILE rather than ERR_CANT_READ_FILE, while a file in the working directory is
// still found.
TEST(FindFileWithoutConfigDir, RelativeMissIsCantOpen)
{
    TempDir tmp;
    clear_env();
    set_env("DP_INSTALL_DIR", std::string(U_DIR_MAX_PATH + 1, 'x'));  // refused: no directories
    vx::test::write_file(tmp.file("here.cfg"), "x\n");
    WorkingDir cwd(tmp.path());
    const char *found = nullptr;
    EXPECT_EQ(u_find_file("none.cfg", &found), ERR_CANT_OPEN_FILE);
    EXPECT_EQ(u_find_file("here.cfg", &found), 0);
}

}  // namespace
