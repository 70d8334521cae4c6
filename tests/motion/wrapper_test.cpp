// The wrapper-library controller family against the stand-in library and the
// virtual instrument's stage.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <string>

#include "core/errors.h"
#include "core/hooks.h"
#include "core/memory.h"
#include "motion/backend_wrapper.hpp"
#include "wrapper_fixture.hpp"

namespace {

using vx::test::WrapperTest;

std::atomic<int> g_idle_calls{0};
void count_idle()
{
    ++g_idle_calls;
}

std::atomic<int> g_abort_after{-1};
int abort_when_due(void *)
{
    return g_abort_after.fetch_sub(1) == 0 ? 1 : 0;
}

class HooksReset {
public:
    ~HooksReset()
    {
        u_set_idle_hook(nullptr);
        u_set_abort_check_hook(nullptr);
    }
};

TEST_F(WrapperTest, AxisModelComesFromTheLibrary)
{
    open();
    const mc_info *m = mc();
    struct Expect {
        int axis;
        char label;
        int active;
        int node;
        int rate;
        int accel;
    };
    // rate = V x 16 x 32768 / 8000000, accel = 9.77e8 / (A x 16), rounded.
    const Expect table[] = {
        {0, 'X', 1, 11, 6554, 31}, {2, 'Z', 1, 13, 3277, 31}, {3, 'T', 1, 0, 1311, 153},
        {4, '5', 0, 0, 0, 0},      {6, '7', 0, 0, 0, 0},      {7, '8', 0, 0, 0, 0},
    };
    for (const Expect &e : table) {
        SCOPED_TRACE(e.axis);
        const mc_axis &a = m->axis[e.axis];
        EXPECT_EQ(a.label, e.label);
        EXPECT_EQ(a.active, e.active);
        EXPECT_EQ(a.node_id, e.node);
        EXPECT_EQ(a.rate, e.rate);
        EXPECT_EQ(a.accel, e.accel);
    }
    EXPECT_EQ(m->axis[0].pitch, 1000.0f);
    EXPECT_EQ(m->axis[0].min, -40.0f);
    EXPECT_EQ(m->axis[0].steps, 1);
    EXPECT_EQ(m->axis[0].rate_mult, 16);
    EXPECT_EQ(m->z_axis, 2);
    EXPECT_EQ(m->t_axis, 3);
    EXPECT_EQ(m->poll_interval_ms, 5);

    // Axes without a node and beyond the family's six answer fixed values (the
    // others are under the joystick after the open).
    std::uint16_t status[8] = {};
    std::uint16_t error[8] = {};
    ASSERT_EQ(mc_get_status_qmx(mc(), MC_ALL_AXES, status), 0);
    ASSERT_EQ(mc_get_error_qmx(mc(), MC_ALL_AXES, error), 0);
    const std::uint16_t want_status[8] = {6, 6, 6, 4, 4, 4, 4, 4};
    const std::uint16_t want_error[8] = {0, 0, 0, 267, 267, 267, 255, 255};
    for (int a = 0; a < 8; ++a) {
        EXPECT_EQ(status[a], want_status[a]) << a;
        EXPECT_EQ(error[a], want_error[a]) << a;
    }
    ASSERT_EQ(mc_get_status_qmx(mc(), 4, status), 0);
    EXPECT_EQ(status[0], MC_STATUS_INACTIVE);
}

TEST_F(WrapperTest, VelocityAndAccelerationReachTheLibraryEncoded)
{
    open();
    auto velocity = entry<MWI_AxisDoubleFn>("GetVelocity_MWI");
    auto acceleration = entry<MWI_AxisDoubleFn>("GetAcceleration_MWI");
    ASSERT_NE(velocity, nullptr);
    struct Case {
        bool accel;
        std::uint16_t axis;
        std::uint16_t value;
        int code;
        double sent;  // what the library got for axis 1 (0: unchanged)
    };
    const Case cases[] = {
        {false, 1, 0x4000, ERR_PARAM_OUT_OF_RANGE, 0},
        {false, 1, 0, ERR_PARAM_OUT_OF_RANGE, 0},
        {false, 1, 0x3FFF, 0, 0x3FFF * 8000000.0 / 524288.0},
        {false, 7, 100, ERR_MC_INVALID_AXIS, 0},
        {false, 4, 100, ERR_MC_AXIS_INACTIVE, 0},
        {false, 8, 100, 0, 100 * 8000000.0 / 524288.0},
        {true, 1, 0x8000, ERR_PARAM_OUT_OF_RANGE, 0},
        {true, 1, 0, ERR_PARAM_OUT_OF_RANGE, 0},
        {true, 1, 100, 0, 9.77e8 / 1600.0},
        {true, 6, 50, 0, 9.77e8 / 800.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.accel << " axis " << c.axis << " value " << c.value);
        const int rc = c.accel ? mc_set_accel_qmx(mc(), c.axis, c.value) : mc_set_velocity_qmx(mc(), c.axis, c.value);
        EXPECT_EQ(rc, c.code);
        if (c.sent != 0) {
            double got = 0;
            ASSERT_EQ((c.accel ? acceleration : velocity)(mc()->comm, 1, &got), 0);
            EXPECT_DOUBLE_EQ(got, c.sent);
            EXPECT_EQ(c.accel ? std::uint16_t(mc()->axis[1].accel) : mc()->axis[1].rate, c.value);
        }
    }
}

TEST_F(WrapperTest, ResultCodesMapToTheCatalogue)
{
    open_homed();
    const struct {
        std::int32_t wrapper;
        int code;
    } table[] = {
        {12, ERR_MC_AXIS_BUSY},        {17, ERR_MC_NO_HOME},        {18, ERR_MC_AXIS_AT_LIMIT},
        {19, ERR_MC_AXIS_AT_LIMIT},    {21, ERR_MC_KILL_SWITCH},    {22, ERR_MC_JOYSTICK_ENABLE},
        {256, ERR_MC_COMM},            {275, ERR_MC_COMM},          {267, ERR_MC_AXIS_INACTIVE},
        {268, ERR_MC_CONFIG},          {269, ERR_MC_CONFIG},        {270, ERR_MC_CONFIG},
        {271, ERR_MC_NEEDS_RESET},     {274, ERR_MC_NEEDS_RESET},   {276, ERR_CAN_NODE_NOT_AVAIL},
        {277, ERR_MC_CONFIRM_INIT},    {278, ERR_MC_CONFIG_MISSING}, {279, ERR_MC_CONFIG_CORRUPT},
        {1, ERR_MC_MISC},              {272, ERR_MC_MISC},          {-5, ERR_MC_MISC},
    };
    ASSERT_EQ(mc_disable_joystick_qmx(mc(), MC_ALL_AXES), 0);
    for (const auto &row : table) {
        SCOPED_TRACE(row.wrapper);
        stage.script("Move_MWI", row.wrapper);
        capture.clear();
        EXPECT_EQ(mc_move_qmx(mc(), 0, 1.0f), row.code);
        EXPECT_EQ(capture.text(), std::string("mc_move_qmx failed: ") + err_name(row.code) +
                                      "; Move_MWI failed as scripted\n");
        EXPECT_EQ(mc()->axis[0].pos, MC_POS_UNKNOWN);
    }
    EXPECT_EQ(mc_qmx_result(0), 0);
}

TEST_F(WrapperTest, MovesStopsAndPositionsFollowTheStage)
{
    open_homed();
    ASSERT_EQ(mc_move_xy_abs(mc(), 3.0f, -2.0f, 1), 0) << capture.text();
    EXPECT_NEAR(stage.stage(0), 3.0, 1e-3);
    EXPECT_NEAR(stage.stage(1), -2.0, 1e-3);
    float pos[8] = {};
    ASSERT_EQ(mc_get_pos(mc(), MC_ALL_AXES, pos), 0);
    EXPECT_NEAR(pos[0], 3.0f, 1e-3);
    EXPECT_NEAR(pos[1], -2.0f, 1e-3);
    EXPECT_EQ(pos[3], FLT_MAX);  // the T axis has no node

    // A move out of the travel is refused before anything moves.
    EXPECT_EQ(mc_move_axis_abs(mc(), 0, 0, 45.0f, 1), ERR_MC_RANGE);

    // A long, slow move stopped on its way ends short of its target.
    ASSERT_EQ(mc_set_velocity_qmx(mc(), 0, 200), 0);
    ASSERT_EQ(mc_move_axis_abs(mc(), 0, 0, 39.0f, 0), 0);
    ASSERT_EQ(mc_stop_qmx(mc(), MC_ALL_AXES), 0);
    ASSERT_TRUE(stage.wait_idle(2000));
    EXPECT_LT(stage.stage(0), 38.0);
    EXPECT_EQ(mc()->axis[0].pos, MC_POS_UNKNOWN);
    ASSERT_EQ(mc_get_pos(mc(), 0, pos), 0);
    EXPECT_NEAR(pos[0], stage.stage(0), 1e-3);
    EXPECT_EQ(mc_stop_qmx(mc(), 7), ERR_MC_INVALID_AXIS);

    int32_t counts[8] = {};
    EXPECT_EQ(mc_get_ipos_qmx(mc(), 7, counts), ERR_MC_INVALID_AXIS);
    EXPECT_EQ(mc_get_ipos_qmx(mc(), 6, counts), ERR_MC_AXIS_INACTIVE);
    EXPECT_EQ(counts[0], MC_POS_UNKNOWN);
}

TEST_F(WrapperTest, JoystickSwitchesAreVerified)
{
    open_homed();
    ASSERT_EQ(mc_disable_joystick_qmx(mc(), MC_ALL_AXES), 0);
    EXPECT_EQ(mc()->joystick_state, 0);
    ASSERT_EQ(mc_enable_joystick_qmx(mc(), 1), 0);
    EXPECT_EQ(mc()->joystick_state, 0x02);
    EXPECT_EQ(stage.axis(1).joystick, 1);
    EXPECT_EQ(mc()->axis[1].pos, MC_POS_UNKNOWN);

    // An axis that does not follow the switch is named, and the first failure
    // is the result after every axis was checked.
    stage.ignore_joystick(0, true);
    capture.clear();
    EXPECT_EQ(mc_enable_joystick_qmx(mc(), MC_ALL_AXES), ERR_MC_JOYSTICK_ENABLE);
    EXPECT_EQ(capture.text(), "Axis X failed to enable joystick\n");
    EXPECT_EQ(mc()->axis[0].joy_on, 0);

    stage.script("GetIsJoystickEnabled_MWI", 256);
    capture.clear();
    EXPECT_EQ(mc_disable_joystick_qmx(mc(), 1), ERR_MC_COMM);
    EXPECT_EQ(capture.text(), "mc_disable_joy() failed getting joystick state for Y - ERR_MC_COMM\n"
                              "mc_disable_joy() error string: GetIsJoystickEnabled_MWI failed as scripted\n");

    EXPECT_EQ(mc_queue_joystick_qmx(mc(), 6, 0), ERR_MC_INVALID_AXIS);
    EXPECT_EQ(mc_queue_joystick_qmx(mc(), 2, 2), 0);
    EXPECT_EQ(mc_enable_joystick_qmx(mc(), 7), ERR_MC_INVALID_AXIS);
}

// A special-home axis homed again keeps its user zero on the same ground:
// the zero becomes U - M, M the machine position it had.
TEST_F(WrapperTest, HomingRebasesTheUserZero)
{
    std::string text = vx::test::kWrapperConfig;
    text.replace(text.find("axis 2 Z node=12 pitch=1000 home=1"), 34, "axis 2 Z node=12 pitch=1000 home=5");
    write_config(text);
    // The set-up homes the special-home axis it finds unhomed.
    open();
    EXPECT_EQ(mc()->axis[2].home, 1);
    EXPECT_EQ(stage.axis(2).homed, 1);
    for (int a = 0; a < 2; ++a)
        stage.set_homed(a);
    ASSERT_EQ(mc_update_home_states_qmx(mc()), 0);
    ASSERT_EQ(mc_move_z_abs(mc(), 2.0f, 1), 0) << capture.text();
    ASSERT_EQ(mc_set_user_zero(mc(), 2, 0.5f), 0);
    float z = 0;
    ASSERT_EQ(mc_get_z_pos(mc(), &z), 0);
    EXPECT_NEAR(z, 1.5f, 1e-3);
    ASSERT_EQ(mc_find_home_qmx(mc(), 2), 0) << capture.text();
    EXPECT_NEAR(mc()->axis[2].user_zero, 0.5f - 2.0f, 1e-3);
    EXPECT_EQ(mc()->axis[2].user_zero_set, 1);
    EXPECT_NEAR(stage.stage(2), 0.0, 1e-3);
    // Joysticks are on again after the homing.
    EXPECT_EQ(mc()->joystick_state, MC_JOYSTICK_ALL);
}

TEST_F(WrapperTest, HomingEndsOnAbortStuckAxesAndLimits)
{
    HooksReset reset;
    open_homed();
    ASSERT_EQ(mc_disable_joystick_qmx(mc(), MC_ALL_AXES), 0);
    ASSERT_EQ(mc_move_axis_abs(mc(), 0, 0, 30.0f, 1), 0);

    // The abort-check hook stops the search and every axis.
    u_set_abort_check_hook(&abort_when_due);
    g_abort_after = 0;
    capture.clear();
    EXPECT_EQ(mc_find_home_qmx(mc(), 0), ERR_DUNEPORT_ABORTED);
    EXPECT_NE(capture.text().find("mc_home_multiple_axes_qmx failed: ERR_DUNEPORT_ABORTED; "), std::string::npos)
        << capture.text();
    ASSERT_TRUE(stage.wait_idle(2000));
    EXPECT_GT(stage.stage(0), 1.0);
    EXPECT_EQ(mc()->axis[0].home, 0);
    u_set_abort_check_hook(nullptr);

    // An axis that never stops is given up after the round limit.
    stage.stick_axis(1, true);
    capture.clear();
    EXPECT_EQ(mc_find_home_qmx(mc(), 1), ERR_MC_CANT_FIND_HOME);
    EXPECT_NE(capture.text().find("mc_home_multiple_axes_qmx failed: ERR_MC_CANT_FIND_HOME; "), std::string::npos);
    stage.stick_axis(1, false);

    // A home switch beyond a limit switch: the axis stops at the limit unhomed.
    vx::sim::StageAxisConfig beyond;
    beyond.present = true;
    beyond.counts_per_unit = 1000.0;
    beyond.limit_min = -5.0;
    beyond.limit_max = 5.0;
    beyond.home = 8.0;
    stage.set_axis(2, beyond);
    capture.clear();
    EXPECT_EQ(mc_find_home_qmx(mc(), 2), ERR_MC_CANT_FIND_HOME);
    EXPECT_NE(capture.text().find("mc_home_multiple_axes_qmx() failed to home axis Z\n"), std::string::npos)
        << capture.text();
    EXPECT_NEAR(stage.stage(2), 5.0, 1e-3);
    EXPECT_EQ(stage.axis(2).error, 18);

    // An axis without a node cannot be homed.
    EXPECT_EQ(mc_find_home_qmx(mc(), 3), ERR_MC_AXIS_INACTIVE);
}

TEST_F(WrapperTest, EventsSetTheControllerStateAndWakeTheDeviceWorker)
{
    open_homed();
    DevInfo found{};
    EXPECT_EQ(dev_data_read(DEV_TYPE_MOTION, &found, 0), DEV_NONE_FOUND);

    stage.kill_switch(true);
    ASSERT_EQ(dev_data_read(DEV_TYPE_MOTION, &found, 1), DEV_TYPE_MOTION);
    EXPECT_EQ(found.object, mc());
    std::int32_t kind = -1;
    std::int32_t value = -1;
    EXPECT_EQ(mc_get_event(mc(), &kind, &value), 0);
    EXPECT_EQ(kind, MC_EVENT_ESTOP);
    EXPECT_EQ(mc()->mc_state, MC_STATE_ESTOP);
    EXPECT_EQ(mc_move_qmx(mc(), 0, 1.0f), ERR_MC_KILL_SWITCH);

    // The state check reports the kill switch, and the next event is still
    // fetched.
    stage.kill_switch(false);
    stage.controller_reset();
    ASSERT_EQ(dev_data_read(DEV_TYPE_MOTION, &found, 1), DEV_TYPE_MOTION);
    EXPECT_EQ(mc_get_event(mc(), &kind, &value), ERR_MC_KILL_SWITCH);
    EXPECT_EQ(kind, MC_EVENT_RESET);
    EXPECT_EQ(mc()->mc_state, MC_STATE_RESET);
    mc()->mc_state = MC_STATE_NORMAL;

    // Pendant keys are not passed on; position reports fill pos_rep once the
    // first seconds are over.
    stage.press_key(4);
    ASSERT_EQ(dev_data_read(DEV_TYPE_MOTION, &found, 1), DEV_TYPE_MOTION);
    EXPECT_EQ(mc_get_event(mc(), &kind, &value), 0);
    EXPECT_EQ(kind, MC_EVENT_NONE);
    ASSERT_EQ(mc_move_axis_abs(mc(), 0, 0, 1.25f, 1), 0);
    ASSERT_EQ(mc_enable_pos_report_qmx(mc()), 0);
    mc()->pos_report_start -= 3.0 * vx::test::kWrapperScale;
    mc_process_events(mc());
    for (int i = 0; i < 100 && mc()->axis[0].pos_rep == FLT_MAX; ++i) {
        ASSERT_EQ(dev_data_read(DEV_TYPE_MOTION, &found, 1), DEV_TYPE_MOTION);
        ASSERT_EQ(mc_get_event(mc(), &kind, &value), 0);
    }
    EXPECT_EQ(kind, MC_EVENT_POS_REPORT);
    EXPECT_NEAR(mc()->axis[0].pos_rep, 1.25f, 1e-3);
    EXPECT_EQ(mc()->axis[3].pos_rep, FLT_MAX);
    EXPECT_EQ(mc()->axis[6].pos_rep, FLT_MAX);
}

TEST_F(WrapperTest, OpenFailuresKeepTheirMeaningAndGiveTheCanEventsBack)
{
    si.instrBdType = INSTR_BD_CAN;  // no bus library here: taking the events back fails
    const std::string missing = dir.file("none.cfg");
    const std::string corrupt = dir.file("corrupt.cfg");
    vx::test::write_file(corrupt, "axis 0 X bogus=1\n");
    struct Case {
        const std::string *file;
        const char *script;  // a scripted OpenComm_MWI result, or the kill switch
        std::int32_t scripted;
        bool kill;
        int code;
        const char *error_text;
    };
    const Case cases[] = {
        {&missing, nullptr, 0, false, ERR_MC_CONFIG_MISSING, "cannot read the motion configuration file"},
        {&corrupt, nullptr, 0, false, ERR_MC_CONFIG_CORRUPT, "the motion configuration file is corrupt"},
        {&config, nullptr, 0, true, ERR_MC_KILL_SWITCH_DURING_INIT, "the kill switch is pressed"},
        {&config, "OpenComm_MWI", 277, false, ERR_MC_CONFIRM_INIT, "OpenComm_MWI failed as scripted"},
        {&config, "OpenComm_MWI", 18, false, ERR_MC_COMM, "OpenComm_MWI failed as scripted"},
    };
    // mc_init on a record of our own: a missing file would stop mc_setup before
    // the library sees it.
    si.motion.motionCtrlInfo = static_cast<mc_info *>(u_mem_calloc(1, sizeof(mc_info)));
    ASSERT_NE(mc(), nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        if (c.script != nullptr)
            stage.script(c.script, c.scripted);
        stage.kill_switch(c.kill);
        capture.clear();
        EXPECT_EQ(mc_init(&si, c.file->c_str(), "LumetrixX", 1, 0), c.code);
        EXPECT_EQ(mc()->comm, -1);
        const std::string text = capture.text();
        const int reported = c.code == ERR_MC_KILL_SWITCH_DURING_INIT ? ERR_MC_KILL_SWITCH
                             : c.scripted == 18                        ? ERR_MC_AXIS_AT_LIMIT
                                                                       : c.code;
        EXPECT_NE(text.find("mc_open_comm_qmx() error opening " + *c.file + " err=" + std::to_string(reported) +
                            "\nmc_open_comm_qmx() error message\n" + c.error_text + "\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("Error registering for QM processing of CAN events\n"), std::string::npos) << text;
        EXPECT_EQ(stage.sessions(), 0);
    }
}

TEST_F(WrapperTest, OpenWaitsOnItsOwnThreadWithTheIdleHook)
{
    HooksReset reset;
    u_set_idle_hook(&count_idle);
    stage.set_open_delay(3500);
    g_idle_calls = 0;
    open();
    // Three and a half rounds of a second: the idle hook ran after each whole
    // one, and the caller went on as soon as the open was done.
    EXPECT_GE(g_idle_calls.load(), 2);
    EXPECT_LE(g_idle_calls.load(), 5);
    EXPECT_EQ(vx::motion::qmx::open_threads(), 0);
}

class WrapperSlowOpen : public WrapperTest {
protected:
    void SetUp() override { SetUpWith(VEXA_MWI_DIR, 0.001); }
};

// The caller gives up after its bound; the open that succeeds afterwards
// closes its own connection.
TEST_F(WrapperSlowOpen, CallerGivesUpAndTheLateOpenClosesItself)
{
    HooksReset reset;
    u_set_idle_hook(&count_idle);
    // Far beyond the bound: the caller's rounds may last much longer than their
    // scaled second on a busy machine (or under Wine's coarse timers).
    stage.set_open_delay(MC_QMX_OPEN_LIMIT_S * 50 * 1000);
    g_idle_calls = 0;
    EXPECT_EQ(mc_setup(&si, 0), ERR_MC_COMM);
    EXPECT_EQ(g_idle_calls.load(), MC_QMX_OPEN_LIMIT_S);
    EXPECT_NE(capture.text().find("mc_open_comm_qmx() gave up waiting for the controller to open " + config +
                                  " after 120 s\n"),
              std::string::npos)
        << capture.text();
    EXPECT_EQ(mc(), nullptr);
    ASSERT_TRUE(vx::test::eventually([&] { return vx::motion::qmx::open_threads() == 0; }, 30000));
    EXPECT_EQ(stage.opens(), 1);
    EXPECT_EQ(stage.sessions(), 0);

    // The next open is not disturbed by the one that was given up.
    stage.set_open_delay(0);
    open();
    EXPECT_EQ(stage.sessions(), 1);
}

TEST_F(WrapperTest, CloseReportsFailureAndSuccess)
{
    open();
    stage.script("CloseComm_MWI", 256);
    capture.clear();
    EXPECT_EQ(mc_close_comm_qmx(&si, mc()), ERR_MC_COMM);
    EXPECT_EQ(capture.text(), "mc_close_comm_qmx failed: ERR_MC_COMM; CloseComm_MWI failed as scripted\n");
    EXPECT_NE(mc()->comm, -1);
    EXPECT_EQ(stage.sessions(), 1);
    EXPECT_EQ(mc_close_comm_qmx(&si, mc()), 0);
    EXPECT_EQ(mc()->comm, -1);
    EXPECT_EQ(stage.sessions(), 0);
    EXPECT_EQ(mc_close_comm_qmx(&si, mc()), 0);
}

}  // namespace
