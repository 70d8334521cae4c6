// User zeros: the operator's origin of an axis, kept apart from the configured
// zero. A zeroing that fails leaves the previous user zero in place.
#include <cmath>
#include <initializer_list>

#include "core/errors.h"
#include "core/print.h"
#include "motion/axis_model.hpp"
#include "motion/motion.h"

namespace {

using vx::motion::check_state;
using vx::motion::role_exists;

// The current position of axis becomes its user zero, under a pushed
// joystick-off. 0 or a code; on failure the previous zero stays.
int zero_here(mc_info *mc, uint16_t axis)
{
    // The user zero is cleared before the read, so mc_get_pos runs with none set on this axis.
    // previous and previous_set keep the old pair to put back if the reading fails. Callers check
    // home and activity.
    mc_axis &a = mc->axis[axis];
    const float previous = a.user_zero;
    const uint8_t previous_set = a.user_zero_set;
    a.user_zero = 0;
    a.user_zero_set = 0;
    float here = 0;
    const int rc = mc_get_pos(mc, axis, &here);
    // A reading counts only when rc is 0 and the number is finite. A NaN with rc 0 still restores
    // the old zero and yields ERR_MC_GET_POS, since rc holds no code to return.
    if (rc == 0 && std::isfinite(here)) {
        a.user_zero = here;
        a.user_zero_set = 1;
        return 0;
    }
    a.user_zero = previous;
    a.user_zero_set = previous_set;
    return rc != 0 ? rc : ERR_MC_GET_POS;
}

using Role = uint16_t mc_info::*;

// role points at one of mc_info's axis-number fields (z_axis, pitch_axis or roll_axis), so one
// body serves every role. mc is checked before mc->*role is read, and a role that names no axis
// gives ERR_MC_INVALID_AXIS.
int set_role_zero(mc_info *mc, Role role, float value)
{
    if (mc == nullptr)
        return ERR_MC_NOT_AVAIL;
    return role_exists(mc->*role) ? mc_set_user_zero(mc, mc->*role, value) : ERR_MC_INVALID_AXIS;
}

int clear_role_zero(mc_info *mc, Role role)
{
    if (mc == nullptr)
        return ERR_MC_NOT_AVAIL;
    return role_exists(mc->*role) ? mc_clear_user_zero(mc, mc->*role) : ERR_MC_INVALID_AXIS;
}

// Gives 0.0f for a null mc, an inactive axis, a cleared zero (clearing stores 0) and a zero set to
// 0 alike; only mc_is_user_zero_set tells these apart.
float role_user_zero(const mc_info *mc, uint16_t role)
{
    return mc != nullptr && vx::motion::axis_active(mc, role) ? mc->axis[role].user_zero : 0.0f;
}

}  // namespace

