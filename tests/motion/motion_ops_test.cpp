// Moves, waits, homing, zeros and the two stacks against the simulated serial
// controller.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <string>

#include "core/errors.h"
#include "core/hooks.h"
#include "devices/device_table.h"
#include "motion/backend_serial.h"
#include "motion_fixture.hpp"
#include "platform/clock.hpp"

namespace {

using vx::test::MotionSimTest;

// Fixture for motion-controller operations against the simulated serial controller, with a
// teardown that clears the abort hook and a helper that slices the controller's command log.
class MotionOps : public MotionSimTest {
protected:
    // The abort hook is process-wide. abort_soon keeps returning 1 once its counter runs out, so
    // leaving it installed would abort every later test's waits.
    void TearDown() override
    {
        u_set_abort_check_hook(nullptr);
        MotionSimTest::TearDown();
    }

    // The commands sent since the mark, joined by '|'.
    std::string commands_since(std::size_t mark)
    {
        // mark is an index into this log, taken earlier from sim.commands().size(). Only entries
        // from mark on are joined. Each command keeps its trailing space, so the result reads like
        // "JE 2 |RS ".
        const std::vector<std::string> all = sim.commands();
        std::string out;
        for (std::size_t i = mark; i < all.size(); ++i)
            out += (out.empty() ? "" : "|") + all[i];
        return out;
    }
};

// Checks that a move with wait=1 restores the joystick and report stacks, and that the position
// cache is filled only for an axis whose joystick is off.
TEST_F(MotionOps, AbsoluteMoveWaitsRestoresTheJoysticksAndCachesThePosition)
{
    setup_homed();
    mc_info *m = mc();
    // The joystick is on here, yet the move still succeeds. The move pushes and pops the joysticks
    // around itself, as the following checks on the stack indices and joystick_state show.
    ASSERT_EQ(mc_move_axis_abs(m, 0, 0, 1.0f, 1), 0) << capture.text();
    EXPECT_NEAR(stage_inches(0), 1.0, 1e-3);
    EXPECT_EQ(m->axis[0].moved, 0);
    EXPECT_EQ(m->axis[0].mode, MC_MODE_ABSOLUTE);
    // Joysticks and reports back as they were, stacks empty; a joystick axis
    // has no cached position.
    EXPECT_EQ(m->joystick_state, MC_JOYSTICK_ALL);
    EXPECT_EQ(m->joystick_stack_index, -1);
    EXPECT_EQ(m->pos_report_stack_index, -1);
    EXPECT_TRUE(sim.axis(0).joystick);
    EXPECT_EQ(m->axis[0].pos, MC_POS_UNKNOWN);
    // Without the joystick the target is cached, and the cache answers without
    // asking the controller.
    ASSERT_EQ(mc_push_joystick(m, 0), 0);
    ASSERT_EQ(mc_move_axis_abs(m, 0, 0, 1.0f, 1), 0) << capture.text();
    // For a target of 1.0 the cache holds 2000, so 2000 counts stand for one unit. A target of 3.0
    // gives 6000, as AStopMakesTheCachedPositionUnknown checks.
    EXPECT_EQ(m->axis[0].pos, 2000);
    // The RP count is taken before mc_get_pos. An unchanged count afterwards proves the reading
    // came from the cache and not from the controller.
    const int reads = sim.count("RP");
    float x = 0;
    EXPECT_EQ(mc_get_pos(m, 0, &x), 0);
    EXPECT_FLOAT_EQ(x, 1.0f);
    EXPECT_EQ(sim.count("RP"), reads);
}

TEST_F(MotionOps, CoordinatedMoveOfXAndY)
{
    setup_homed();
    // Both axes move together. The position array then reports the axes that exist and FLT_MAX for
    // an absent one, as checked for pos[3].
    ASSERT_EQ(mc_move_xy_abs(mc(), 0.5f, -0.25f, 1), 0) << capture.text();
    EXPECT_NEAR(stage_inches(0), 0.5, 1e-3);
    EXPECT_NEAR(stage_inches(1), -0.25, 1e-3);
    float pos[MC_MAX_AXES];
    ASSERT_EQ(mc_get_pos(mc(), MC_ALL_AXES, pos), 0);
    EXPECT_FLOAT_EQ(pos[0], 0.5f);
    EXPECT_FLOAT_EQ(pos[1], -0.25f);
    EXPECT_EQ(pos[3], FLT_MAX);
    // FLT_MAX is the "leave this axis" value. When both X and Y carry it there is nothing to move,
    // and the call is refused with the message checked below.
    EXPECT_EQ(mc_move_xy_abs(mc(), FLT_MAX, FLT_MAX, 1), ERR_PARAM_OUT_OF_RANGE);
    EXPECT_NE(capture.text().find("mc_move_xy_abs: X and Y position values are invalid\n"), std::string::npos);
}

TEST_F(MotionOps, TravelLimitsOfAbsoluteMoves)
{
    setup_homed();
    mc_info *m = mc();
    // A target less than 1e-6 past the -2 limit is accepted, while one 1e-5 past it is refused
    // with ERR_MC_RANGE. This pins the tolerance of the range check between those two margins.
    EXPECT_EQ(mc_move_axis_abs(m, 2, 0, -2.0000005f, 1), 0) << capture.text();
    EXPECT_EQ(mc_move_axis_abs(m, 2, 0, -2.00001f, 1), ERR_MC_RANGE);
    EXPECT_NE(capture.text().find("mc_points: axis 2 (Z) coord=-2.00001 out of range [-2,2]\n"), std::string::npos)
        << capture.text();
    // Equal limits: no range check.
    m->axis[2].min = m->axis[2].max = 0;
    // With min equal to max, 2.25 lies outside the old [-2,2] range but the move still goes
    // through and the stage follows.
    EXPECT_EQ(mc_move_axis_abs(m, 2, 0, 2.25f, 1), 0);
    EXPECT_NEAR(stage_inches(2), 2.25, 1e-3);
}

TEST_F(MotionOps, PointsThatAreNoNumbersMoveNothing)
{
    setup_homed();
    mc_info *m = mc();
    // Absolute mode is set first so that mc_points is tried on its own. The MV count taken next
    // must stay unchanged through every call below.
    ASSERT_EQ(mc_set_mode_nova(m, 0, MC_MODE_ABSOLUTE), 0);
    const int moves = sim.count("MV");
    float pos[MC_MAX_AXES];
    for (float &p : pos)
        p = FLT_MAX;
    // All axes at FLT_MAX means nothing to move. This gives 0 and sends no MV.
    EXPECT_EQ(mc_points(m, pos), 0);
    // Both NaN and HUGE_VALF in a single axis make the whole call fail with ERR_PARAM_OUT_OF_RANGE
    // before any MV is sent.
    pos[0] = std::nanf("");
    EXPECT_EQ(mc_points(m, pos), ERR_PARAM_OUT_OF_RANGE);
    pos[0] = HUGE_VALF;
    EXPECT_EQ(mc_points(m, pos), ERR_PARAM_OUT_OF_RANGE);
    EXPECT_EQ(sim.count("MV"), moves);
    EXPECT_NE(capture.text().find("mc_points: axis 0 (X) coord is not a number\n"), std::string::npos);
}

// One wait that ends on an axis error, per case.
struct WaitCase {
    const char *name;
    // Each case runs its scenario on the already homed fixture. It returns the code under test; rc
    // is the error code that return must equal.
    int (*run)(MotionOps &);
    int rc;
};

// Re-exposes protected fixture members through public accessors, so the free scenario functions
// below can reach the simulator, the record, the stage and the printed text.
class WaitErrors : public MotionOps, public ::testing::WithParamInterface<WaitCase> {
public:
    vx::sim::MotionControllerSimClient &controller() { return sim; }
    mc_info *record() { return mc(); }
    double inches(int axis) { return stage_inches(axis); }
    std::string printed() { return capture.text(); }
};

TEST_P(WaitErrors, MapToTheirCodes)
{
    setup_homed();
    EXPECT_EQ(GetParam().run(*this), GetParam().rc);
}

int hit_limit(MotionOps &fixture)
{
    // The downcast holds because MapToTheirCodes always calls run with *this, which is a
    // WaitErrors.
    auto &t = static_cast<WaitErrors &>(fixture);
    vx::sim::SimAxisConfig x;
    x.present = true;
    x.counts_per_unit = vx::test::kCountsPerMm;
    // Limits at ±25.4 in the simulator's units correspond to 1.0 on the stage_inches scale. The
    // move to 2.0 therefore stops at 1.0 and leaves the cached position unknown.
    x.limit_min = -25.4;
    x.limit_max = 25.4;
    t.controller().set_axis(0, x);
    t.controller().set_homed(0);
    const int rc = mc_move_axis_abs(t.record(), 0, 0, 2.0f, 1);
    EXPECT_EQ(t.record()->axis[0].pos, MC_POS_UNKNOWN);
    EXPECT_NEAR(t.inches(0), 1.0, 1e-3);
    return rc;
}

int hit_z_stop(MotionOps &fixture)
{
    auto &t = static_cast<WaitErrors &>(fixture);
    // The argument is in millionths of the unit, so 3e6 asks for 3.0 of Z travel. mc_adjust_focus
    // waits, and that wait ends on the Z stop.
    return mc_adjust_focus(t.record(), 3e6f);
}

int kill_during_move(MotionOps &fixture)
{
    auto &t = static_cast<WaitErrors &>(fixture);
    // The last argument 0 starts the move without waiting. The kill switch is then thrown
    // mid-move, and the separate wait reports it.
    EXPECT_EQ(mc_move_axis_abs(t.record(), 1, 0, 4.0f, 0), 0);
    t.controller().kill_switch(true);
    return mc_wait_for_stop(t.record(), 1);
}

int refused_move(MotionOps &fixture)
{
    // The host believes the axis homed, the controller does not: it refuses
    // the absolute move as an invalid one.
    auto &t = static_cast<WaitErrors &>(fixture);
    // Homing of axis 1 is made to fail in the simulator, and the host flag is then forced on. The
    // controller's status text in the wait message maps to the catch-all ERR_MC_MISC.
    t.controller().fail_homing(1, true);
    EXPECT_EQ(mc_find_home_nova(t.record(), 1), ERR_MC_CANT_FIND_HOME);
    t.record()->axis[1].home = 1;
    const int rc = mc_move_axis_abs(t.record(), 1, 0, 1.0f, 1);
    EXPECT_NE(t.printed().find("mc_wait_for_stop: axis 1  err = 17\n"
                               "status = Invalid axis move: no home\n"),
              std::string::npos)
        << t.printed();
    return rc;
}

// Each case name becomes the test name suffix, and each case maps one way a wait can end to its
// own error code.
INSTANTIATE_TEST_SUITE_P(Motion, WaitErrors,
                         ::testing::Values(WaitCase{"limit", &hit_limit, ERR_MC_AXIS_AT_LIMIT},
                                           WaitCase{"zstop", &hit_z_stop, ERR_MC_Z_AXIS_HIT_Z_STOP},
                                           WaitCase{"kill", &kill_during_move, ERR_MC_KILL_SWITCH},
                                           WaitCase{"other", &refused_move, ERR_MC_MISC}),
                         [](const ::testing::TestParamInfo<WaitCase> &p) { return p.param.name; });

TEST_F(MotionOps, WaitOnAnAxisThatWasNotMovedReturnsAtOnce)
{
    setup_homed();
    // With the joystick on, the wait refuses at once with ERR_MC_MISC and prints "joy on".
    EXPECT_EQ(mc_wait_for_stop(mc(), 0), ERR_MC_MISC);
    EXPECT_NE(capture.text().find("mc_wait_for_stop: joy on\n"), std::string::npos);
    ASSERT_EQ(mc_push_joystick(mc(), 0), 0);
    const int polls = sim.count("RS");
    // With the joystick off and nothing moving, the wait finishes after exactly two RS status
    // polls.
    EXPECT_EQ(mc_wait_for_stop(mc(), 0), 0);
    EXPECT_EQ(sim.count("RS"), polls + 2);
    // Index 9 is outside the axis range and gives ERR_MC_INVALID_AXIS. Axis 4 is in range but not
    // present, which gives ERR_MC_AXIS_INACTIVE.
    EXPECT_EQ(mc_wait_for_stop(mc(), 9), ERR_MC_INVALID_AXIS);
    EXPECT_EQ(mc_wait_for_stop(mc(), 4), ERR_MC_AXIS_INACTIVE);
}

std::atomic<int> g_abort_after{0};
int abort_soon(void *)
{
    // fetch_sub returns the value before the decrement. Starting from 3, the calls see 3, 2 and 1
    // and return 0. The fourth call sees 0 and returns 1, as does every call after it.
    return g_abort_after.fetch_sub(1) <= 0 ? 1 : 0;
}

TEST_F(MotionOps, AnAbortStopsEveryAxisAndRestoresTheStacks)
{
    setup_homed();
    // A slow move (about 6 s of simulated time) that the third poll aborts.
    ASSERT_EQ(mc_set_velocity_nova(mc(), 0, 100), 0);
    g_abort_after = 3;
    u_set_abort_check_hook(&abort_soon);
    EXPECT_EQ(mc_move_axis_abs(mc(), 0, 0, 4.5f, 1), ERR_DUNEPORT_ABORTED);
    // After the abort the stage must come to rest short of 4.0. The cache must be unknown, the
    // joystick stack unwound, and at least one ST stop sent.
    EXPECT_TRUE(sim.wait_idle(2000));
    EXPECT_LT(stage_inches(0), 4.0);
    EXPECT_EQ(mc()->axis[0].pos, MC_POS_UNKNOWN);
    EXPECT_EQ(mc()->joystick_stack_index, -1);
    EXPECT_EQ(mc()->joystick_state, MC_JOYSTICK_ALL);
    EXPECT_GE(sim.count("ST"), 1);
}

TEST_F(MotionOps, AStopMakesTheCachedPositionUnknown)
{
    setup_homed();
    // The cache is filled as soon as the move is issued, before it ends, so a stop must invalidate
    // it.
    ASSERT_EQ(mc_move_axis_abs(mc(), 0, 0, 3.0f, 0), 0);
    EXPECT_EQ(mc()->axis[0].pos, 6000);
    ASSERT_EQ(mc_stop_nova(mc(), MC_ALL_AXES), 0);
    EXPECT_EQ(mc()->axis[0].pos, MC_POS_UNKNOWN);
    // Once the stage is idle, a fresh read that misses the cache gives the real stopping point,
    // which is below the 3.0 target.
    ASSERT_TRUE(sim.wait_idle(2000));
    float x = 0;
    ASSERT_EQ(mc_get_pos(mc(), 0, &x), 0);
    EXPECT_NEAR(x, stage_inches(0), 1e-3);
    EXPECT_LT(x, 3.0f);
}

TEST_F(MotionOps, KillSwitchFailsEveryLaterOperation)
{
    setup_homed();
    sim.kill_switch(true);
    // The emergency stop arrives with the next exchange.
    EXPECT_EQ(mc_enable_fkey_nova(mc()), 0);
    EXPECT_EQ(mc()->mc_state, MC_STATE_ESTOP);
    EXPECT_EQ(mc_move_axis_abs(mc(), 0, 0, 1.0f, 1), ERR_MC_KILL_SWITCH);
    EXPECT_EQ(mc_check_state(mc()), ERR_MC_KILL_SWITCH);
}

TEST_F(MotionOps, JoystickAxesAreReadEveryTime)
{
    setup_homed();
    mc_info *m = mc();
    ASSERT_EQ(m->axis[0].joy_on, 1);
    // The deflection keeps axis 0 moving. Two reads 400 ms apart must both reach the controller
    // (RP count +2), show growth, and leave the cache unknown.
    sim.joystick_deflect(0, 40000);
    float a = 0;
    float b = 0;
    const int reads = sim.count("RP");
    ASSERT_EQ(mc_get_pos(m, 0, &a), 0);
    vx::platform::sleep_ms(400);
    ASSERT_EQ(mc_get_pos(m, 0, &b), 0);
    EXPECT_EQ(sim.count("RP"), reads + 2);
    EXPECT_GT(b, a);
    EXPECT_EQ(m->axis[0].pos, MC_POS_UNKNOWN);
}

TEST_F(MotionOps, FindHomeAndItsFailure)
{
    // The stage starts at 10 and mc_setup runs without the homed setup, so X begins unhomed.
    sim.set_stage(0, 10.0);
    vx::sim::SimAxisConfig x;
    x.present = true;
    x.counts_per_unit = vx::test::kCountsPerMm;
    sim.set_axis(0, x);
    ASSERT_EQ(mc_setup(&si, 0), 0);
    EXPECT_EQ(mc()->axis[0].home, 0);
    // mc_home_stage_axes homes both X and Y. X ends at the switch, reading 0, with the joystick
    // stack unwound.
    ASSERT_EQ(mc_home_stage_axes(mc()), 0) << capture.text();
    EXPECT_EQ(mc()->axis[0].home, 1);
    EXPECT_EQ(mc()->axis[1].home, 1);
    EXPECT_NEAR(sim.stage(0), 0.0, 1e-6);
    float pos = 1;
    ASSERT_EQ(mc_get_x_pos(mc(), &pos), 0);
    EXPECT_FLOAT_EQ(pos, 0.0f);
    EXPECT_EQ(mc()->joystick_stack_index, -1);

    sim.fail_homing(0, true);
    // A failed homing clears X's home flag and still unwinds both stacks.
    EXPECT_EQ(mc_home_stage_axes(mc()), ERR_MC_CANT_FIND_HOME);
    EXPECT_EQ(mc()->axis[0].home, 0);
    EXPECT_EQ(mc()->joystick_stack_index, -1);
    EXPECT_EQ(mc()->pos_report_stack_index, -1);
    EXPECT_NE(capture.text().find("mc_find_home_nova() failed - ERR_MC_CANT_FIND_HOME\n"), std::string::npos);
}

std::string z_config(int home_type)
{
    // A HOME_TYPE line is inserted right after the Z axis header. Then the last "HOME_TYPE 1\n" in
    // the text (12 characters) is erased.
    std::string text = vx::test::kStageConfig;
    const std::string z = "AXIS 2 Z\n";
    text.insert(text.find(z) + z.size(), "HOME_TYPE " + std::to_string(home_type) + "\n");
    text.erase(text.rfind("HOME_TYPE 1\n"), 12);
    return text;
}

struct ZHomeCase {
    const char *name;
    // This identifier is handed to mc_z_home_nova. Together with home_type and fw_major it decides
    // whether a ZH command or plain homing is used.
    uint32_t system_id;
    int home_type;
    uint16_t fw_major;
    const char *zh;      // the ZH command, or nullptr for the plain homing
    int rc;
};

class ZHoming : public MotionOps, public ::testing::WithParamInterface<ZHomeCase> {};

TEST_P(ZHoming, BySystemIdentifierAndFirmware)
{
    const ZHomeCase &c = GetParam();
    // Only the firmware major varies between cases. The config is rewritten with the case's Z home
    // type before setup.
    sim.set_identity("simstage", 1, 0, c.fw_major, 3);
    write_config(z_config(c.home_type));
    ASSERT_EQ(mc_setup(&si, 0), 0) << capture.text();
    // Commands sent during setup are skipped, so only those from mc_z_home_nova are inspected.
    const std::size_t mark = sim.commands().size();
    const uint8_t joysticks = mc()->joystick_state;
    EXPECT_EQ(mc_z_home_nova(mc(), c.system_id), c.rc) << capture.text();
    const std::string sent = commands_since(mark);
    // The ZH path must send "MV 2 16777215" and then the case's ZH command, leaving Z homed at
    // 2.5. The plain path sends no ZH and sends FH 2 only when the call succeeds.
    if (c.zh != nullptr) {
        EXPECT_NE(sent.find("MV 2 16777215|"), std::string::npos) << sent;
        EXPECT_NE(sent.find(c.zh), std::string::npos) << sent;
        EXPECT_EQ(mc()->axis[2].home, 1);
        EXPECT_NEAR(stage_inches(2), 2.5, 1e-3);
    } else {
        EXPECT_EQ(sent.find("ZH"), std::string::npos) << sent;
        EXPECT_EQ(sent.find("FH 2") != std::string::npos, c.rc == 0) << sent;
    }
    // Pushed and popped on every path.
    EXPECT_EQ(mc()->joystick_stack_index, -1);
    EXPECT_EQ(mc()->pos_report_stack_index, -1);
    EXPECT_EQ(mc()->joystick_state, joysticks);
    EXPECT_EQ(mc()->axis[2].moved, 0);
}

// As the cases show, system 65500 uses ZH with home type 1 but plain homing with type 5. System
// 685000 uses ZH with any type. Firmware 1 always homes plainly, and system 50000 with type 1
// fails as an invalid config.
INSTANTIATE_TEST_SUITE_P(
    Motion, ZHoming,
    ::testing::Values(ZHomeCase{"down56", 50000, 5, 2, "ZH 8384152", 0},
                      ZHomeCase{"up50", 59500, 5, 2, "ZH 8392544", 0},
                      ZHomeCase{"up812", 65500, 1, 2, "ZH 8452603", 0},
                      ZHomeCase{"down150_any_type", 685000, 3, 2, "ZH 8376796", 0},
                      ZHomeCase{"type5_plain", 65500, 5, 2, nullptr, 0},
                      ZHomeCase{"other_system_plain", 60000, 5, 2, nullptr, 0},
                      ZHomeCase{"firmware1_plain", 50000, 5, 1, nullptr, 0},
                      ZHomeCase{"type5_missing", 50000, 1, 2, nullptr, ERR_MC_INVALID_CONFIG}),
    [](const ::testing::TestParamInfo<ZHomeCase> &p) { return p.param.name; });

TEST_F(MotionOps, JoystickStackQueuesOnlyTheAxesThatChange)
{
    setup_homed();
    mc_info *m = mc();
    ASSERT_EQ(mc_push_joystick(m, 0), 0);
    // After pushing 0 and then 0x01, X alone is on.
    ASSERT_EQ(mc_push_joystick(m, 0x01), 0);
    EXPECT_EQ(m->joystick_state, 0x01);
    std::size_t mark = sim.commands().size();
    // Going from 0x01 to 0x05 sends only JE for axis 2, followed by a status read. The new top
    // entry, index 2, holds the state before the push, 0x01.
    ASSERT_EQ(mc_push_joystick(m, 0x05), 0);
    EXPECT_EQ(commands_since(mark), "JE 2 |RS ");
    EXPECT_EQ(m->joystick_stack_index, 2);
    EXPECT_EQ(m->joystick_stack[2], 0x01);
    mark = sim.commands().size();
    // Popping restores 0x01, so only axis 2 is disabled again.
    ASSERT_EQ(mc_pop_joystick(m), 0);
    EXPECT_EQ(commands_since(mark), "JD 2 |RS ");
    ASSERT_EQ(mc_pop_joystick(m), 0);
    ASSERT_EQ(mc_pop_joystick(m), 0);
    EXPECT_EQ(m->joystick_state, MC_JOYSTICK_ALL);
    EXPECT_EQ(m->joystick_stack_index, -1);
    // Popping an empty stack says so and does nothing else.
    mark = sim.commands().size();
    // With the index at -1, both pops print an invalid-index message, return 0 and send nothing.
    EXPECT_EQ(mc_pop_joystick(m), 0);
    EXPECT_EQ(mc_pop_pos_report(m), 0);
    EXPECT_EQ(commands_since(mark), "");
    EXPECT_NE(capture.text().find("mc_pop_joystick: invalid stack index -1\n"
                                  "mc_pop_pos_report: invalid stack index -1\n"),
              std::string::npos);
}

TEST_F(MotionOps, JoystickStackGuardsAndGrowth)
{
    setup_homed();
    mc_info *m = mc();
    // A negative index other than -1 is reported by the push, reset to -1 and treated as an empty
    // stack, with no command sent.
    m->joystick_stack_index = -5;
    const std::size_t mark = sim.commands().size();
    EXPECT_EQ(mc_push_joystick(m, 0), 0);
    EXPECT_EQ(m->joystick_stack_index, -1);
    EXPECT_EQ(commands_since(mark), "");
    EXPECT_NE(capture.text().find("mc_push_joystick: invalid stack index -5\n"), std::string::npos);
    // Eleven alternating pushes reach index 10. The stack grows once, to 20, and no growth message
    // to 10 appears.
    for (int i = 0; i < 11; ++i)
        ASSERT_EQ(mc_push_joystick(m, static_cast<uint8_t>(i % 2 == 0 ? 0 : MC_JOYSTICK_ALL)), 0);
    EXPECT_EQ(m->joystick_stack_size, 20);
    EXPECT_EQ(m->joystick_stack_index, 10);
    EXPECT_NE(capture.text().find("mc_push_joystick: stack size has increased to 20\n"), std::string::npos);
    EXPECT_EQ(capture.text().find("increased to 10"), std::string::npos);
    // An index at or past the size makes the pop fail with ERR_INTERNAL_DP instead of reading past
    // the stack.
    m->joystick_stack_index = 20;
    EXPECT_EQ(mc_pop_joystick(m), ERR_INTERNAL_DP);
    EXPECT_NE(capture.text().find("mc_pop_joystick: stack index 20 >= stack size 20\n"), std::string::npos);
}

TEST_F(MotionOps, RestoreJoysticksFromFlags)
{
    setup_homed();
    mc_info *m = mc();
    ASSERT_EQ(mc_push_joystick(m, 0), 0);
    // After all joysticks are off, flags for Y alone send just "JE 1 ". The queried states then
    // show X off and Y on.
    const uint8_t flags[MC_MAX_AXES] = {0, 1, 0, 0, 0, 0, 0, 0};
    const std::size_t mark = sim.commands().size();
    ASSERT_EQ(mc_restore_joystick(m, flags), 0);
    EXPECT_EQ(commands_since(mark), "JE 1 |RS ");
    uint8_t states[MC_MAX_AXES];
    ASSERT_EQ(mc_get_joystick_states(m, states), 0);
    EXPECT_EQ(states[0], 0);
    EXPECT_EQ(states[1], 1);
    EXPECT_EQ(mc_all_joysticks_off(m), 0);
}

TEST_F(MotionOps, FocusZeroAndAFailedZeroKeepsThePreviousOne)
{
    setup_homed();
    mc_info *m = mc();
    // Z is first moved to 0.5, so the zero taken there is 0.5. Z positions are then reported
    // relative to it, reading 0.
    ASSERT_EQ(mc_move_axis_abs(m, 2, 0, 0.5f, 1), 0);
    ASSERT_EQ(mc_set_focus_zero(m), 0) << capture.text();
    EXPECT_FLOAT_EQ(mc_get_z_user_zero(m), 0.5f);
    EXPECT_EQ(mc_is_z_user_zero_set(m), 1);
    float z = 1;
    ASSERT_EQ(mc_get_z_pos(m, &z), 0);
    EXPECT_FLOAT_EQ(z, 0.0f);
    // A zeroing whose position read fails.
    m->axis[2].pos = MC_POS_UNKNOWN;
    sim.silence_next(1);
    EXPECT_NE(mc_set_focus_zero(m), 0);
    EXPECT_FLOAT_EQ(mc_get_z_user_zero(m), 0.5f);
    EXPECT_EQ(mc_is_z_user_zero_set(m), 1);
    EXPECT_EQ(m->joystick_stack_index, -1);
}

TEST_F(MotionOps, AdjustFocusMovesMillionthsOfTheUnit)
{
    setup_homed();
    const double before = stage_inches(2);
    // 1000 millionths makes a step of 0.001. The move runs in relative mode, and FLT_MAX is
    // refused.
    ASSERT_EQ(mc_adjust_focus(mc(), 1000.0f), 0) << capture.text();
    EXPECT_NEAR(stage_inches(2) - before, 0.001, 1e-4);
    EXPECT_EQ(mc()->axis[2].mode, MC_MODE_RELATIVE);
    EXPECT_EQ(mc_adjust_focus(mc(), FLT_MAX), ERR_PARAM_OUT_OF_RANGE);
}

TEST_F(MotionOps, SmartZHomingBySystemType)
{
    setup_homed();
    // System type 17 homes Z with an FH 2 command.
    si.sysType = 17;
    std::size_t mark = sim.commands().size();
    ASSERT_EQ(mc_smart_z_home(&si, mc()), 0) << capture.text();
    EXPECT_NE(commands_since(mark).find("FH 2 "), std::string::npos);
    // Any other type with Z homed: the current position becomes Z = 0.
    si.sysType = 2;
    ASSERT_EQ(mc_move_axis_abs(mc(), 2, 0, 0.25f, 1), 0);
    mark = sim.commands().size();
    ASSERT_EQ(mc_smart_z_home(&si, mc()), 0);
    EXPECT_EQ(commands_since(mark).find("FH"), std::string::npos);
    EXPECT_FLOAT_EQ(mc_get_z_user_zero(mc()), 0.25f);
    // A null system info is refused with ERR_INVALID_PARAM and a message.
    EXPECT_EQ(mc_smart_z_home(nullptr, mc()), ERR_INVALID_PARAM);
    EXPECT_NE(capture.text().find("mc_smart_z_home: System info parameter is NULL\n"), std::string::npos);
}

TEST_F(MotionOps, CloseAlwaysClosesAndInitReleasesAUsedRecord)
{
    ASSERT_EQ(mc_setup(&si, 0), 0);
    // comm holds the port handle as an integer. It is rebuilt here so the device-table entry can
    // be removed behind the controller's back.
    const vx_handle port = reinterpret_cast<vx_handle>(static_cast<intptr_t>(mc()->comm));
    // The table entry is gone already: the close still gives the port back.
    ASSERT_EQ(dev_remove_device(port), 0);
    // With the table entry gone, mc_close reports ERR_PARAM_OUT_OF_RANGE but still clears comm to
    // -1 and the type to MC_TYPE_NONE.
    EXPECT_EQ(mc_close(mc()), ERR_PARAM_OUT_OF_RANGE);
    EXPECT_EQ(mc()->comm, -1);
    EXPECT_EQ(mc()->mc_type, MC_TYPE_NONE);
    // The port is free again (ports are opened exclusively), and an
    // initialisation over a record in use releases it first.
    ASSERT_EQ(mc_init(&si, si.motion.configFile, si.motion.deviceSpec, 1, 0), 0) << capture.text();
    ASSERT_EQ(mc_push_joystick(mc(), 0), 0);
    // Re-initialising a record whose joystick stack holds an entry frees that stack, leaving a
    // null pointer and index -1.
    ASSERT_EQ(mc_init(&si, si.motion.configFile, si.motion.deviceSpec, 1, 0), 0) << capture.text();
    EXPECT_EQ(mc()->joystick_stack_index, -1);
    EXPECT_EQ(mc()->joystick_stack, nullptr);
}

TEST_F(MotionOps, OneControllerOwnsTheBackEndTable)
{
    ASSERT_EQ(mc_setup(&si, 0), 0);
    // A second simulated controller on its own port, set up as a valid stage, so the only reason
    // for refusal is the first controller still being open.
    vx::sim::MotionControllerSimClient other;
    ASSERT_TRUE(other.start(*channel));
    vx::sim::SimAxisConfig axis;
    axis.present = true;
    for (int a = 0; a < 3; ++a)
        other.set_axis(a, axis);
    other.set_identity("simstage", 1, 0, 2, 3);
    sysInfo second;
    sys_info_init(&second);
    std::snprintf(second.motion.configFile, sizeof second.motion.configFile, "%s", si.motion.configFile);
    std::snprintf(second.motion.deviceSpec, sizeof second.motion.deviceSpec, "%s", other.port_name().c_str());
    capture.clear();
    // The refusal leaves the second record without a controller, and the first one keeps
    // answering.
    EXPECT_EQ(mc_setup(&second, 0), ERR_MC_NOT_AVAIL);
    EXPECT_NE(capture.text().find("mc_init: another motion controller is open; close it first\n"),
              std::string::npos);
    EXPECT_EQ(second.motion.motionCtrlInfo, nullptr);
    // The first still works, its table untouched.
    EXPECT_EQ(mc_enable_fkey_nova(mc()), 0);
    // Once the first controller is freed, the same setup of the second succeeds.
    mc_free(&si);
    EXPECT_EQ(mc_setup(&second, 0), 0) << capture.text();
    mc_free(&second);
}

}  // namespace
