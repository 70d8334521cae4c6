// Position reading through the count cache, and the linear velocity setting.
#include <cfloat>
#include <cmath>

#include "core/errors.h"
#include "core/print.h"
#include "motion/axis_model.hpp"
#include "motion/backend.hpp"
#include "motion/motion.h"

namespace {

using vx::motion::check_state;
using vx::motion::ops;

// Uses the cached count of each axis and asks the back-end only when some active axis has no
// cached count, with one query covering all axes. Entries of inactive axes, and of axes whose
// count is still unknown, keep what the caller put there (FLT_MAX from mc_get_pos). Unlike
// read_one, it does not check home.
int read_all(mc_info *mc, float *pos)
{
    bool stale = false;
    for (const mc_axis &a : mc->axis)
        stale = stale || (a.active != 0 && a.pos == MC_POS_UNKNOWN);
    int32_t counts[MC_MAX_AXES];
    for (int i = 0; i < MC_MAX_AXES; ++i)
        counts[i] = mc->axis[i].pos;
    if (stale) {
        int32_t fresh[MC_MAX_AXES];
        const int rc = ops(mc).get_ipos(mc, MC_ALL_AXES, fresh);
        if (rc != 0)
            return rc;
        for (int i = 0; i < MC_MAX_AXES; ++i) {
            mc_axis &a = mc->axis[i];
            // An axis whose count is already cached keeps that count, even though fresh holds a
            // newer reading for it.
            if (a.active == 0 || a.pos != MC_POS_UNKNOWN)
                continue;
            counts[i] = fresh[i];
            // A joystick-driven axis moves under the operator's hand: it is read
            // every time, never cached.
            if (a.joy_on == 0)
                a.pos = fresh[i];
        }
    }
    for (uint16_t i = 0; i < MC_MAX_AXES; ++i) {
        if (mc->axis[i].active != 0 && counts[i] != MC_POS_UNKNOWN)
            pos[i] = mc_counts_to_units(mc, i, counts[i]);
    }
    return 0;
}

// Needs an active, homed axis. On a cache miss it reads that one axis and caches the count unless
// the joystick drives it. mc_counts_to_units returning FLT_MAX is taken as a failed conversion.
int read_one(mc_info *mc, uint16_t axis, float *pos)
{
    mc_axis &a = mc->axis[axis];
    if (a.active == 0)
        return ERR_MC_AXIS_INACTIVE;
    if (a.home == 0)
        return ERR_MC_NO_HOME;
    int32_t counts = a.pos;
    if (counts == MC_POS_UNKNOWN) {
        const int rc = ops(mc).get_ipos(mc, axis, &counts);
        if (rc != 0)
            return rc;
        if (a.joy_on == 0)
            a.pos = counts;
    }
    // The back-end can itself report the unknown marker, so a successful read still has to be
    // checked.
    if (counts == MC_POS_UNKNOWN)
        return ERR_MC_GET_POS;
    const float units = mc_counts_to_units(mc, axis, counts);
    if (units == FLT_MAX)
        return ERR_MC_GET_POS;
    *pos = units;
    return 0;
}

// The getters of one role.
struct RoleNames {
    const char *function;
    const char *missing;   // nullptr: nothing printed for a missing axis
    const char *inactive;
    const char *no_home;
};

// role is a pointer to member naming which role field of mc_info holds the axis. Checks run in
// order: pos not null, the state, the role exists, the axis is active, the axis is homed. Only
// then is mc_get_pos called for that one axis. A failure inside mc_get_pos is therefore printed by
// mc_get_pos and again here.
int role_pos(mc_info *mc, uint16_t mc_info::*role, const RoleNames &names, float *pos)
{
    if (pos != nullptr)
        *pos = FLT_MAX;
    int rc = pos == nullptr ? ERR_INVALID_PARAM : check_state(mc);
    // kNoAxis stands in when an earlier check failed; the rc == 0 guards below then skip every
    // branch.
    const uint16_t axis = rc == 0 ? mc->*role : vx::motion::kNoAxis;
    if (rc == 0 && !vx::motion::role_exists(axis)) {
        if (names.missing != nullptr)
            u_print_hook()("%s", names.missing);
        rc = ERR_MC_INVALID_AXIS;
    } else if (rc == 0 && mc->axis[axis].active == 0) {
        u_print_hook()("%s", names.inactive);
        rc = ERR_MC_AXIS_INACTIVE;
    } else if (rc == 0 && mc->axis[axis].home == 0) {
        u_print_hook()("%s", names.no_home);
        rc = ERR_MC_NO_HOME;
    } else if (rc == 0) {
        rc = mc_get_pos(mc, axis, pos);
    }
    if (rc != 0)
        u_print_hook()("%s() failed: %s\n", names.function, err_name(rc));
    return rc;
}

}  // namespace

