// Binding the library by name: what a missing library, a missing entry point, a
// library that refuses its INI file and a missing or partial frame-grabber
// module each do; and the library's error table.
#include <gtest/gtest.h>

#include <functional>

#include "acq_fixture.hpp"
#include "core/errors.h"
#include "platform/system.hpp"

using vx::test::AcqFixture;
using vx::test::PrintCapture;

namespace {

// A suite of its own over the unchanged fixture.
class Binding : public AcqFixture {};

// One row of the failure table: arrange alters the fresh setup, result is what acq_mgropen
// returns, loaded and live_display are the two flags afterwards, and texts are pieces that must
// appear in the printed output.
struct BindingCase {
    const char *name;
    std::function<void(AcqFixture &)> arrange;
    int result;
    int loaded;
    int live_display;
    std::vector<const char *> texts;
};

}  // namespace

TEST_F(Binding, EachFailureBehavesAndSaysSo)
{
    // An empty directory, used both as a module directory with no library and as a system
    // directory with no INI file.
    vx::test::TempDir empty;
    const std::string empty_dir = empty.path().string();
    const BindingCase cases[] = {
        {"no library", [&](AcqFixture &) { vx::platform::set_env_value("DP_MODULE_DIR", empty_dir.c_str()); },
         ERR_ACQ_MISSING_DLL, 0, 0, {"Loading library DiZez.dll\n", "acq_mgropen: DiZez.dll missing\n"}},
        {"no GetNextInputModeName", [](AcqFixture &) { vx::platform::set_env_value("DP_MODULE_DIR", vx::test::tree_path(VEXA_ACQ_NO_NEXT_MODE_DIR).c_str()); },
         ERR_ACQ_INVALID_DLL, 0, 0,
         {"acq_mgropen: DiZez.dll invalid or corrupted\n", "has no entry point GetNextInputModeName\n"}},
        {"no INI file", [&](AcqFixture &) { vx::platform::set_env_value("SystemRoot", empty_dir.c_str()); },
         ERR_ACQ_INIT_DEV, 0, 0,
         {"INI file = DiZez.ini\nCannot access INI file ",
          "acq_mgropen: DiZez.dll initialization failed - verify that DiZez.ini is correct\n"}},
        {"no SystemRoot", [](AcqFixture &) { vx::platform::set_env_value("SystemRoot", nullptr); },
         ERR_ACQ_INIT_DEV, 0, 0,
         {"Cannot access SystemRoot environment variable\n", "verify that DiZez.ini is correct\n"}},
        {"no grabber module", [](AcqFixture &f) {
             std::string ini = vx::test::kIniTwoModes;
             // 20 is the length of the searched MODULE text, so exactly that value is rewritten to
             // name a module that does not exist.
             ini.replace(ini.find("MODULE=pulsaracq.dll"), 20, "MODULE=nosuchgrabber.dll");
             f.write_ini(ini);
         },
         0, 1, 0,
         {"qm_ld_init: unable to access frame grabber DLL", "Lumetrix control of live display settings is not enabled.\n"}},
        {"grabber without RunLDCommand", [](AcqFixture &) { vx::platform::set_env_value("DP_MODULE_DIR", vx::test::tree_path(VEXA_ACQ_GRABBER_PARTIAL_DIR).c_str()); },
         0, 1, 0, {"Lumetrix control of live display settings is not enabled.\n"}},
        {"everything there", [](AcqFixture &) {}, 0, 1, 1, {"Initializing DiZez.dll\n"}},
    };
    for (const BindingCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case calls SetUp again. The environment variables and files are set anew, undoing
        // whatever the previous case's arrange changed.
        SetUp();
        c.arrange(*this);
        // Capture starts after arrange, so only the open's output is searched.
        PrintCapture capture;
        EXPECT_EQ(acq_mgropen(DIZEZ_INI_NAME), c.result);
        EXPECT_EQ(acq_library_loaded(), c.loaded);
        EXPECT_EQ(acq_live_display_enabled(), c.live_display);
        for (const char *text : c.texts)
            EXPECT_NE(capture.text().find(text), std::string::npos) << text << "\nin:\n" << capture.text();
        // Shutting down after each case lets the next open start with no library loaded, which the
        // check after it confirms.
        acq_shutdown();
        EXPECT_EQ(acq_library_loaded(), 0);
    }
}

TEST_F(Binding, AMissingLibraryFailsInitialisationAndFreesTheGuard)
{
    vx::test::TempDir empty;
    vx::platform::set_env_value("DP_MODULE_DIR", empty.path().string().c_str());
    PrintCapture capture;
    // The printed cause is the missing library, while init() itself returns the initialisation
    // error code.
    EXPECT_EQ(init(), ERR_ACQ_INIT_DEV);
    EXPECT_NE(capture.text().find("acq_mgropen: DiZez.dll missing\n"), std::string::npos);
    EXPECT_EQ(info_.camera.initialized, 0);
    // The failed initialisation gave the guard back: the next one gets it.
    use_modules(VEXA_ACQ_STANDIN_DIR);
    start_camera();
    EXPECT_EQ(init(), 0) << capture.text();
}

