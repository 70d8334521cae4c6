// Small helpers over the axis model shared by the motion layer's files (internal).
#ifndef VEXA_MOTION_AXIS_MODEL_HPP
#define VEXA_MOTION_AXIS_MODEL_HPP

#include <cfloat>
#include <cstdint>

#include "core/errors.h"
#include "core/print.h"
#include "motion/motion.h"

namespace vx::motion {

// A role names an axis when it holds 0 to 7; MC_AXIS_NOT_FOUND and any other
// value of 8 or more mean none.
constexpr std::uint16_t kNoAxis = MC_AXIS_NOT_FOUND;

inline bool role_exists(std::uint16_t role)
{
    return role < MC_MAX_AXES;
}

inline bool axis_active(const mc_info *mc, std::uint16_t axis)
{
    return axis < MC_MAX_AXES && mc->axis[axis].active != 0;
}

// Roll, pitch and T: the axes whose unit is the degree (360 rule).
inline bool is_rotary(const mc_info *mc, std::uint16_t axis)
{
    return axis == mc->roll_axis || axis == mc->pitch_axis || axis == mc->t_axis;
}

inline char label_of(const mc_info *mc, std::uint16_t axis)
{
    return axis < MC_MAX_AXES ? mc->axis[axis].label : '?';
}

// The cached counts of the axes become unknown (axis 8: all of them).
inline void forget_positions(mc_info *mc, std::uint16_t axis)
{
    for (std::uint16_t a = 0; a < MC_MAX_AXES; ++a) {
        if (axis >= MC_MAX_AXES || a == axis)
            mc->axis[a].pos = MC_POS_UNKNOWN;
    }
}

// Prints the message (its text before the code's catalogue name) and returns
// the code; nothing for 0.
inline int report(const char *message, int code)
{
    if (code != 0)
        u_print_hook()("%s%s\n", message, err_name(code));
    return code;
}

// Seconds of the monotonic clock (performance counter).
double now_seconds() noexcept;

// The state check of every checked operation.
int check_state(const mc_info *mc) noexcept;

}  // namespace vx::motion

#endif