extern "C" {

// The first check that fails decides the code: an inactive axis with no home gives
// ERR_MC_AXIS_INACTIVE, not ERR_MC_NO_HOME. A zero is stored only on an active, homed axis that
// has a home, and only when value is finite.
int mc_set_user_zero(mc_info *mc, uint16_t axis, float value)
{
    int rc = check_state(mc);
    if (rc != 0)
        return rc;
    if (axis >= MC_MAX_AXES)
        return ERR_MC_INVALID_AXIS;
    mc_axis &a = mc->axis[axis];
    if (a.active == 0)
        return ERR_MC_AXIS_INACTIVE;
    if (a.home_type == 0)
        return ERR_MC_NO_HOME;
    if (a.home == 0)
        return ERR_MC_AXIS_NOT_HOMED;
    // Every later position of the axis is measured from it.
    if (!std::isfinite(value))
        return ERR_PARAM_OUT_OF_RANGE;
    a.user_zero = value;
    a.user_zero_set = 1;
    return 0;
}

// Clearing needs an active axis but no home, so a zero can be dropped on an axis that has not
// homed.
int mc_clear_user_zero(mc_info *mc, uint16_t axis)
{
    int rc = check_state(mc);
    if (rc != 0)
        return rc;
    if (axis >= MC_MAX_AXES)
        return ERR_MC_INVALID_AXIS;
    if (mc->axis[axis].active == 0)
        return ERR_MC_AXIS_INACTIVE;
    mc->axis[axis].user_zero = 0;
    mc->axis[axis].user_zero_set = 0;
    return 0;
}

// Skips check_state: gives 0 for a null mc, an axis that axis_active rejects, or a zero never set.
int mc_is_user_zero_set(const mc_info *mc, uint16_t axis)
{
    return mc != nullptr && vx::motion::axis_active(mc, axis) ? mc->axis[axis].user_zero_set : 0;
}

int mc_set_z_user_zero(mc_info *mc, float value)
{
    return set_role_zero(mc, &mc_info::z_axis, value);
}

int mc_clear_z_user_zero(mc_info *mc)
{
    return clear_role_zero(mc, &mc_info::z_axis);
}

int mc_is_z_user_zero_set(const mc_info *mc)
{
    return mc != nullptr ? mc_is_user_zero_set(mc, mc->z_axis) : 0;
}

int mc_set_pitch_user_zero(mc_info *mc, float value)
{
    return set_role_zero(mc, &mc_info::pitch_axis, value);
}

int mc_clear_pitch_user_zero(mc_info *mc)
{
    return clear_role_zero(mc, &mc_info::pitch_axis);
}

int mc_is_pitch_user_zero_set(const mc_info *mc)
{
    return mc != nullptr ? mc_is_user_zero_set(mc, mc->pitch_axis) : 0;
}

int mc_set_roll_user_zero(mc_info *mc, float value)
{
    return set_role_zero(mc, &mc_info::roll_axis, value);
}

int mc_clear_roll_user_zero(mc_info *mc)
{
    return clear_role_zero(mc, &mc_info::roll_axis);
}

int mc_is_roll_user_zero_set(const mc_info *mc)
{
    return mc != nullptr ? mc_is_user_zero_set(mc, mc->roll_axis) : 0;
}

float mc_get_z_user_zero(const mc_info *mc)
{
    return role_user_zero(mc, mc != nullptr ? mc->z_axis : vx::motion::kNoAxis);
}

float mc_get_pitch_user_zero(const mc_info *mc)
{
    return role_user_zero(mc, mc != nullptr ? mc->pitch_axis : vx::motion::kNoAxis);
}

float mc_get_roll_user_zero(const mc_info *mc)
{
    return role_user_zero(mc, mc != nullptr ? mc->roll_axis : vx::motion::kNoAxis);
}

// Unlike the setters, this reads the position: the Z zero becomes where Z stands now. The home and
// homed checks each print a line when they fail.
int mc_set_focus_zero(mc_info *mc)
{
    int rc = check_state(mc);
    if (rc != 0)
        return rc;
    const uint16_t z = mc->z_axis;
    if (!role_exists(z))
        return ERR_MC_INVALID_AXIS;
    const mc_axis &a = mc->axis[z];
    if (a.active == 0)
        return ERR_MC_AXIS_INACTIVE;
    if (a.home_type == 0) {
        u_print_hook()("mc_set_focus_zero: Z axis does not have a home\n");
        return ERR_MC_NO_HOME;
    }
    if (a.home == 0) {
        u_print_hook()("mc_set_focus_zero: Z has not found home\n");
        return ERR_MC_AXIS_NOT_HOMED;
    }
    // Joystick off is pushed before the read; if the push fails nothing has changed and nothing is
    // popped.
    rc = mc_push_joystick(mc, 0);
    if (rc != 0)
        return rc;
    rc = zero_here(mc, z);
    // The pop runs whether or not the zero was taken. A zeroing error wins: if zero_here fails and
    // the pop returns 0, the zeroing error is returned. If the zero is taken and the pop fails,
    // the pop's code is returned and the new zero is kept.
    const int popped = mc_pop_joystick(mc);
    return rc != 0 ? rc : popped;
}

// Zeros whichever of roll and pitch exist, and needs at least one. A missing home here gives
// ERR_MC_SET_ZERO and is checked before activity, unlike mc_set_focus_zero.
int mc_set_tilt_zero(mc_info *mc)
{
    int rc = check_state(mc);
    if (rc != 0)
        return vx::motion::report("mc_set_tilt_zero failed: ", rc);
    const bool has_roll = role_exists(mc->roll_axis);
    const bool has_pitch = role_exists(mc->pitch_axis);
    if (!has_roll && !has_pitch)
        return vx::motion::report("mc_set_tilt_zero failed: ", ERR_MC_INVALID_AXIS);
    struct Tilt {
        bool present;
        uint16_t axis;
        const char *no_home;
        const char *inactive;
    };
    const Tilt tilts[2] = {
        {has_roll, mc->roll_axis, "mc_set_tilt_zero: Roll axis does not have a home\n",
         "mc_set_tilt_zero: Roll axis is inactive\n"},
        {has_pitch, mc->pitch_axis, "mc_set_tilt_zero: Pitch axis does not have a home\n",
         "mc_set_tilt_zero: Pitch axis is inactive\n"},
    };
    // rc is 0 on entry, since check_state passed. Roll is checked before pitch, and the first axis
    // that fails returns before the joystick is pushed.
    for (const Tilt &t : tilts) {
        if (!t.present)
            continue;
        const mc_axis &a = mc->axis[t.axis];
        if (a.home_type == 0) {
            u_print_hook()("%s", t.no_home);
            rc = ERR_MC_SET_ZERO;
        } else if (a.active == 0) {
            u_print_hook()("%s", t.inactive);
            rc = ERR_MC_AXIS_INACTIVE;
        } else if (a.home == 0) {
            rc = ERR_MC_AXIS_NOT_HOMED;
        }
        if (rc != 0)
            return vx::motion::report("mc_set_tilt_zero failed: ", rc);
    }
    rc = mc_push_joystick(mc, 0);
    if (rc != 0)
        return vx::motion::report("mc_set_tilt_zero failed: ", rc);
    // Both old pairs are saved before either zero is taken, since zero_here restores only the axis
    // it failed on.
    const float before[2] = {has_roll ? mc->axis[mc->roll_axis].user_zero : 0.0f,
                             has_pitch ? mc->axis[mc->pitch_axis].user_zero : 0.0f};
    const uint8_t before_set[2] = {has_roll ? mc->axis[mc->roll_axis].user_zero_set : uint8_t{0},
                                   has_pitch ? mc->axis[mc->pitch_axis].user_zero_set : uint8_t{0}};
    // Roll is zeroed first, then pitch, and the loop stops at the first failure. Example: roll is
    // taken, then pitch's read fails, so roll's new zero is put back from before[0] below.
    for (int i = 0; i < 2 && rc == 0; ++i) {
        if (tilts[i].present)
            rc = zero_here(mc, tilts[i].axis);
    }
    if (rc != 0) {
        // Both zeros or neither: the roll zero already taken goes back too.
        for (int i = 0; i < 2; ++i) {
            if (tilts[i].present) {
                mc->axis[tilts[i].axis].user_zero = before[i];
                mc->axis[tilts[i].axis].user_zero_set = before_set[i];
            }
        }
    }
    const int popped = mc_pop_joystick(mc);
    // The pop always follows the push, and a zeroing error wins over the pop's code; even a result
    // of 0 goes through report.
    return vx::motion::report("mc_set_tilt_zero failed: ", rc != 0 ? rc : popped);
}

// Stores the given values, so nothing is read and no joystick is pushed. Both axes must pass every
// check, and both values must be finite, before either is written. Pitch comes before roll in the
// arguments.
int mc_set_tilt_zero_to(mc_info *mc, float pitch_zero, float roll_zero)
{
    int rc = check_state(mc);
    if (rc != 0)
        return rc;
    const uint16_t r = mc->roll_axis;
    const uint16_t p = mc->pitch_axis;
    if (!role_exists(r) || !role_exists(p)) {
        u_print_hook()("mc_set_tilt_zero_to: The Roll and/or Pitch axis does not exist\n");
        return ERR_MC_INVALID_AXIS;
    }
    const mc_axis &ra = mc->axis[r];
    const mc_axis &pa = mc->axis[p];
    if (ra.active == 0 || pa.active == 0) {
        u_print_hook()("mc_set_tilt_zero_to: The Roll and/or Pitch axis does is not active\n");
        return ERR_MC_AXIS_INACTIVE;
    }
    if (ra.home_type == 0 || pa.home_type == 0) {
        u_print_hook()("mc_set_tilt_zero_to: The Roll and/or Pitch axis does not have a home\n");
        return ERR_MC_NO_HOME;
    }
    if (ra.home == 0 || pa.home == 0) {
        u_print_hook()("mc_set_tilt_zero_to: The Roll and/or Pitch axis has not been homed\n");
        return ERR_MC_AXIS_NOT_HOMED;
    }
    if (!std::isfinite(pitch_zero) || !std::isfinite(roll_zero))
        return ERR_PARAM_OUT_OF_RANGE;
    mc->axis[p].user_zero = pitch_zero;
    mc->axis[p].user_zero_set = 1;
    mc->axis[r].user_zero = roll_zero;
    mc->axis[r].user_zero_set = 1;
    return 0;
}

// Needs both axes to exist and be active, but no home; sets both pairs to 0 and unset.
int mc_unset_tilt_zero(mc_info *mc)
{
    int rc = check_state(mc);
    if (rc != 0)
        return rc;
    const uint16_t r = mc->roll_axis;
    const uint16_t p = mc->pitch_axis;
    if (!role_exists(r) || !role_exists(p)) {
        u_print_hook()("mc_unset_tilt_zero: The Roll and/or Pitch axis does not exist\n");
        return ERR_MC_INVALID_AXIS;
    }
    if (mc->axis[r].active == 0 || mc->axis[p].active == 0) {
        u_print_hook()("mc_unset_tilt_zero: The Roll and/or Pitch axis does is not active\n");
        return ERR_MC_AXIS_INACTIVE;
    }
    for (uint16_t a : {r, p}) {
        mc->axis[a].user_zero = 0;
        mc->axis[a].user_zero_set = 0;
    }
    return 0;
}

}  // extern "C"
