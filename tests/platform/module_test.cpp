#include <gtest/gtest.h>

#include <string>

#include "platform/module.hpp"
#include "platform/system.hpp"
#include "support/test_support.hpp"

namespace vp = vx::platform;

namespace {

constexpr const char *kProbe = "VexaLoaderProbe.dll";

std::string probe_dir(const char *which)
{
    return vx::test::tree_path(std::string(VEXA_MODULE_PROBES) + "/" + which);
}

// Points DP_MODULE_DIR at dir (nullptr: unset) for the life of the object.
class ModuleDir {
public:
    explicit ModuleDir(const std::string *dir)
    {
        vp::set_env_value(vp::kModuleDirVariable, dir != nullptr ? dir->c_str() : nullptr);
    }
    ~ModuleDir() { vp::set_env_value(vp::kModuleDirVariable, nullptr); }
};

int answer(const vp::Module &m)
{
    auto fn = m.function<int (*)()>("probe_answer");
    return fn != nullptr ? fn() : -1;
}

}  // namespace

// Which copy the search finds, and what its version says.
TEST(Module, SearchOrderAndVersions)
{
    vx::test::TempDir empty;
    const std::string a = probe_dir("a"), b = probe_dir("b"), none = empty.path().string();
    struct Case {
        const std::string *dir;  // DP_MODULE_DIR, nullptr: unset
        int answer;
        bool has_version;
        vp::ModuleVersion version;
    };
    const Case cases[] = {
        {&a, 'A', true, {3, 14, 15, 92}},       // the variable's directory first
        {&b, 'B', false, {}},                   // a module without a version
        {nullptr, 'P', true, {1, 2, 3, 4}},     // then the program's own directory
        {&none, 'P', true, {1, 2, 3, 4}},       // a directory without the module is passed over
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dir != nullptr ? *c.dir : "(unset)");
        ModuleDir env(c.dir);
        vp::Module m;
        ASSERT_TRUE(m.load(kProbe)) << m.error();
        EXPECT_TRUE(m.error().empty());
        EXPECT_EQ(answer(m), c.answer);
        EXPECT_EQ(m.symbol("no_such_entry_point"), nullptr);
        const auto v = m.version();
        ASSERT_EQ(v.has_value(), c.has_version);
        if (v) {
            EXPECT_EQ(v->major, c.version.major);
            EXPECT_EQ(v->minor, c.version.minor);
            EXPECT_EQ(v->build, c.version.build);
            EXPECT_EQ(v->revision, c.version.revision);
        }
    }
}

TEST(Module, CandidatesFollowThePlatformsFileNames)
{
    const std::string dir = probe_dir("a");
    ModuleDir env(&dir);
    const auto list = vp::module_candidates("Some.dll");
    ASSERT_EQ(list.size(), 3u);
#ifdef _WIN32
    EXPECT_EQ(list[0], dir + "\\Some.dll");
    EXPECT_EQ(list[2], "Some.dll");
#else
    EXPECT_EQ(list[0], dir + "/libSome.so");
    EXPECT_EQ(list[2], "libSome.so");
    // Only a ".dll" name is mapped; a shared object's own name stands.
    EXPECT_EQ(vp::module_candidates("libz.so.1").back(), "libz.so.1");
#endif
    // A name with a directory part is loaded from there only.
    EXPECT_EQ(vp::module_candidates((dir + "/Some.dll").c_str()).size(), 1u);
}

TEST(Module, PathLoadsThatFileUnloadAndMoveLeaveNothingBehind)
{
    ModuleDir env(nullptr);
    const std::string path = vp::module_candidates((probe_dir("b") + "/" + kProbe).c_str()).front();
    vp::Module m;
    ASSERT_TRUE(m.load(path.c_str())) << m.error();
    EXPECT_EQ(m.file(), path);
    EXPECT_EQ(answer(m), 'B');

    vp::Module moved(std::move(m));
    EXPECT_FALSE(m.loaded());
    EXPECT_EQ(answer(moved), 'B');
    moved.unload();
    EXPECT_FALSE(moved.loaded());
    EXPECT_EQ(moved.symbol("probe_answer"), nullptr);
    EXPECT_FALSE(moved.version().has_value());
}

TEST(Module, FailuresNameTheFile)
{
    ModuleDir env(nullptr);
    vp::Module m;
    EXPECT_FALSE(m.load("NoSuchVexaModule.dll"));
    EXPECT_FALSE(m.loaded());
    EXPECT_NE(m.error().find("NoSuchVexaModule"), std::string::npos) << m.error();
    EXPECT_FALSE(m.load(nullptr));
    EXPECT_FALSE(m.error().empty());
}

// A copy that is present but broken is reported as it is, not passed over for the
// good one beside the program.
TEST(Module, BrokenCopyInTheModuleDirectoryEndsTheSearch)
{
    vx::test::TempDir dir;
    const std::string broken = vp::module_candidates((dir.path().string() + "/" + kProbe).c_str()).front();
    vx::test::write_file(broken, "not a module\n");
    const std::string dir_text = dir.path().string();
    ModuleDir env(&dir_text);
    vp::Module m;
    EXPECT_FALSE(m.load(kProbe));
    // The reason starts with the broken file's path.
    EXPECT_EQ(m.error().rfind(dir_text, 0), 0u) << m.error();
    EXPECT_NE(m.error().find("VexaLoaderProbe"), std::string::npos) << m.error();
}

// DP_MODULE_DIR may name several directories, searched in order; empty entries
// are passed over.
TEST(Module, ModuleDirectoryListIsSearchedInOrder)
{
    vx::test::TempDir empty;
#ifdef _WIN32
    const char sep = ';';
#else
    const char sep = ':';
#endif
    const std::string list = empty.path().string() + sep + sep + probe_dir("b") + sep + probe_dir("a");
    ModuleDir env(&list);
    EXPECT_EQ(vp::module_candidates("Some.dll").size(), 5u);
    vp::Module m;
    ASSERT_TRUE(m.load(kProbe)) << m.error();
    EXPECT_EQ(answer(m), 'B');
}

// attach finds the copy the process already holds, wherever it came from, and
// holds it by a reference of its own.
TEST(Module, AttachTakesTheLoadedCopyOnly)
{
    vp::Module none;
    EXPECT_FALSE(none.attach(kProbe));
    EXPECT_FALSE(none.loaded());

    const std::string b = probe_dir("b");
    vp::Module loaded;
    {
        ModuleDir env(&b);
        ASSERT_TRUE(loaded.load(kProbe)) << loaded.error();
    }
    vp::Module attached;
    ASSERT_TRUE(attached.attach(kProbe)) << attached.error();
    EXPECT_EQ(answer(attached), 'B');
    loaded.unload();
    // Still there through the second reference.
    EXPECT_EQ(answer(attached), 'B');
    attached.unload();
    vp::Module again;
    EXPECT_FALSE(again.attach(kProbe));
}
