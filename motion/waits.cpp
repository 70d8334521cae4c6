// Waiting for motion to end, with the controller's axis errors mapped to codes.
//
// There is no overall time-out: the wait ends when every watched axis has
// stopped, on an axis error, or when the abort-check hook says so (then every
// axis is stopped first). Between polls it sleeps the controller's poll
// interval, so a long move costs a few exchanges a poll and nothing else.
#include <cmath>
#include <cstdlib>

#include "core/errors.h"
#include "core/hooks.h"
#include "core/print.h"
#include "motion/axis_model.hpp"
#include "motion/backend.hpp"
#include "motion/closed_loop.hpp"
#include "motion/motion.h"
#include "platform/clock.hpp"
#include "platform/time_scale.hpp"

namespace {

using vx::motion::check_state;
using vx::motion::ops;
using vx::motion::role_exists;

constexpr double kSettleSeconds = 5.0;
constexpr std::uint32_t kAbortSettleMs = 250;

// A closed-loop axis that the controller reports stopped: 1 when in position,
// 0 while it settles, or a code.
int settle(mc_info *mc, uint16_t axis)
{
    const char *name = "mc_wait_for_stop";
    vx::motion::amp::Status st;
    int rc = vx::motion::amp::read_status(mc, axis, st, name);
    if (rc != 0)
        return rc;
    if ((st.word & vx::motion::amp::kStatusFault) != 0) {
        vx::motion::amp::set_home_ok(mc, axis, false, name);
        return ERR_MC_CAN_AMPLIFIER_FAULT;
    }
    if ((st.word & vx::motion::amp::kStatusInPosition) != 0)
        return 1;
    const double now = vx::motion::now_seconds();
    double &start = mc->settle_start[axis];
    if (start == 0.0) {
        start = now;
        return 0;
    }
    if (now - start <= kSettleSeconds * vx::platform::time_scale())
        return 0;
    // Settling took too long: judge the position error with the loop open,
    // and close the loop again whatever the judgement.
    if ((rc = vx::motion::amp::set_closed_loop(mc, axis, false, name)) != 0)
        return rc;
    std::uint32_t window = 0;
    std::int32_t error = 0;
    rc = vx::motion::amp::read_window(mc, axis, window, name);
    if (rc == 0)
        rc = vx::motion::amp::read_position_error(mc, axis, error, name);
    const int restored = vx::motion::amp::set_closed_loop(mc, axis, true, name);
    if (rc == 0)
        rc = restored;
    if (rc != 0)
        return rc;
    return std::fabs(static_cast<double>(error)) > std::round(2.0 * window) ? ERR_MC_CAN_CLOSED_LOOP_TIMEOUT : 1;
}

// The code for an axis that stopped with an error.
int axis_error(mc_info *mc, uint16_t axis, uint16_t status)
{
    uint16_t error = 0;
    int rc = ops(mc).get_error(mc, axis, &error);
    if (rc != 0)
        return rc;
    switch (error) {
    case MC_ERR_LIMIT_SIGNAL:
        return ERR_MC_AXIS_AT_LIMIT;
    case MC_ERR_Z_STOP:
        return ERR_MC_Z_AXIS_HIT_Z_STOP;
    case MC_ERR_KILL_SWITCH:
        return ERR_MC_KILL_SWITCH;
    default:
        break;
    }
    uint8_t external = 0;
    uint8_t fault = 0;
    if (ops(mc).get_supports_external_closed_loop(mc, axis, &external) == 0 && external != 0 &&
        ops(mc).get_external_closed_loop_amp_fault(mc, axis, &fault) == 0 && fault != 0)
        return ERR_MC_CAN_AMPLIFIER_FAULT;
    u_print_hook()("mc_wait_for_stop: axis %d  err = %d\n", axis, error);
    u_print_hook()("status = %s\n", mc_status_name(status, error));
    return ERR_MC_MISC;
}

// One look at the watched axes: 1 while one still moves, 0 when all stopped,
// or a code.
int poll_once(mc_info *mc, uint16_t axis)
{
    const vx::motion::Backend &b = ops(mc);
    uint16_t controller = 0;
    uint16_t status[MC_MAX_AXES] = {};
    int rc = b.get_status(mc, MC_CONTROLLER, &controller);
    if (rc != 0)
        return rc;
    if (controller == MC_ERR_KILL_SWITCH)
        return ERR_MC_KILL_SWITCH;
    if ((rc = b.get_status(mc, MC_ALL_AXES, status)) != 0)
        return rc;
    bool moving = false;
    for (uint16_t a = 0; a < MC_MAX_AXES; ++a) {
        mc_axis &ax = mc->axis[a];
        if ((axis != MC_ALL_AXES && a != axis) || ax.active == 0 || ax.joy_on != 0 || ax.moved == 0)
            continue;
        const uint16_t s = status[a];
        if (s == MC_STATUS_MOVING) {
            moving = true;
            continue;
        }
        if (s != MC_STATUS_NOT_MOVING) {
            // Where an axis stopped on an error is not where it was sent.
            ax.pos = MC_POS_UNKNOWN;
            return axis_error(mc, a, s);
        }
        uint8_t external = 0;
        if ((rc = b.get_supports_external_closed_loop(mc, a, &external)) != 0)
            return rc;
        int in_position = 1;
        if (external != 0 && mc->mc_type == MC_TYPE_SERIAL) {
            in_position = settle(mc, a);
            if (in_position < 0 || in_position > 1)
                return in_position;
        }
        if (in_position == 1)
            ax.moved = 0;
        else
            moving = true;
    }
    return moving ? 1 : 0;
}

int role_wait(mc_info *mc, uint16_t role)
{
    if (!role_exists(role))
        return ERR_MC_INVALID_AXIS;
    if (mc->axis[role].active == 0)
        return ERR_MC_AXIS_INACTIVE;
    return mc_wait_for_stop(mc, role);
}

}  // namespace