TEST_F(Binding, TheGrabberFindsItsFilesInTheConfigurationDirectory)
{
    vx::platform::set_env_value("PULSARRES", nullptr);
    // After an open, all three grabber variables name the temporary directory that SetUp set as
    // DP_CONFIG_DIR.
    ASSERT_EQ(acq_mgropen(DIZEZ_INI_NAME), 0);
    for (const char *name : {"PULSARRES", "PULSARVCF", "PULSARDCF"})
        EXPECT_EQ(vx::platform::env_value(name), dir_.path().string()) << name;
    // Set already: left alone.
    acq_shutdown();
    // With two of them set beforehand, the second is checked to keep its own value through the
    // open.
    vx::platform::set_env_value("PULSARRES", "elsewhere");
    vx::platform::set_env_value("PULSARVCF", "elsewhere");
    ASSERT_EQ(acq_mgropen(DIZEZ_INI_NAME), 0);
    EXPECT_EQ(vx::platform::env_value("PULSARVCF"), std::string("elsewhere"));
}

// Each nonzero code prints its line after "Acq Error: ", and code 0 prints nothing and maps to 0.
// Two kinds of row print Unknown but map differently: 19 gives ERR_ACQ_CMD, while 27 and -1 give
// ERR_UNKNOWN.
TEST(AcqErrors, LibraryErrorsMapToCodesWithTheirLines)
{
    const struct {
        int32_t error;
        const char *line;
        int code;
    } cases[] = {
        {0, "", 0},
        {1, "Device Open\n", ERR_ACQ_DEVICE_OPEN},
        {2, "Control File\n", ERR_ACQ_CMD},
        {3, "Host Resource\n", ERR_ACQ_CMD},
        {4, "Input Device Open\n", ERR_ACQ_DEVICE_OPEN},
        {5, "Device Busy\n", ERR_ACQ_DEVICE_BUSY},
        {6, "Device Closed\n", ERR_ACQ_DEVICE_CLOSE},
        {7, "Device Not Ready\n", ERR_ACQ_CMD},
        {8, "Device Buffer\n", ERR_ACQ_CMD},
        {9, "Out Of Memory\n", ERR_ACQ_CMD},
        {10, "Invalid Device Mode Specified\n", ERR_ACQ_INVALID_MODE},
        {11, "Invalid Device Specified\n", ERR_ACQ_CMD},
        {12, "Invalid Parameter\n", ERR_ACQ_CMD},
        {13, "Missing Parameter\n", ERR_ACQ_CMD},
        {14, "System\n", ERR_ACQ_CMD},
        {15, "System Resource\n", ERR_ACQ_CMD},
        {16, "Timed Out Waiting for Frames\n", ERR_ACQ_TIMEOUT},
        {17, "Frame Buffer Overflow\n", ERR_LOST_FRAME},
        {18, "Data Corrupt\n", ERR_FRAME_DATA_CORRUPT},
        {19, "Unknown\n", ERR_ACQ_CMD},
        {20, "Device\n", ERR_ACQ_CMD},
        {21, "Missed Frame\n", ERR_LOST_FRAME},
        {22, "Device Initialize\n", ERR_ACQ_CMD},
        {23, "Configuration File Invalid\n", ERR_ACQ_CFGFILE_INVALID},
        {24, "Cannot Find File\n", ERR_CANT_OPEN_FILE},
        {25, "Field Drop\n", ERR_LOST_FRAME},
        {26, "Attempt to use unsupported functionality\n", ERR_ACQ_CMD},
        {27, "Unknown\n", ERR_UNKNOWN},
        {-1, "Unknown\n", ERR_UNKNOWN},
    };
    for (const auto &c : cases) {
        PrintCapture capture;
        EXPECT_EQ(acq_map_error(c.error), c.code) << c.error;
        // For code 0 the expected text is empty, so any output at all fails the check.
        EXPECT_EQ(capture.text(), c.error == 0 ? std::string() : std::string("Acq Error: ") + c.line) << c.error;
    }
}

TEST(AcqCameraTypes, NamesAndTheirRange)
{
    EXPECT_STREQ(acq_camera_type_name(0), "Unknown");
    EXPECT_STREQ(acq_camera_type_name(9), "SMD4M15");
    EXPECT_STREQ(acq_camera_type_name(29), "E2V7899");
    EXPECT_STREQ(acq_camera_type_name(32), "A504K");
    // 33 and -1 lie on either side of the names checked here and both give Unknown, as does 0.
    EXPECT_STREQ(acq_camera_type_name(33), "Unknown");
    EXPECT_STREQ(acq_camera_type_name(-1), "Unknown");
}
