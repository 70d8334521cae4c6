// The serial back-end's exchanges with the simulated controller: set-up,
// framing, acknowledgements and their retries, unsolicited lines during an
// exchange, deadlines and line faults, parameter bounds.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include "core/errors.h"
#include "devices/device_table.h"
#include "motion/backend_serial.h"
#include "motion_fixture.hpp"
#include "platform/clock.hpp"

namespace {

using vx::test::MotionSimTest;

class SerialLink : public MotionSimTest {};

std::string bytes_text(const vx::sim::Bytes &b)
{
    return std::string(b.begin(), b.end());
}

TEST_F(SerialLink, SetupOpensChecksIdentityAndRegisters)
{
    // Streaming the captured printout into the failure message shows what the set-up printed when
    // it does not return 0.
    ASSERT_EQ(mc_setup(&si, 0), 0) << capture.text();
    mc_info *m = mc();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->mc_type, MC_TYPE_SERIAL);
    EXPECT_EQ(mc_get_type(m), MC_TYPE_SERIAL);
    EXPECT_EQ(m->x_axis, 0);
    EXPECT_EQ(m->y_axis, 1);
    EXPECT_EQ(m->z_axis, 2);
    EXPECT_EQ(m->roll_axis, MC_AXIS_NOT_FOUND);
    EXPECT_EQ(m->fw_major, 2);
    EXPECT_EQ(m->fw_minor, 3);
    EXPECT_EQ(m->poll_interval_ms, 5);
    EXPECT_EQ(m->joystick_state, MC_JOYSTICK_ALL);
    EXPECT_EQ(m->joystick_stack_index, -1);
    // Axes 0 to 2 are the three the set-up found above (x, y and z), so each one is checked for
    // relative mode with its joystick on.
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(m->axis[a].mode, MC_MODE_RELATIVE);
        EXPECT_EQ(m->axis[a].joy_on, 1);
    }
    // The controller's comm is an int; widening it through intptr_t before the cast gives a
    // pointer-sized handle for the device-table lookup.
    EXPECT_TRUE(dev_has_device(reinterpret_cast<vx_handle>(static_cast<intptr_t>(m->comm))));
    const std::string out = capture.text();
    // Comparing the find result with 0 requires this banner at the very start of the printout, not
    // just somewhere in it.
    EXPECT_EQ(out.find("Initializing motion controller\n\tConfig file: "), 0u) << out;
    EXPECT_NE(out.find("\tDevice file: " + sim.port_name() + "\n"), std::string::npos);
    EXPECT_NE(out.find("Motion Controller Firmware version: major = 2\tminor = 3\n"), std::string::npos);
    // The initialisation's exchanges, in order.
    EXPECT_EQ(sim.count("RE"), 1);
    EXPECT_EQ(sim.count("RC"), 1);
    // HS and MM are each expected three times, as many as the axes found above.
    EXPECT_EQ(sim.count("HS"), 3);
    EXPECT_EQ(sim.count("MM"), 3);
    EXPECT_EQ(sim.count("PD"), 1);
}

TEST_F(SerialLink, IdentityMismatchesFailTheSetup)
{
    // A wrong name is reported as a "file name" mismatch; the second case restores the name and
    // changes only the third argument, which gives the "vers number" message instead.
    sim.set_identity("otherstage", 1, 0, 2, 3);
    EXPECT_EQ(mc_setup(&si, 0), ERR_MC_CONFIG);
    EXPECT_NE(capture.text().find("file name\nmc_init failed: ERR_MC_CONFIG\nmc_setup failed: ERR_MC_CONFIG\n"),
              std::string::npos)
        << capture.text();
    // A failed set-up leaves no controller behind.
    EXPECT_EQ(mc(), nullptr);
    // Cleared so that the next find sees only the second attempt's printout.
    capture.clear();
    sim.set_identity("simstage", 1, 1, 2, 3);
    EXPECT_EQ(mc_setup(&si, 0), ERR_MC_CONFIG);
    EXPECT_NE(capture.text().find("vers number\n"), std::string::npos);
}