extern "C" {

int mc_wait_for_stop(mc_info *mc, uint16_t axis)
{
    if (mc == nullptr)
        return ERR_MC_NOT_AVAIL;
    if (axis > MC_ALL_AXES)
        return ERR_MC_INVALID_AXIS;
    if (axis < MC_MAX_AXES) {
        if (mc->axis[axis].active == 0) {
            u_print_hook()("mc_wait_for_stop: axis inactive\n");
            return ERR_MC_AXIS_INACTIVE;
        }
        if (mc->axis[axis].joy_on != 0) {
            u_print_hook()("mc_wait_for_stop: joy on\n");
            return ERR_MC_MISC;
        }
    }
    for (uint16_t a = 0; a < MC_MAX_AXES; ++a) {
        if (axis == MC_ALL_AXES || a == axis)
            mc->settle_start[a] = 0.0;
    }
    for (;;) {
        int rc = check_state(mc);
        if (rc == 0)
            rc = poll_once(mc, axis);
        if (rc != 1)
            return rc;
        if (u_abort_check(mc) != 0) {
            ops(mc).stop(mc, MC_ALL_AXES);
            vx::motion::forget_positions(mc, MC_ALL_AXES);
            vx::platform::sleep_ms(kAbortSettleMs);
            return ERR_DUNEPORT_ABORTED;
        }
        vx::platform::sleep_ms(mc->poll_interval_ms);
    }
}

int mc_wait_xy(mc_info *mc)
{
    int rc = check_state(mc);
    if (rc == 0 && !role_exists(mc->x_axis) && !role_exists(mc->y_axis)) {
        u_print_hook()("mc_wait_xy: X or Y axes do not exist\n");
        rc = ERR_MC_INVALID_AXIS;
    }
    if (rc == 0 && role_exists(mc->x_axis) && mc->axis[mc->x_axis].active == 0) {
        u_print_hook()("mc_wait_xy: X axis is inactive\n");
        rc = ERR_MC_AXIS_INACTIVE;
    }
    if (rc == 0 && role_exists(mc->y_axis) && mc->axis[mc->y_axis].active == 0) {
        u_print_hook()("mc_wait_xy: Y axis is inactive\n");
        rc = ERR_MC_AXIS_INACTIVE;
    }
    if (rc == 0 && role_exists(mc->x_axis))
        rc = mc_wait_for_stop(mc, mc->x_axis);
    if (rc == 0 && role_exists(mc->y_axis))
        rc = mc_wait_for_stop(mc, mc->y_axis);
    return vx::motion::report("mc_wait_xy failed: ", rc);
}

int mc_wait_z(mc_info *mc)
{
    int rc = check_state(mc);
    if (rc == 0)
        rc = role_wait(mc, mc->z_axis);
    return vx::motion::report("mc_wait_z failed: ", rc);
}

int mc_wait_t(mc_info *mc)
{
    int rc = check_state(mc);
    if (rc == 0)
        rc = role_wait(mc, mc->t_axis);
    return vx::motion::report("mc_wait_t failed: ", rc);
}

int mc_wait_rp(mc_info *mc)
{
    int rc = check_state(mc);
    if (rc == 0)
        rc = role_wait(mc, mc->roll_axis);
    if (rc == 0)
        rc = role_wait(mc, mc->pitch_axis);
    return vx::motion::report("mc_wait_rp failed: ", rc);
}

}  // extern "C"
