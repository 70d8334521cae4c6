// The PMAC controller family against the stand-in communication library and
// the virtual instrument's stage.
#include <gtest/gtest.h>

#include <cfloat>
#include <chrono>
#include <thread>
#include <string>

#include "core/errors.h"
#include "motion/pmac_vars.hpp"
#include "platform/events.hpp"
#include "platform/module.hpp"
#include "pmac_fixture.hpp"

namespace {

using vx::test::PmacTest;
namespace pmac = vx::motion::pmac;

// Covers two failures: a directory with no library, and a library lacking an entry point. Each
// must give its code and exact message, make later board opens fail with the same code, and leave
// the module unloaded.
TEST(PmacBinding, MissingLibraryOrEntryPointIsRefusedAndUnloaded)
{
    vx::test::TempDir empty;
    const std::string nothing = empty.path().string();
    struct Case {
        const char *dir;
        int code;
        const char *text;
    };
    const Case cases[] = {
        {nothing.c_str(), ERR_PMAC_NO_DLL, "Error: 126 in loading PMAC library PComm32.dll."},
        {VEXA_PMAC_NO_CONFIGURE_DIR, ERR_PMAC_FUNCTION_MAP,
         "Error: 127 in loading PMAC library functions from PComm32.dll."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dir);
        vx::test::use_module_dirs({c.dir});
        vx::test::PrintCapture capture;
        EXPECT_EQ(mc_bind_pmac(), c.code);
        EXPECT_EQ(capture.text(), c.text);
        EXPECT_EQ(mc_pmac_open_board(0), c.code);
        EXPECT_EQ(mc_pmac_open_boards(), 0);
        vx::platform::Module held;
        // If attach fails, no library of that name is loadable from the current module
        // directories, which shows the failed bind did not leave a copy behind.
        EXPECT_FALSE(held.attach(PMAC_MODULE)) << "the library stayed loaded";
    }
}

// The lookup turns a variable family, id, motor and firmware revision into a board variable letter
// and number. As the cases show, interrupt id 8 maps to different M numbers for 2.3, 2.4 and 3.0.
TEST(PmacVars, MapsFollowTheFirmwareRevision)
{
    struct Case {
        pmac::Family family;
        int id, motor, major, minor;
        int rc;
        char letter;
        unsigned number;
    };
    const Case cases[] = {
        {pmac::Family::General, 0, 0, 1, 0, 0, 'P', 938},
        {pmac::Family::General, 7, 0, 1, 0, 0, 'Q', 107},
        {pmac::Family::General, 48, 0, 1, 0, 0, 'I', 64},
        {pmac::Family::General, 63, 0, 1, 0, 0, 'M', 987},
        {pmac::Family::General, 64, 0, 1, 0, ERR_MC_VAR_NOT_DEFINED, 0, 0},
        {pmac::Family::Interrupt, 8, 0, 1, 9, ERR_MC_WRONG_VERSION, 0, 0},
        {pmac::Family::Interrupt, 8, 0, 2, 3, 0, 'M', 113},
        {pmac::Family::Interrupt, 8, 0, 2, 4, 0, 'M', 513},
        {pmac::Family::Interrupt, 8, 0, 3, 0, 0, 'M', 813},
        {pmac::Family::Interrupt, 9, 0, 1, 9, ERR_MC_WRONG_VERSION, 0, 0},
        {pmac::Family::Interrupt, 9, 0, 2, 0, 0, 'M', 1002},
        {pmac::Family::Motor, 67, 2, 2, 0, 0, 'P', 1267},
        {pmac::Family::Motor, 67, 0, 2, 0, ERR_MC_VAR_NOT_DEFINED, 0, 0},
        {pmac::Family::Motor, 1, 1, 2, 0, ERR_MC_VAR_NOT_DEFINED, 0, 0},
        {pmac::Family::Config, 15, 0, 1, 9, ERR_MC_WRONG_VERSION, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        pmac::Var v;
        // When rc is nonzero, only the code is checked; the Var contents are not examined.
        ASSERT_EQ(pmac::lookup(c.family, c.id, c.motor, c.major, c.minor, v), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(v.letter, c.letter);
            EXPECT_EQ(v.number, c.number);
        }
    }
}

// Board opens are counted per board, with at most three boards. A repeat open only raises the
// count, and a real session ends only when the count reaches zero.
TEST_F(PmacTest, BoardTableCountsOpensAndRefusesAFourthBoard)
{
    EXPECT_EQ(mc_pmac_close_board(0), ERR_PMAC_DEVICE_NOT_OPENED);
    for (int board : {0, 1, 2})
        ASSERT_EQ(mc_pmac_open_board(board), 0);
    EXPECT_EQ(mc_pmac_open_board(3), ERR_PMAC_TOO_MANY_PMAC_BOARDS);
    ASSERT_EQ(mc_pmac_open_board(0), 0);  // counted, not reopened
    // Three sessions for four successful opens, because board 0 was opened twice.
    EXPECT_EQ(stage.sessions(), 3);
    EXPECT_EQ(mc_pmac_close_board(0), 0);
    EXPECT_EQ(stage.sessions(), 3);
    // Closing a board while others stay open is success.
    EXPECT_EQ(mc_pmac_close_board(0), 0);
    EXPECT_EQ(stage.sessions(), 2);
    EXPECT_EQ(mc_pmac_open_boards(), 2);
    EXPECT_EQ(mc_pmac_close_board(1), 0);
    // The stage holds the module too: without it, the last close leaves no
    // reference behind.
    stage.detach();
    EXPECT_EQ(mc_pmac_close_board(2), 0);
    EXPECT_EQ(mc_pmac_open_boards(), 0);
    vx::platform::Module held;
    EXPECT_FALSE(held.attach(PMAC_MODULE)) << "the library stayed loaded after the last board";
}

TEST_F(PmacTest, DeviceSpecificationNamesTheBoard)
{
    // "pmac2" selects board 2, which the comm value shows once the key is XORed off. "PMACx" is
    // refused, and no board stays open after either case.
    std::snprintf(si.motion.deviceSpec, sizeof si.motion.deviceSpec, "%s", "pmac2");
    open();
    EXPECT_EQ(mc()->mc_type, MC_TYPE_PMAC);
    EXPECT_EQ(mc()->comm ^ MC_PMAC_COMM_KEY, 2);
    // The firmware revision 2.4 comes from the stage identity set in the fixture.
    EXPECT_EQ(mc()->fw_major, 2);
    EXPECT_EQ(mc()->fw_minor, 4);
    EXPECT_EQ(mc()->poll_interval_ms, 60);
    EXPECT_NE(mc()->interrupt_event, nullptr);
    int32_t standalone = -1;
    ASSERT_EQ(mc_pmac_get_general_var_long(mc(), 2, &standalone), 0);
    EXPECT_EQ(standalone, 0);
    mc_free(&si);
    EXPECT_EQ(mc_pmac_open_boards(), 0);

    std::snprintf(si.motion.deviceSpec, sizeof si.motion.deviceSpec, "%s", "PMACx");
    EXPECT_NE(mc_setup(&si, 0), 0);
    EXPECT_EQ(mc_pmac_open_boards(), 0);
}

TEST_F(PmacTest, AccessorsCheckTheRecordTheIdAndTheType)
{
    open();
    int32_t v = 0;
    double d = 0;
    // Motor variable 67 is a double, so the long accessor refuses it with a type error.
    EXPECT_EQ(mc_pmac_get_motor_var_long(mc(), 0, 67, &v), ERR_PMAC_WRONG_VAR_TYPE);
    EXPECT_NE(capture.text().find("mc_pmac_get_motor_var_long() failed - ERR_PMAC_WRONG_VAR_TYPE\n"),
              std::string::npos)
        << capture.text();
    // Index 3 is outside the three configured motors, and general id 99 is not in the map.
    EXPECT_EQ(mc_pmac_get_motor_var_double(mc(), 3, 67, &d), ERR_MC_VAR_NOT_DEFINED);  // no motor
    EXPECT_EQ(mc_pmac_get_general_var_long(mc(), 99, &v), ERR_MC_VAR_NOT_DEFINED);
    // Writing general variable 25 as 1 is read back through mc_get_delay_motion_pmac, so that
    // variable holds the delay flag.
    ASSERT_EQ(mc_pmac_put_general_var_long(mc(), 25, 1), 0);
    ASSERT_EQ(mc_get_delay_motion_pmac(mc(), reinterpret_cast<int *>(&v)), 0);
    EXPECT_EQ(v, 1);
    mc_info closed{};
    closed.comm = -1;
    closed.mc_type = MC_TYPE_PMAC;
    // The checks shown: comm -1 gives ERR_MC_NOT_AVAIL, and a valid comm on a serial-type record
    // gives ERR_MC_WRONG_MC.
    EXPECT_EQ(mc_pmac_get_general_var_long(&closed, 1, &v), ERR_MC_NOT_AVAIL);
    closed.comm = mc()->comm;
    closed.mc_type = MC_TYPE_SERIAL;
    EXPECT_EQ(mc_pmac_get_general_var_long(&closed, 1, &v), ERR_MC_WRONG_MC);
}

TEST_F(PmacTest, MovesHeldMotionStopsAndPositionsFollowTheStage)
{
    open_homed();
    ASSERT_EQ(mc_move_xy_abs(mc(), 3.0f, -2.0f, 1), 0) << capture.text();
    EXPECT_NEAR(stage.stage(0), 3.0, 1e-3);
    EXPECT_NEAR(stage.stage(1), -2.0, 1e-3);
    float pos[8] = {};
    ASSERT_EQ(mc_get_pos(mc(), MC_ALL_AXES, pos), 0);
    EXPECT_NEAR(pos[0], 3.0f, 1e-3);
    EXPECT_NEAR(pos[1], -2.0f, 1e-3);

    // Held motion starts only when the hold is released.
    ASSERT_EQ(mc_delay_motion_pmac(mc(), 1), 0);
    ASSERT_EQ(mc_disable_joystick_pmac(mc(), MC_ALL_AXES), 0);
    ASSERT_EQ(mc_set_mode_pmac(mc(), 0, MC_MODE_ABSOLUTE), 0);
    ASSERT_EQ(mc_move_pmac(mc(), 0, 5.0f), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_NEAR(stage.stage(0), 3.0, 1e-3);
    ASSERT_EQ(mc_delay_motion_pmac(mc(), 0), 0);
    ASSERT_TRUE(stage.wait_idle(2000));
    // The idle wait is repeated after a pause, so a move that starts after the first wait has
    // returned is also finished before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(stage.wait_idle(2000));
    EXPECT_NEAR(stage.stage(0), 5.0, 1e-3);

    // A long, slow move stopped on its way ends short of its target.
    ASSERT_EQ(mc_set_velocity_pmac(mc(), 0, 200), 0);
    ASSERT_EQ(mc_move_axis_abs(mc(), 0, 0, 39.0f, 0), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(mc_stop_pmac(mc(), MC_ALL_AXES), 0) << capture.text();
    ASSERT_TRUE(stage.wait_idle(2000));
    EXPECT_LT(stage.stage(0), 38.0);
    EXPECT_EQ(mc()->axis[0].pos, MC_POS_UNKNOWN);
    int32_t counts = 0;
    ASSERT_EQ(mc_get_ipos_pmac(mc(), 0, &counts), 0);
    // The fixture config gives 1000 counts per unit (STEPS_PER_REV 1000, PITCH_GEARRATIO 1), so
    // counts track stage×1000 within one count.
    EXPECT_NEAR(counts, stage.stage(0) * 1000.0, 1.0);
    EXPECT_EQ(mc_stop_pmac(mc(), 9), ERR_MC_INVALID_AXIS);
    uint16_t status[8] = {};
    ASSERT_EQ(mc_get_status_pmac(mc(), MC_ALL_AXES, status), 0);
    EXPECT_EQ(status[0], MC_STATUS_NOT_MOVING);
    // Axis 3 is not configured and reports MC_STATUS_UNAVAILABLE.
    EXPECT_EQ(status[3], MC_STATUS_UNAVAILABLE);
}

TEST_F(PmacTest, TheEndOfAMoveRaisesTheInterrupt)
{
    open_homed();
    auto event = static_cast<vx::platform::EventHandle>(mc()->interrupt_event);
    ASSERT_NE(event, nullptr);
    // Reset first, so the wait sees only the end of this move and not an earlier signal.
    vx::platform::reset_event(event);
    ASSERT_EQ(mc_move_axis_abs(mc(), 0, 0, 1.0f, 0), 0);
    EXPECT_EQ(vx::platform::wait_event(event, 5000), 0);
}

TEST_F(PmacTest, HandshakeWaitsPollAtLeastOnceAndTimeOut)
{
    open();
    // The programs answer: the toggle changes and the action ends.
    ASSERT_EQ(mc_pmac_run_action(mc(), 6, 0, 1, 1000), 0) << capture.text();
    int32_t last = 0;
    ASSERT_EQ(mc_pmac_get_action_var_long(mc(), 2, &last), 0);
    EXPECT_EQ(last, 6);
    // A time-out shorter than one period still looks once.
    ASSERT_EQ(mc_pmac_run_action(mc(), 7, 1, 0, 0), 0) << capture.text();

    // Programs that take no actions: the toggle reads 0, nothing is written.
    stage.set_programs(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    capture.clear();
    EXPECT_EQ(mc_pmac_run_action(mc(), 9, 0, 0, 1000), ERR_MC_RECV_TIMEOUT);
    int32_t number = 0;
    ASSERT_EQ(mc_pmac_get_action_var_long(mc(), 3, &number), 0);
    EXPECT_EQ(number, 7);
    EXPECT_NE(capture.text().find("mc_pmac_run_action(9) failed - Toggle Flag 0, 0\n"), std::string::npos)
        << capture.text();
}

TEST_F(PmacTest, KillSwitchAndResetBytesSetTheControllerState)
{
    open_homed();
    stage.kill_switch(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int32_t v = 0;
    // Any exchange with the board picks up the kill switch and sets MC_STATE_ESTOP. After that,
    // moves are refused.
    ASSERT_EQ(mc_pmac_get_general_var_long(mc(), 1, &v), 0);
    EXPECT_EQ(mc()->mc_state, MC_STATE_ESTOP);
    EXPECT_EQ(mc_move_pmac(mc(), 0, 1.0f), ERR_MC_KILL_SWITCH);
    // Firmware before 1.8 has no kill-switch state: the check lets operations
    // through to the board.
    mc()->fw_major = 1;
    mc()->fw_minor = 7;
    EXPECT_EQ(mc_check_state(mc()), 0);
    mc()->fw_minor = 8;
    EXPECT_EQ(mc_check_state(mc()), ERR_MC_KILL_SWITCH);
    mc()->fw_major = 2;
    mc()->fw_minor = 4;
    stage.kill_switch(false);
    mc()->mc_state = MC_STATE_NORMAL;

    // A board that prints without end: every access still returns.
    for (int i = 0; i < 200; ++i)
        stage.controller_reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(mc_pmac_get_general_var_long(mc(), 1, &v), 0);
    EXPECT_EQ(mc()->mc_state, MC_STATE_RESET);
}

TEST_F(PmacTest, HomingFindsTheSwitchAndJoysticksAreVerified)
{
    open();
    EXPECT_EQ(mc()->axis[0].home, 0);
    // Homing from the unhomed setup sets the home flag and puts X at 0.
    ASSERT_EQ(mc_find_home_pmac(mc(), 0), 0) << capture.text();
    EXPECT_EQ(mc()->axis[0].home, 1);
    EXPECT_NEAR(stage.stage(0), 0.0, 1e-3);

    ASSERT_EQ(mc_enable_joystick_pmac(mc(), 1), 0) << capture.text();
    EXPECT_EQ(mc()->axis[1].joy_on, 1);
    // A move on an axis with its joystick on is refused with ERR_MC_MISC.
    EXPECT_EQ(mc_move_pmac(mc(), 1, 1.0f), ERR_MC_MISC);
    ASSERT_EQ(mc_disable_joystick_pmac(mc(), MC_ALL_AXES), 0);
    EXPECT_EQ(mc()->joystick_state, 0);
    // Z ignores the enable, so enabling all fails with ERR_MC_JOYSTICK_ENABLE and names axis Z in
    // the message.
    stage.ignore_joystick(2, true);
    capture.clear();
    EXPECT_EQ(mc_enable_joystick_pmac(mc(), MC_ALL_AXES), ERR_MC_JOYSTICK_ENABLE);
    EXPECT_NE(capture.text().find("Axis Z failed to enable joystick\n"), std::string::npos) << capture.text();
}

}  // namespace