extern "C" {

// With MC_ALL_AXES, pos must hold MC_MAX_AXES floats, all preset to FLT_MAX so that any axis left
// unread shows no value. Otherwise only pos[0] is used.
int mc_get_pos(mc_info *mc, uint16_t axis, float *pos)
{
    if (pos != nullptr) {
        for (int i = 0; i < (axis == MC_ALL_AXES ? MC_MAX_AXES : 1); ++i)
            pos[i] = FLT_MAX;
    }
    int rc = pos == nullptr ? ERR_INVALID_PARAM : check_state(mc);
    if (rc == 0 && axis > MC_ALL_AXES)
        rc = ERR_MC_INVALID_AXIS;
    if (rc == 0)
        rc = axis == MC_ALL_AXES ? read_all(mc, pos) : read_one(mc, axis, pos);
    return vx::motion::report("mc_get_pos() failed: ", rc);
}

// The X, Y and Z getters print a message for a missing role; pitch and roll print only the final
// failure line.
int mc_get_x_pos(mc_info *mc, float *pos)
{
    static const RoleNames names = {"mc_get_x_pos", "mc_get_x_pos: X axis does not exist\n",
                                    "mc_get_x_pos: X axis is inactive\n",
                                    "mc_get_x_pos: X axis does not have a home position\n"};
    return role_pos(mc, &mc_info::x_axis, names, pos);
}

int mc_get_y_pos(mc_info *mc, float *pos)
{
    static const RoleNames names = {"mc_get_y_pos", "mc_get_y_pos: Y axis does not exist\n",
                                    "mc_get_y_pos: Y axis is inactive\n",
                                    "mc_get_y_pos: Y axis does not have a home position\n"};
    return role_pos(mc, &mc_info::y_axis, names, pos);
}

int mc_get_z_pos(mc_info *mc, float *pos)
{
    static const RoleNames names = {"mc_get_z_pos", "mc_get_z_pos: Z axis does not exist\n",
                                    "mc_get_z_pos: Z axis is inactive\n",
                                    "mc_get_z_pos: Z axis does not have a home position\n"};
    return role_pos(mc, &mc_info::z_axis, names, pos);
}

int mc_get_pitch_pos(mc_info *mc, float *pos)
{
    static const RoleNames names = {"mc_get_pitch_pos", nullptr,
                                    "mc_get_pitch_pos: Pitch axis is inactive\n",
                                    "mc_get_pitch_pos: Pitch axis does not have a home position\n"};
    return role_pos(mc, &mc_info::pitch_axis, names, pos);
}

int mc_get_roll_pos(mc_info *mc, float *pos)
{
    static const RoleNames names = {"mc_get_roll_pos", nullptr,
                                    "mc_get_roll_pos: Roll axis is inactive\n",
                                    "mc_get_roll_pos: Roll axis does not have a home position\n"};
    return role_pos(mc, &mc_info::roll_axis, names, pos);
}

// b is the controller's rate per unit of velocity: pitch × steps × microsteps × rate_mult × 32768
// / 8000000. The velocity is rounded to a 16-bit rate, and actual gets the velocity that rate
// really gives. Example: b = 2.0 and velocity 100.3 give trunc(201.1) = 201, so actual = 100.5. A
// tiny negative product such as -0.3 rounds to 0 and is accepted.
int mc_set_lin_velocity(mc_info *mc, uint16_t axis, float velocity, float *actual)
{
    if (actual != nullptr)
        *actual = 0;
    int rc = check_state(mc);
    // Only a single axis is accepted here; MC_ALL_AXES is refused.
    if (rc == 0 && axis >= MC_MAX_AXES)
        rc = ERR_MC_INVALID_AXIS;
    double b = 0;
    double value = 0;
    if (rc == 0) {
        const mc_axis &a = mc->axis[axis];
        b = static_cast<double>(a.pitch) * a.steps * a.microsteps * a.rate_mult * 32768.0 / 8000000.0;
        if (b == 0.0 || !std::isfinite(b))
            rc = ERR_MC_CONFIG;
    }
    if (rc == 0) {
        // The controller takes a 16-bit rate: anything that does not truncate
        // into one is refused rather than wrapped.
        value = std::trunc(b * static_cast<double>(velocity) + 0.5);
        if (!std::isfinite(value) || value < 0 || value > 65535)
            rc = ERR_PARAM_OUT_OF_RANGE;
    }
    if (rc == 0)
        rc = ops(mc).set_velocity(mc, axis, static_cast<uint16_t>(value));
    if (rc == 0 && actual != nullptr)
        *actual = static_cast<float>(value / b);
    if (rc != 0)
        u_print_hook()("mc_set_lin_velocity() failed - %s\n", err_name(rc));
    return rc;
}

}  // extern "C"
