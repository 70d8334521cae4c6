// Coordinated and single-axis absolute moves, and relative adjustments with
// backlash take-up.
//
// The absolute moves and the adjustments take a wait flag. With it they switch
// the joysticks and position reports off through the stacks and give both back
// afterwards, on every path out; without it they switch both off and leave
// them so.
#include <cfloat>
#include <cmath>

#include "core/errors.h"
#include "core/print.h"
#include "motion/axis_model.hpp"
#include "motion/backend.hpp"
#include "motion/motion.h"
#include "platform/clock.hpp"

namespace {

using vx::motion::check_state;
using vx::motion::label_of;
using vx::motion::ops;
using vx::motion::role_exists;

// Backlash distances are kept in millionths of an inch; moves are in inches.
constexpr double kBacklashUnit = 3.937007874015748e-5;

// Sleeps for the record's poll interval; the moves call it after sending motion and before waiting
// for a stop.
void settle_pause(const mc_info *mc)
{
    vx::platform::sleep_ms(mc->poll_interval_ms);
}

// The joystick and position-report discipline of one move operation.
class MoveScope {
public:
    // Nothing is switched until begin. The destructor calls end(0), so whatever begin pushed is
    // popped even on an early return; copying is deleted so that no pop can happen twice.
    MoveScope(mc_info *mc, bool wait) : mc_(mc), wait_(wait) {}
    MoveScope(const MoveScope &) = delete;
    MoveScope &operator=(const MoveScope &) = delete;

    // Without wait, the joysticks of every axis and the position reports are switched off directly
    // and nothing is recorded, so end gives nothing back. With wait, each push is recorded only
    // when it succeeded, and the report push is skipped when the joystick push failed.
    int begin()
    {
        if (!wait_) {
            const int rc = ops(mc_).disable_joy(mc_, MC_ALL_AXES);
            return rc != 0 ? rc : ops(mc_).disable_pos_report(mc_);
        }
        int rc = mc_push_joystick(mc_, 0);
        joystick_ = rc == 0;
        if (rc == 0) {
            rc = mc_push_pos_report(mc_, 0);
            reports_ = rc == 0;
        }
        return rc;
    }

    // Pops what was pushed; the first failure of the operation stays its result.
    int end(int rc)
    {
        // Pops in reverse order of the pushes, reports before joystick. Each flag is cleared
        // before its pop so that the destructor's later end(0) does not pop again; a pop failure
        // becomes the result only when rc was 0.
        if (reports_) {
            reports_ = false;
            const int popped = mc_pop_pos_report(mc_);
            rc = rc != 0 ? rc : popped;
        }
        if (joystick_) {
            joystick_ = false;
            const int popped = mc_pop_joystick(mc_);
            rc = rc != 0 ? rc : popped;
        }
        return rc;
    }