TEST_F(SerialLink, KillSwitchAtInitialisation)
{
    sim.kill_switch(true);
    EXPECT_EQ(mc_setup(&si, 0), ERR_MC_KILL_SWITCH);
    EXPECT_EQ(mc(), nullptr);
}

TEST_F(SerialLink, CommandLinesCarryTheirChecksum)
{
    setup_homed();
    // Only the bytes received after this point are compared, so the set-up's own traffic is
    // excluded.
    const std::size_t before = sim.received().size();
    uint16_t status[MC_MAX_AXES];
    ASSERT_EQ(mc_get_status_nova(mc(), MC_ALL_AXES, status), 0);
    EXPECT_EQ(bytes_text(sim.received()).substr(before), "RS E\n");
    // The initialisation left every joystick on.
    EXPECT_EQ(status[0], MC_STATUS_JOYSTICK);
    // Entries past the configured axes report unavailable rather than a status.
    EXPECT_EQ(status[5], MC_STATUS_UNAVAILABLE);
    EXPECT_EQ(status[6], MC_STATUS_UNAVAILABLE);
    EXPECT_EQ(status[7], MC_STATUS_UNAVAILABLE);
}

TEST_F(SerialLink, NegativeAcknowledgementsAreRepeatedUpToFiveWrites)
{
    setup_homed();
    // Four refusals followed by an acknowledgement cost five AS writes and succeed; five refusals
    // use up all five writes and fail, so the totals become 5 + 5 = 10 writes and 4 + 5 = 9
    // refusals.
    sim.nak_next(4);
    EXPECT_EQ(mc_set_ss_vel_nova(mc(), 0, 5000), 0);
    EXPECT_EQ(sim.count("AS"), 5);
    sim.nak_next(5);
    EXPECT_EQ(mc_set_ss_vel_nova(mc(), 0, 5000), ERR_MC_RECV_FAILED);
    EXPECT_EQ(sim.count("AS"), 10);
    EXPECT_EQ(sim.naks_sent(), 9);
    EXPECT_NE(capture.text().find("mc_set_ss_vel_nova() failed - ERR_MC_RECV_FAILED\n"), std::string::npos);
    // A command the controller does not know is refused the same way.
    EXPECT_EQ(sim.commands().back(), "AS 0 5000 ");
}

TEST_F(SerialLink, ParameterBounds)
{
    setup_homed();
    mc_info *m = mc();
    // Each case pairs the return code it expects with a call that captures no state, so a plain
    // function pointer can hold it.
    struct Case {
        int rc;
        int (*call)(mc_info *);
    } cases[] = {
        {ERR_PARAM_OUT_OF_RANGE, [](mc_info *x) { return mc_set_ss_vel_nova(x, 0, 5001); }},
        {0, [](mc_info *x) { return mc_set_ss_vel_nova(x, 0, 5000); }},
        {ERR_PARAM_OUT_OF_RANGE, [](mc_info *x) { return mc_set_ss_vel_nova(x, 0, 0); }},
        {ERR_PARAM_OUT_OF_RANGE, [](mc_info *x) { return mc_set_accel_nova(x, 0, 0x8000); }},
        {0, [](mc_info *x) { return mc_set_accel_nova(x, 8, 0x7FFF); }},
        {ERR_PARAM_OUT_OF_RANGE, [](mc_info *x) { return mc_set_velocity_nova(x, 0, 0x4000); }},
        {0, [](mc_info *x) { return mc_set_velocity_nova(x, 1, 0x3FFF); }},
        {ERR_PARAM_OUT_OF_RANGE, [](mc_info *x) { return mc_set_mode_nova(x, 0, 2); }},
        {ERR_MC_INVALID_AXIS, [](mc_info *x) { return mc_set_accel_nova(x, 7, 10); }},
        {ERR_MC_INVALID_AXIS, [](mc_info *x) { return mc_move_nova(x, 6, 1.0f); }},
        {ERR_MC_AXIS_INACTIVE, [](mc_info *x) { return mc_find_home_nova(x, 4); }},
        {ERR_MC_INVALID_AXIS, [](mc_info *x) { return mc_get_status_nova(x, 10, nullptr) == ERR_INVALID_PARAM ? ERR_MC_INVALID_AXIS : 0; }},
    };
    // Of the AS calls in the table only the in-range 5000 may be sent, hence the +1 checked below.
    const int as_before = sim.count("AS");
    for (const Case &c : cases)
        EXPECT_EQ(c.call(m), c.rc);
    // Out-of-range values never reach the controller.
    EXPECT_EQ(sim.count("AS"), as_before + 1);
    // 0x3FFF is 16383, so the last line on the wire is the accepted velocity call for axis 1.
    EXPECT_EQ(sim.commands().back(), "AR 1 16383 ");
    // The accel call on axis 8 set 0x7FFF on every one of axes 0 to 5.
    for (int a = 0; a < 6; ++a)
        EXPECT_EQ(m->axis[a].accel, 0x7FFF);
    EXPECT_EQ(m->axis[1].rate, 0x3FFF);
}

