// Binding the motion wrapper library: the builds of the stand-in that lack
// entry points, each loaded by name from a directory of its own. A binding that
// succeeds is kept for the life of the process, so each test that binds one
// build runs alone (every test runs in a process of its own).
#include <gtest/gtest.h>

#include <string>

#include "core/errors.h"
#include "wrapper_fixture.hpp"

namespace {

using vx::test::WrapperTest;

// Builds that cannot be bound: every missing piece is reported, nothing is left
// loaded, and the next attempt fails the same way.
TEST(WrapperBinding, IncompleteLibrariesAreRefusedWithTheirMessages)
{
    vx::test::TempDir empty;
    const std::string nothing = empty.path().string();
    struct Case {
        const char *dir;
        int code;
        std::string text;
    };
    const Case cases[] = {
        {nothing.c_str(), ERR_QMX_NO_DLL,
         "Error: 126 in loading Lumetrix 10 Motion library MotionWrapperInterface.dll.\n"},
        {VEXA_MWI_NO_MOVE_STOP_DIR, ERR_QMX_FUNCTION_MAP,
         "Error: 127 in loading Move_MWI from MotionWrapperInterface.dll.\n"
         "Error: 127 in loading Stop_MWI from MotionWrapperInterface.dll.\n"},
        {VEXA_MWI_ALL_POSITIONS_DIR, ERR_QMX_FUNCTION_MAP,
         "Error: missing GetPosition_MWI or (GetActualPosition_MWI and GetCommandedPosition_MWI) functions from "
         "MotionWrapperInterface.dll.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dir);
        vx::test::use_module_dirs({c.dir});
        for (int attempt = 0; attempt < 2; ++attempt) {
            vx::test::PrintCapture capture;
            EXPECT_EQ(mc_bind_qmx(), c.code);
            EXPECT_EQ(capture.text(), c.text);
        }
        vx::platform::Module held;
        EXPECT_FALSE(held.attach(MWI_MODULE)) << "the library stayed loaded";
    }
}

// The set-up reports a binding failure as its own.
TEST_F(WrapperTest, SetupFailsWithTheBindingCode)
{
    vx::test::use_module_dirs({VEXA_MWI_NO_MOVE_STOP_DIR});
    EXPECT_EQ(mc_setup(&si, 0), ERR_QMX_FUNCTION_MAP);
    EXPECT_EQ(mc(), nullptr);
    EXPECT_NE(capture.text().find("mc_setup failed: ERR_QMX_FUNCTION_MAP\n"), std::string::npos) << capture.text();
}

// The full library: nothing to report, the effective configuration file named.
TEST_F(WrapperTest, FullLibraryBindsSilently)
{
    open();
    const std::string text = capture.text();
    EXPECT_EQ(text.find("Warning"), std::string::npos) << text;
    EXPECT_EQ(text.find("Info"), std::string::npos) << text;
    EXPECT_NE(text.find("  Effective motion config file: " + config + "\n"), std::string::npos) << text;
    EXPECT_EQ(mc_get_type(mc()), MC_TYPE_WRAPPER);
}

// The basic build: positions from GetPosition_MWI; no pass-through, no closed
// loop group (twelve of thirteen), no lamp, no configuration file name. Each
// missing group degrades with its line, and its operations say so.
class WrapperBasic : public WrapperTest {
protected:
    void SetUp() override { SetUpWith(VEXA_MWI_BASIC_DIR); }
};

TEST_F(WrapperBasic, OptionalGroupsDegrade)
{
    open();
    const std::string lines = "Warning: Motion DLL does not support CAN event notification pass-through.\n"
                              "         Lumetrix may not behave as expected if CAN events are used.\n"
                              "Info: Motion DLL does not support axis with external closed loop or DMI position "
                              "instrument\n"
                              "Info: Motion DLL does not support setting the align/view indicator on the pendent\n"
                              "Info: Motion DLL does not support getting the effective motion configuration file\n";
    EXPECT_NE(capture.text().find(lines), std::string::npos) << capture.text();
    mc_free(&si);
    capture.clear();
    open();
    // Bound once: a second open reports nothing again.
    EXPECT_EQ(capture.text().find("Warning"), std::string::npos);
    EXPECT_NE(capture.text().find("  Effective motion config file: Unknown - Look in SystemInfo.config\n"),
              std::string::npos)
        << capture.text();

    capture.clear();
    EXPECT_EQ(mc_set_external_closed_loop_enabled_qmx(mc(), 2, 1), ERR_MC_NOT_SUPPORTED_IN_DLL_VERSION);
    EXPECT_EQ(capture.text(), "Support for motion axes with external closed loop requires v1.5.1.17780 or later "
                              "of the motion DLL\n");
    std::uint8_t out = 9;
    EXPECT_EQ(mc_get_supports_external_closed_loop_qmx(mc(), 2, &out), 0);
    EXPECT_EQ(out, 0);
    capture.clear();
    EXPECT_EQ(mc_set_align_view_indicator_qmx(mc(), 1), ERR_MC_NOT_SUPPORTED_IN_DLL_VERSION);
    EXPECT_EQ(capture.text(), "Support for setting the align/view indicator requires v1.5.1.17787 or later of "
                              "the motion DLL\n");

    // Positions still come from the library.
    stage.set_homed(0);
    ASSERT_EQ(mc_update_home_states_qmx(mc()), 0);
    ASSERT_EQ(mc_move_axis_abs(mc(), 0, 0, 2.5f, 1), 0) << capture.text();
    float x = 0;
    ASSERT_EQ(mc_get_x_pos(mc(), &x), 0);
    EXPECT_NEAR(x, 2.5f, 1e-3);
}

}  // namespace