    ~MoveScope() { end(0); }

private:
    mc_info *mc_;
    bool wait_;
    bool joystick_ = false;
    bool reports_ = false;
};

// Skips the back-end call when the cached mode already matches, so set_mode is sent only on an
// actual switch.
int ensure_mode(mc_info *mc, uint16_t axis, uint16_t mode)
{
    return mc->axis[axis].mode == mode ? 0 : ops(mc).set_mode(mc, axis, mode);
}

// A role that a move uses: present and active.
int usable_role(const mc_info *mc, uint16_t role)
{
    if (!role_exists(role))
        return ERR_MC_INVALID_AXIS;
    return mc->axis[role].active != 0 ? 0 : ERR_MC_AXIS_INACTIVE;
}

// Checks one entry of mc_points and turns an absolute one into a machine
// position.
int check_entry(const mc_info *mc, uint16_t axis, float &value)
{
    const mc_axis &a = mc->axis[axis];
    const char label = label_of(mc, axis);
    if (!std::isfinite(value)) {
        u_print_hook()("mc_points: axis %d (%c) coord is not a number\n", axis, label);
        return ERR_PARAM_OUT_OF_RANGE;
    }
    if (a.active == 0) {
        u_print_hook()("mc_points: axis %d (%c) is inactive\n", axis, label);
        return ERR_MC_AXIS_INACTIVE;
    }
    if (a.joy_on != 0) {
        u_print_hook()("mc_points: joystick is ON on axis %d (%c)\n", axis, label);
        return ERR_MC_MISC;
    }
    // A relative-mode entry is a delta and is returned unchanged, with no home or travel check.
    if (a.mode != MC_MODE_ABSOLUTE)
        return 0;
    if (a.home == 0) {
        u_print_hook()("mc_points: no home on axis %d (%c)\n", axis, label);
        return ERR_MC_NO_HOME;
    }
    // Travel is checked only when the axis has limits (min differs from max) and a home type other
    // than special, with a 1e-6 tolerance: with min 0 and max 10, 10.0000005 passes and 10.00001
    // fails.
    if (a.home_type != MC_HOME_TYPE_SPECIAL && a.min != a.max &&
        (double(value) < double(a.min) - 1e-6 || double(value) > double(a.max) + 1e-6)) {
        u_print_hook()("mc_points: axis %d (%c) coord=%g out of range [%g,%g]\n", axis, label,
                       double(value), double(a.min), double(a.max));
        return ERR_MC_RANGE;
    }
    // The user coordinate becomes a machine position by adding home zero and user zero in double,
    // and it is written back into the caller's array; a sum that is not finite or is beyond the
    // float range fails instead of becoming infinity.
    const double machine = double(value) + double(a.zero) + double(a.user_zero);
    if (!std::isfinite(machine) || std::fabs(machine) > double(FLT_MAX))
        return ERR_MC_RANGE;
    value = static_cast<float>(machine);
    return 0;
}

// Starts the moves between delay_motion(1) and delay_motion(0); held moves are
// cancelled when anything fails before they are released.
template <typename Moves>
int held_moves(mc_info *mc, Moves moves)
{
    // delay_motion(1) holds the moves the lambda sends until delay_motion(0) releases them. If a
    // move or the release fails, the held moves are cancelled and the first failure is returned; a
    // failure to hold returns at once.
    const vx::motion::Backend &b = ops(mc);
    int rc = b.delay_motion(mc, 1);
    if (rc != 0)
        return rc;
    rc = moves();
    if (rc == 0)
        rc = b.delay_motion(mc, 0);
    if (rc != 0)
        b.cancel_delayed_motion(mc);
    return rc;
}

float take_up(float delta, float backlash)
{
    // Backlash is taken up only in the direction of travel.
    return backlash * delta > 0 ? backlash : 0.0f;
}

// Sends a relative move of delta plus the take-up, then a move back by the take-up, so the axis
// ends delta away, approached from one side. Example: delta 0.2 and backlash 0.05 send 0.25 then
// -0.05. A zero delta returns before anything is switched.
int single_adjust(mc_info *mc, uint16_t role, float delta, float backlash, int wait)
{
    int rc = check_state(mc);
    if (rc == 0)
        rc = usable_role(mc, role);
    if (rc != 0 || delta == 0.0f)
        return rc;
    const float b = take_up(delta, backlash);
    MoveScope scope(mc, wait != 0);
    rc = scope.begin();
    if (rc == 0)
        rc = ensure_mode(mc, role, MC_MODE_RELATIVE);
    if (rc == 0)
        rc = ops(mc).move(mc, role, delta + b);
    // With a take-up, the first move must stop before the return move is sent, so it is waited for
    // even without the wait flag.
    if (rc == 0 && (b != 0.0f || wait != 0)) {
        settle_pause(mc);
        rc = mc_wait_for_stop(mc, role);
    }
    if (rc == 0 && b != 0.0f) {
        rc = ops(mc).move(mc, role, -b);
        if (rc == 0 && wait != 0) {
            settle_pause(mc);
            rc = mc_wait_for_stop(mc, role);
        }
    }
    return scope.end(rc);
}

// Shared by the Z and T moves: checks the role, forces absolute mode and sends the value through
// mc_point, so mc_points' finite, home, travel, zero and backlash handling apply.
int move_role_abs(mc_info *mc, uint16_t role, float value, int wait)
{
    int rc = usable_role(mc, role);
    if (rc != 0)
        return rc;
    MoveScope scope(mc, wait != 0);
    rc = scope.begin();
    if (rc == 0)
        rc = ensure_mode(mc, role, MC_MODE_ABSOLUTE);
    if (rc == 0)
        rc = mc_point(mc, role, value);
    if (rc == 0 && wait != 0) {
        settle_pause(mc);
        rc = mc_wait_for_stop(mc, role);
    }
    return scope.end(rc);
}

// FLT_MAX or above, +infinity included, means the value is not given; NaN counts as given because
// the comparison is false.
bool given(float value)
{
    return !(value >= FLT_MAX);
}

}  // namespace

