// Status names, status printing and the homing queries of the generic layer.
#include <cstdio>

#include "core/errors.h"
#include "core/print.h"
#include "motion/axis_model.hpp"
#include "motion/backend.hpp"
#include "motion/closed_loop.hpp"
#include "motion/motion.h"

namespace {

using vx::motion::check_state;
using vx::motion::ops;
using vx::motion::role_exists;

// Indexed directly by the numeric status. Every name has the same width, so the columns of
// mc_show_status line up. Index 0 is also the fallback for values outside 0..7.
constexpr const char *kShortNames[] = {
    "Unknown         ", "Moving          ", "Not Moving      ", "Not Moving Error",
    "Unavailable     ", "Invalid Move    ", "Joystick Cntrl  ", "Kill Switch     ",
};

const char *yes_no(int flag)
{
    return flag != 0 ? "yes" : "no";
}

}  // namespace

extern "C" {

const char *mc_status_name(int status, int error)
{
    switch (status) {
    case MC_STATUS_MOVING:
        return "Axis is moving";
    case MC_STATUS_NOT_MOVING:
        return "Axis is not moving";
    case MC_STATUS_NOT_MOVING_ERROR:
        return "Axis not moving error";
    case MC_STATUS_UNAVAILABLE:
        return "Axis unavailable";
    case MC_STATUS_INVALID_MOVE:
        // The error code is consulted only for invalid-move statuses.
        switch (error) {
        case MC_ERR_AXIS_BUSY:
            return "Invalid axis move: axis busy";
        case MC_ERR_NO_HOME:
            return "Invalid axis move: no home";
        case MC_ERR_JOYSTICK_ENABLED:
            return "Invalid axis move: joystick enabled";
        case MC_ERR_MOVE_TOO_LARGE:
            return "Invalid axis move: move too large";
        default:
            return "Invalid axis move: no error ?";
        }
    case MC_STATUS_JOYSTICK:
        return "Axis under joystick control";
    case MC_STATUS_KILL_SWITCH:
        return "Kill switch";
    case MC_STATUS_UNKNOWN:
        return "unknown status value";
    default:
        return "bad status value";
    }
}

int mc_all_axes_homed(mc_info *mc)
{
    if (mc == nullptr)
        return 0;
    // A controller with no active axis reports not homed.
    bool any = false;
    for (uint16_t a = 0; a < MC_MAX_AXES; ++a) {
        if (mc->axis[a].active == 0)
            continue;
        any = true;
        uint8_t homed = 0;
        // A failed query counts as not homed and ends the scan at that axis.
        if (ops(mc).home_state(mc, a, &homed) != 0 || homed == 0)
            return 0;
    }
    return any ? 1 : 0;
}

int mc_show_status(mc_info *mc, FILE *out)
{
    int rc = check_state(mc);
    if (rc == 0 && out == nullptr)
        rc = ERR_INVALID_PARAM;
    // Zeroed, so an axis the back-end leaves unwritten prints as status 0 and no error.
    uint16_t status[MC_MAX_AXES] = {};
    uint16_t error[MC_MAX_AXES] = {};
    if (rc == 0)
        rc = ops(mc).get_status(mc, MC_ALL_AXES, status);
    if (rc == 0)
        rc = ops(mc).get_error(mc, MC_ALL_AXES, error);
    // Both queries must succeed before anything is printed.
    if (rc != 0)
        return vx::motion::report("mc_show_status failed: ", rc);
    for (int a = 0; a < MC_MAX_AXES; ++a) {
        if (mc->axis[a].active == 0)
            continue;
        const int s = status[a];
        u_print_file(out, "Axis %c  %2d", mc->axis[a].label, s);
        // An out-of-range status still prints its number first, then the fallback name.
        u_print_file(out, " %s", kShortNames[s >= 0 && s <= 7 ? s : 0]);
        // The error follows the padded name on the same line and only when positive.
        if (error[a] > 0)
            u_print_file(out, "err=%d\n", error[a]);
        else
            u_print_file(out, "\n");
    }
    return 0;
}

void mc_print_axis_config(const mc_info *mc)
{
    if (mc == nullptr)
        return;
    // The hook is fetched once for the whole listing.
    const u_print_fn print = u_print_hook();
    for (int i = 0; i < MC_MAX_AXES; ++i) {
        const mc_axis &a = mc->axis[i];
        print("axis %d\n", i);
        if (a.active == 0) {
            print(" not active\n");
            continue;
        }
        print("     label: %c\n", a.label);
        print("     steps: %d\n", a.steps);
        print("microsteps: %d\n", a.microsteps);
        print("     pitch: %f\n", static_cast<double>(a.pitch));
        print("  limit sw: %s\n", yes_no(a.limit_sw));
        print(" home type: %d\n", a.home_type);
        print("       min: %f\n", static_cast<double>(a.min));
        print("       max: %f\n", static_cast<double>(a.max));
        print("      zero: %f\n", static_cast<double>(a.zero));
        print(" user zero: %f\n", static_cast<double>(a.user_zero));
        // Any mode other than absolute prints as "rel".
        print("      mode: %s\n", a.mode == MC_MODE_ABSOLUTE ? "abs" : "rel");
        print("      home: %s\n", yes_no(a.home));
        print("     moved: %s\n", yes_no(a.moved));
        print("   pos rep: %f\n", static_cast<double>(a.pos_rep));
        print("    joy on: %s\n", yes_no(a.joy_on));
    }
}

int mc_get_z_home_type(mc_info *mc, uint32_t system_id)
{
    // No controller, no Z role or an inactive Z axis all report home type 0.
    if (mc == nullptr || !role_exists(mc->z_axis) || mc->axis[mc->z_axis].active == 0)
        return 0;
    const mc_axis &z = mc->axis[mc->z_axis];
    static const uint32_t kRangeA[][2] = {{50000, 52999},   {501000, 529999}, {59000, 59999},
                                          {591000, 599999}, {73000, 73999},   {731000, 739999},
                                          {71000, 71999}};
    bool in_a = false;
    // True when system_id lies inside any of the inclusive ranges.
    for (const auto &r : kRangeA)
        in_a = in_a || (system_id >= r[0] && system_id <= r[1]);
    // A special Z home type is reported as 1 only for an id in those ranges that mc_supports also
    // accepts. In every other case the stored type is returned.
    if (z.home_type == MC_HOME_TYPE_SPECIAL && in_a && mc_supports(2, mc, system_id))
        return 1;
    return z.home_type;
}

int mc_set_z_external_closed_loop_enabled(mc_info *mc, int enable)
{
    // With no controller, the setting goes straight to the amplifier layer.
    if (mc == nullptr)
        return vx::motion::amp::set_z_closed_loop_direct(enable != 0,
                                                         "mc_set_z_external_closed_loop_enabled");
    if (!role_exists(mc->z_axis)) {
        u_print_hook()("mcinfo->z_axis == MC_AXIS_NOT_FOUND\n");
        return ERR_MC_INVALID_AXIS;
    }
    // Any nonzero enable becomes 1 for the back-end.
    return ops(mc).set_external_closed_loop_enabled(mc, mc->z_axis, enable != 0 ? 1 : 0);
}

}  // extern "C"