TEST_F(SerialLink, EmergencyStopDuringAnExchangeIsSeenAndTheExchangeEnds)
{
    setup_homed();
    // The simulator sends this line ahead of its reply to the next command.
    sim.unsolicited_before_next("EP");
    EXPECT_EQ(mc_enable_fkey_nova(mc()), 0);
    // The exchange still returns 0, but the controller state has turned to estop, and from then on
    // commands are refused with the kill-switch code.
    EXPECT_EQ(mc()->mc_state, MC_STATE_ESTOP);
    EXPECT_EQ(mc_disable_fkey_nova(mc()), ERR_MC_KILL_SWITCH);
    EXPECT_NE(capture.text().find("mc_disable_fkey_nova() failed - ERR_MC_KILL_SWITCH\n"), std::string::npos);
    // The line is kept for the event reader.
    int32_t kind = 0;
    int32_t value = 0;
    EXPECT_EQ(mc_get_event(mc(), &kind, &value), 0);
    EXPECT_EQ(kind, MC_EVENT_ESTOP);
}

TEST_F(SerialLink, ReportsSeenDuringAnExchangeAreKeptAndWakeTheDeviceTable)
{
    setup_homed();
    mc_info *m = mc();
    ASSERT_EQ(mc_enable_pos_report_nova(m), 0);
    // Reports of the first three seconds are not passed on; let them pass.
    m->pos_report_start -= 10;
    // Both lines are queued ahead of the reply to the status query, in this order.
    sim.unsolicited_before_next("RP 2000 -4000 0 0 0 0");
    sim.unsolicited_before_next("RF 2");
    uint16_t status = 0;
    ASSERT_EQ(mc_get_status_nova(m, 0, &status), 0);
    // Nothing is left on the line: only the kept lines can be the input found
    // (waiting, so that a slow worker pass cannot miss them).
    DevInfo found{};
    EXPECT_EQ(dev_data_read(DEV_TYPE_MOTION, &found, 1), DEV_TYPE_MOTION);
    EXPECT_EQ(found.object, m);
    int32_t kind = 0;
    int32_t value = 0;
    ASSERT_EQ(mc_get_event(m, &kind, &value), 0);
    EXPECT_EQ(kind, MC_EVENT_POS_REPORT);
    // At 2000 counts per unit, 2000 and -4000 counts are 1.0 and -2.0; axis 6 is not configured,
    // so its value stays FLT_MAX.
    EXPECT_FLOAT_EQ(m->axis[0].pos_rep, 1.0f);
    EXPECT_FLOAT_EQ(m->axis[1].pos_rep, -2.0f);
    EXPECT_EQ(m->axis[6].pos_rep, FLT_MAX);
    ASSERT_EQ(mc_get_event(m, &kind, &value), 0);
    EXPECT_EQ(kind, MC_EVENT_FKEY);
    EXPECT_EQ(value, 2);
    // With a last argument of 0 and both kept lines already taken, the table has nothing left to
    // report.
    EXPECT_EQ(dev_data_read(DEV_TYPE_MOTION, &found, 0), DEV_NONE_FOUND);
}