extern "C" {

// Every entry is checked before anything moves, so one bad entry moves no axis; entries equal to
// FLT_MAX are skipped. Absolute entries are rewritten in the caller's array as machine positions.
int mc_points(mc_info *mc, float pos[MC_MAX_AXES])
{
    if (mc == nullptr || pos == nullptr)
        return vx::motion::report("mc_points: ", mc == nullptr ? ERR_MC_NOT_AVAIL : ERR_INVALID_PARAM);
    int rc = 0;
    bool any_backlash = false;
    for (uint16_t a = 0; a < MC_MAX_AXES && rc == 0; ++a) {
        if (pos[a] == FLT_MAX)
            continue;
        rc = check_entry(mc, a, pos[a]);
        any_backlash = any_backlash || mc->axis[a].backlash != 0.0f;
    }
    if (rc != 0)
        return vx::motion::report("mc_points: ", rc);
    // The first moves carry the backlash overshoot, scaled by kBacklashUnit, and are held and
    // released together. Example: a backlash of 500 adds about 0.0197 to the target.
    rc = held_moves(mc, [&] {
        for (uint16_t a = 0; a < MC_MAX_AXES; ++a) {
            if (pos[a] == FLT_MAX)
                continue;
            const float backlash = mc->axis[a].backlash;
            const float target = backlash != 0.0f ? static_cast<float>(pos[a] + backlash * kBacklashUnit)
                                                  : pos[a];
            const int r = ops(mc).move(mc, a, target);
            if (r != 0)
                return r;
        }
        return 0;
    });
    if (rc != 0)
        return vx::motion::report("mc_points: ", rc);
    // Without backlash the moves are left running, and no stop is waited for.
    settle_pause(mc);
    if (!any_backlash)
        return 0;
    // Each axis with backlash waits for its first move to stop and then moves back: in absolute
    // mode to the machine target itself, in relative mode by minus the overshoot. These return
    // moves are sent one at a time, not held.
    for (uint16_t a = 0; a < MC_MAX_AXES && rc == 0; ++a) {
        const mc_axis &axis = mc->axis[a];
        if (pos[a] == FLT_MAX || axis.backlash == 0.0f)
            continue;
        rc = mc_wait_for_stop(mc, a);
        if (rc == 0) {
            const float back = axis.mode == MC_MODE_ABSOLUTE
                                   ? pos[a]
                                   : static_cast<float>(-axis.backlash * kBacklashUnit);
            rc = ops(mc).move(mc, a, back);
        }
    }
    if (rc == 0)
        settle_pause(mc);
    return vx::motion::report("mc_points: ", rc);
}

// Fills every other entry with FLT_MAX so that mc_points checks and moves only this axis.
int mc_point(mc_info *mc, uint16_t axis, float value)
{
    int rc = check_state(mc);
    if (rc == 0 && axis >= MC_MAX_AXES) {
        u_print_hook()("mc_coordinate: axis1=%d does not exist\n", axis);
        rc = ERR_MC_INVALID_AXIS;
    }
    if (rc == 0) {
        float pos[MC_MAX_AXES];
        for (float &p : pos)
            p = FLT_MAX;
        pos[axis] = value;
        rc = mc_points(mc, pos);
    }
    return vx::motion::report("mc_point() failed - ", rc);
}

// Works like mc_point with two entries; when axis1 equals axis2, value2 overwrites value1 and that
// one axis moves to value2.
int mc_coordinate(mc_info *mc, uint16_t axis1, uint16_t axis2, float value1, float value2)
{
    int rc = check_state(mc);
    if (rc == 0 && axis1 >= MC_MAX_AXES) {
        u_print_hook()("mc_coordinate: axis1=%d does not exist\n", axis1);
        rc = ERR_MC_INVALID_AXIS;
    }
    if (rc == 0 && axis2 >= MC_MAX_AXES) {
        u_print_hook()("mc_coordinate: axis2=%d does not exist\n", axis2);
        rc = ERR_MC_INVALID_AXIS;
    }
    if (rc == 0) {
        float pos[MC_MAX_AXES];
        for (float &p : pos)
            p = FLT_MAX;
        pos[axis1] = value1;
        pos[axis2] = value2;
        rc = mc_points(mc, pos);
    }
    return vx::motion::report("mc_coordinate() failed - ", rc);
}

// A negative count_flag means value is in counts: it needs a homed axis, is truncated toward zero
// (-12.7 becomes -12), is checked against the int32 range and is converted to units, and a FLT_MAX
// result from the conversion is out of range. Any other count_flag takes value as units.
int mc_move_axis_abs(mc_info *mc, uint16_t axis, int count_flag, float value, int wait)
{
    int rc = check_state(mc);
    if (rc == 0 && axis >= MC_MAX_AXES)
        rc = ERR_MC_INVALID_AXIS;
    float target = value;
    if (rc == 0 && count_flag < 0) {
        if (mc->axis[axis].home == 0) {
            rc = ERR_MC_NO_HOME;
        } else {
            const double counts = std::trunc(double(value));
            // The negated test also rejects NaN.
            if (!(counts >= -2147483648.0 && counts <= 2147483647.0))
                rc = ERR_MC_RANGE;
            else
                target = mc_counts_to_units(mc, axis, static_cast<int32_t>(counts));
            if (rc == 0 && target == FLT_MAX)
                rc = ERR_MC_RANGE;
        }
    }
    if (rc == 0) {
        MoveScope scope(mc, wait != 0);
        rc = scope.begin();
        // Only an active axis gets its mode set; an inactive one is left for mc_points to reject.
        if (rc == 0 && mc->axis[axis].active != 0)
            rc = ensure_mode(mc, axis, MC_MODE_ABSOLUTE);
        if (rc == 0)
            rc = mc_point(mc, axis, target);
        if (rc == 0 && wait != 0) {
            settle_pause(mc);
            rc = mc_wait_for_stop(mc, axis);
        }
        rc = scope.end(rc);
    }
    return vx::motion::report("mc_move_axis_abs failed: ", rc);
}

// An axis whose value is FLT_MAX or above is left out, and at least one must be given. With both,
// mc_coordinate holds and releases the two moves together; with one, mc_point moves it alone.
int mc_move_xy_abs(mc_info *mc, float x, float y, int wait)
{
    int rc = check_state(mc);
    const bool use_x = given(x);
    const bool use_y = given(y);
    if (rc == 0 && !use_x && !use_y) {
        u_print_hook()("mc_move_xy_abs: X and Y position values are invalid\n");
        return ERR_PARAM_OUT_OF_RANGE;
    }
    if (rc == 0 && use_x)
        rc = usable_role(mc, mc->x_axis);
    if (rc == 0 && use_y)
        rc = usable_role(mc, mc->y_axis);
    if (rc == 0) {
        MoveScope scope(mc, wait != 0);
        rc = scope.begin();
        if (rc == 0 && use_x)
            rc = ensure_mode(mc, mc->x_axis, MC_MODE_ABSOLUTE);
        if (rc == 0 && use_y)
            rc = ensure_mode(mc, mc->y_axis, MC_MODE_ABSOLUTE);
        if (rc == 0) {
            if (use_x && use_y)
                rc = mc_coordinate(mc, mc->x_axis, mc->y_axis, x, y);
            else
                rc = use_x ? mc_point(mc, mc->x_axis, x) : mc_point(mc, mc->y_axis, y);
        }
        if (rc == 0 && wait != 0) {
            settle_pause(mc);
            if (use_x)
                rc = mc_wait_for_stop(mc, mc->x_axis);
            if (rc == 0 && use_y)
                rc = mc_wait_for_stop(mc, mc->y_axis);
        }
        rc = scope.end(rc);
    }
    return vx::motion::report("mc_move_xy_abs failed: ", rc);
}

int mc_move_z_abs(mc_info *mc, float z, int wait)
{
    int rc = check_state(mc);
    if (rc == 0)
        rc = move_role_abs(mc, mc->z_axis, z, wait);
    return vx::motion::report("mc_move_z_abs failed: ", rc);
}

int mc_move_t_abs(mc_info *mc, float t, int wait)
{
    int rc = check_state(mc);
    if (rc == 0)
        rc = move_role_abs(mc, mc->t_axis, t, wait);
    return vx::motion::report("mc_move_t_abs failed: ", rc);
}

// Roll and pitch are sent straight to the back-end with home zero and user zero added here, so
// mc_points' checks and backlash handling do not apply. The mode is set inside the held block, and
// an axis that is not given is skipped.
int mc_move_rp_abs(mc_info *mc, float roll, float pitch, int wait)
{
    int rc = check_state(mc);
    const bool use_roll = given(roll);
    const bool use_pitch = given(pitch);
    if (rc == 0 && !use_roll && !use_pitch) {
        u_print_hook()("mc_move_rp_abs: Roll and Pitch position values are invalid\n");
        return ERR_PARAM_OUT_OF_RANGE;
    }
    if (rc == 0 && use_roll)
        rc = usable_role(mc, mc->roll_axis);
    if (rc == 0 && use_pitch)
        rc = usable_role(mc, mc->pitch_axis);
    if (rc == 0) {
        MoveScope scope(mc, wait != 0);
        rc = scope.begin();
        if (rc == 0) {
            rc = held_moves(mc, [&] {
                int r = 0;
                const uint16_t axes[2] = {mc->roll_axis, mc->pitch_axis};
                const float values[2] = {roll, pitch};
                const bool used[2] = {use_roll, use_pitch};
                for (int i = 0; i < 2 && r == 0; ++i) {
                    if (!used[i])
                        continue;
                    const mc_axis &a = mc->axis[axes[i]];
                    r = ensure_mode(mc, axes[i], MC_MODE_ABSOLUTE);
                    if (r == 0)
                        r = ops(mc).move(mc, axes[i], values[i] + a.zero + a.user_zero);
                }
                return r;
            });
        }
        if (rc == 0 && wait != 0) {
            settle_pause(mc);
            if (use_roll)
                rc = mc_wait_for_stop(mc, mc->roll_axis);
            if (rc == 0 && use_pitch)
                rc = mc_wait_for_stop(mc, mc->pitch_axis);
        }
        rc = scope.end(rc);
    }
    return vx::motion::report("mc_move_rp_abs failed: ", rc);
}

int mc_adjust_roll(mc_info *mc, float delta, float backlash, int wait)
{
    // The role is read only from a non-null record; with null, kNoAxis is passed and
    // single_adjust's check of the state comes first.
    const int rc = single_adjust(mc, mc != nullptr ? mc->roll_axis : vx::motion::kNoAxis, delta,
                                 backlash, wait);
    return vx::motion::report("mc_adjust_roll failed: ", rc);
}

int mc_adjust_pitch(mc_info *mc, float delta, float backlash, int wait)
{
    const int rc = single_adjust(mc, mc != nullptr ? mc->pitch_axis : vx::motion::kNoAxis, delta,
                                 backlash, wait);
    return vx::motion::report("mc_adjust_pitch failed: ", rc);
}

// Roll and pitch move relatively together; an axis with a zero or not-given delta is left out, and
// when neither is left nothing is switched. The first held block sends delta plus take-up; after
// the axes with a take-up have stopped, a second held block sends their return moves. Example:
// roll 0.1 with backlash 0.02 sends 0.12 then -0.02.
int mc_adjust_tilt(mc_info *mc, float roll_delta, float pitch_delta, float roll_backlash,
                   float pitch_backlash, int wait)
{
    int rc = check_state(mc);
    const uint16_t axes[2] = {mc != nullptr ? mc->roll_axis : vx::motion::kNoAxis,
                              mc != nullptr ? mc->pitch_axis : vx::motion::kNoAxis};
    const float deltas[2] = {roll_delta, pitch_delta};
    float backs[2] = {0, 0};
    bool used[2] = {false, false};
    for (int i = 0; i < 2 && rc == 0; ++i) {
        used[i] = deltas[i] != 0.0f && given(deltas[i]);
        if (used[i]) {
            rc = usable_role(mc, axes[i]);
            backs[i] = take_up(deltas[i], i == 0 ? roll_backlash : pitch_backlash);
        }
    }
    if (rc == 0 && (used[0] || used[1])) {
        MoveScope scope(mc, wait != 0);
        rc = scope.begin();
        if (rc == 0) {
            rc = held_moves(mc, [&] {
                int r = 0;
                for (int i = 0; i < 2 && r == 0; ++i) {
                    if (!used[i])
                        continue;
                    r = ensure_mode(mc, axes[i], MC_MODE_RELATIVE);
                    if (r == 0)
                        r = ops(mc).move(mc, axes[i], deltas[i] + backs[i]);
                }
                return r;
            });
        }
        if (rc == 0)
            settle_pause(mc);
        // Axes with a take-up are waited for even without the wait flag, so that their return
        // moves follow a finished first move.
        for (int i = 0; i < 2 && rc == 0; ++i) {
            if (used[i] && (backs[i] != 0.0f || wait != 0))
                rc = mc_wait_for_stop(mc, axes[i]);
        }
        const bool any_back = (used[0] && backs[0] != 0.0f) || (used[1] && backs[1] != 0.0f);
        if (rc == 0 && any_back) {
            rc = held_moves(mc, [&] {
                int r = 0;
                for (int i = 0; i < 2 && r == 0; ++i) {
                    if (used[i] && backs[i] != 0.0f)
                        r = ops(mc).move(mc, axes[i], -backs[i]);
                }
                return r;
            });
            if (rc == 0)
                settle_pause(mc);
            for (int i = 0; i < 2 && rc == 0 && wait != 0; ++i) {
                if (used[i] && backs[i] != 0.0f)
                    rc = mc_wait_for_stop(mc, axes[i]);
            }
        }
        rc = scope.end(rc);
    }
    return vx::motion::report("mc_adjust_tilt failed: ", rc);
}

// Always uses the wait discipline and waits for Z to stop. z_delta is scaled by 1e-6 before the
// relative move, so 250 becomes 0.00025; no backlash take-up is applied, and a zero delta returns
// before anything is switched.
int mc_adjust_focus(mc_info *mc, float z_delta)
{
    int rc = check_state(mc);
    if (rc == 0 && !given(z_delta)) {
        u_print_hook()("mc_adjust_focus: Z delta value is invalid\n");
        return ERR_PARAM_OUT_OF_RANGE;
    }
    if (rc == 0)
        rc = usable_role(mc, mc->z_axis);
    if (rc != 0 || z_delta == 0.0f)
        return vx::motion::report("mc_adjust_focus failed: ", rc);
    MoveScope scope(mc, true);
    rc = scope.begin();
    if (rc == 0)
        rc = ensure_mode(mc, mc->z_axis, MC_MODE_RELATIVE);
    if (rc == 0)
        rc = ops(mc).move(mc, mc->z_axis, static_cast<float>(double(z_delta) * 1e-6));
    if (rc == 0) {
        settle_pause(mc);
        rc = mc_wait_for_stop(mc, mc->z_axis);
    }
    rc = scope.end(rc);
    return vx::motion::report("mc_adjust_focus failed: ", rc);
}

}  // extern "C"