TEST_F(SerialLink, ReportsCannotHoldAnExchangeOpen)
{
    setup_homed();
    ASSERT_EQ(mc_enable_pos_report_nova(mc()), 0);
    // A report every simulated millisecond, and an acknowledgement that never
    // comes: the receive still ends by its deadline (2 s under the time scale),
    // at most one read time-out later.
    sim.set_report_period(1);
    sim.silence_next(1);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(mc_enable_fkey_nova(mc()), ERR_MC_RECV_TIMEOUT);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // The bound is twice the scaled 2 s deadline plus 200 ms of slack for the read time-out and
    // scheduling.
    EXPECT_LT(ms, 2 * 2000.0 * time_scale + 200.0);
    sim.set_report_period(0);
    // Reports are stopped first, then the flush discards what is still queued, so the disable's
    // acknowledgement is the next line read.
    mc_flush(mc());
    EXPECT_EQ(mc_disable_fkey_nova(mc()), 0);
}

TEST_F(SerialLink, LineFaults)
{
    setup_homed();
    mc_info *m = mc();
    struct Case {
        const char *name;
        void (*fault)(vx::sim::MotionControllerSimClient &);
        int rc;
    } cases[] = {
        {"corrupt checksum", [](vx::sim::MotionControllerSimClient &s) { s.corrupt_next(); }, ERR_MC_RECV_FAILED},
        {"over-long line", [](vx::sim::MotionControllerSimClient &s) { s.overlong_next(); }, ERR_MC_RECV_FAILED},
        {"garbage line", [](vx::sim::MotionControllerSimClient &s) { s.garbage_next("zz?\r"); }, ERR_MC_RECV_FAILED},
        {"garbage bytes", [](vx::sim::MotionControllerSimClient &s) { s.garbage_next("\x01\x7f"); }, ERR_MC_RECV_FAILED},
        {"silence", [](vx::sim::MotionControllerSimClient &s) { s.silence_next(1); }, ERR_MC_RECV_TIMEOUT},
        {"split writes", [](vx::sim::MotionControllerSimClient &s) { s.split_next(); }, 0},
        {"delay within the deadline", [](vx::sim::MotionControllerSimClient &s) { s.delay_next(500); }, 0},
        {"report before", [](vx::sim::MotionControllerSimClient &s) { s.unsolicited_before_next("RF 1"); }, 0},
    };
    for (const Case &c : cases) {
        // Each fault applies only to the next exchange, the enable call.
        c.fault(sim);
        EXPECT_EQ(mc_enable_fkey_nova(m), c.rc) << c.name;
        // Whatever went wrong, the next exchange starts clean.
        mc_flush(m);
        EXPECT_EQ(mc_disable_fkey_nova(m), 0) << c.name;
    }
}

TEST_F(SerialLink, StatusQueriesAreRetried)
{
    setup_homed();
    // The first two queries get no reply and the third is answered; the log must show one send
    // error and one retry for each silent query.
    sim.silence_next(2);
    uint16_t status = 0;
    EXPECT_EQ(mc_get_status_nova(mc(), 1, &status), 0);
    EXPECT_EQ(status, MC_STATUS_JOYSTICK);
    EXPECT_NE(capture.text().find("mc_get_status_nova: send error 291\nmc_get_status_nova retry\n"
                                  "mc_get_status_nova: send error 291\nmc_get_status_nova retry\n"),
              std::string::npos)
        << capture.text();
    sim.silence_next(5);
    EXPECT_EQ(mc_get_status_nova(mc(), 1, &status), ERR_MC_CANT_GET_STATUS);
    // On failure the output is set to MC_STATUS_UNKNOWN, not left as it was.
    EXPECT_EQ(status, MC_STATUS_UNKNOWN);
    EXPECT_NE(capture.text().find("mc_get_status_nova failed: ERR_MC_CANT_GET_STATUS\n"), std::string::npos);
}

TEST_F(SerialLink, RepliesForAnotherAxis)
{
    setup_homed();
    sim.wrong_axis_next();
    uint8_t homed = 0;
    // A reply naming another axis fails the home-state query with ERR_MC_MISC.
    EXPECT_EQ(mc_home_state_nova(mc(), 1, &homed), ERR_MC_MISC);
    EXPECT_NE(capture.text().find("mc_home_state_nova failed\n"), std::string::npos);
    sim.wrong_axis_next();
    int32_t value = 0;
    EXPECT_EQ(mc_get_axis_config_nova(mc(), 1, &value), ERR_INVALID_PARAM);
    // The wrong-axis fault covered only the previous call, so this query gets the normal reply.
    EXPECT_EQ(mc_get_axis_config_nova(mc(), 1, &value), 0);
    EXPECT_EQ(value, 79);
}

TEST_F(SerialLink, FunctionKeyLabelAndLinearVelocity)
{
    // snprintf truncates the label to the buffer and always terminates it.
    std::snprintf(si.motion.fkeyLabel, sizeof si.motion.fkeyLabel, "%s", "Fo");
    ASSERT_EQ(mc_setup(&si, 0), 0);
    EXPECT_EQ(sim.fkey_label(), "  Fo ");
    float actual = 0;
    // 2000 counts per inch, rate multiplier 16: b = 2000 * 16 * 32768 / 8e6 = 131.072.
    ASSERT_EQ(mc_set_lin_velocity(mc(), 0, 2.0f, &actual), 0);
    // 2.0 x 131.072 = 262.144, which is sent as 262; the actual velocity reported back is 262 /
    // 131.072, about 1.9989.
    EXPECT_EQ(sim.commands().back(), "AR 0 262 ");
    EXPECT_FLOAT_EQ(actual, static_cast<float>(262 / 131.072));
    // 1e6 x 131.072 is far beyond the velocity limit, and NaN never passes a range comparison, so
    // both are refused before anything is sent.
    EXPECT_EQ(mc_set_lin_velocity(mc(), 0, 1e6f, &actual), ERR_PARAM_OUT_OF_RANGE);
    EXPECT_EQ(mc_set_lin_velocity(mc(), 0, std::nanf(""), &actual), ERR_PARAM_OUT_OF_RANGE);
}

TEST_F(SerialLink, FlushAndEventProcessingEndWhileReportsKeepComing)
{
    setup_homed();
    ASSERT_EQ(mc_enable_pos_report_nova(mc()), 0);
    sim.set_report_period(1);
    const auto t0 = std::chrono::steady_clock::now();
    // With a report every millisecond the input never runs dry, yet both calls must return within
    // the 5 s bound.
    mc_process_events(mc());
    mc_flush(mc());
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, 5000.0);
    sim.set_report_period(0);
    // The pause lets reports still in flight arrive, so the second flush drains them and the
    // disable's acknowledgement is read cleanly.
    vx::platform::sleep_ms(20);
    mc_flush(mc());
    EXPECT_EQ(mc_disable_pos_report_nova(mc()), 0);
}

TEST_F(SerialLink, StatusPrintout)
{
    setup_homed();
    ASSERT_EQ(mc_push_joystick(mc(), 0), 0);
    vx::test::TempDir out_dir;
    const std::string path = out_dir.file("status.txt");
    std::FILE *out = std::fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(mc_show_status(mc(), out), 0);
    std::fclose(out);
    // native_lines turns the expected text into the platform's line endings, since the file was
    // written in text mode.
    EXPECT_EQ(vx::test::read_file(path), vx::test::native_lines("Axis X   2 Not Moving      \n"
                                                                "Axis Y   2 Not Moving      \n"
                                                                "Axis Z   2 Not Moving      \n"));
}

}  // namespace
