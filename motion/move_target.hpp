// The target of a single-axis move, shared by the back-ends (internal).
#ifndef VEXA_MOTION_MOVE_TARGET_HPP
#define VEXA_MOTION_MOVE_TARGET_HPP

#include <cstdint>

#include "motion/motion.h"

namespace vx::motion {

// The counts that a move of axis commands for value: in absolute mode the
// machine position mapped through the axis' move-correction table, in relative
// mode the delta between the mapped current and mapped new position (the current
// one read with mc_get_pos); then converted to counts. ERR_MC_RANGE when the
// table does not cover a value, else the conversion's code.
int move_counts(mc_info *mc, std::uint16_t axis, float value, std::int32_t &counts);

// After a move was commanded (rc its result): the axis counts as moved and its
// cached counts follow the move (absolute: the target; relative: advanced when
// known); after a failure they are unknown.
void note_move(mc_axis &axis, int rc, std::int32_t counts);

// The controller units of rate and acceleration as counts per second and
// counts per second squared, for the families whose controllers take those.
inline double counts_per_second(std::uint16_t rate, std::uint16_t rate_mult)
{
    return double(rate) * 8000000.0 / (double(rate_mult) * 32768.0);
}
inline double counts_per_second2(std::uint16_t accel, std::uint16_t rate_mult)
{
    return 9.77e8 / (double(accel) * double(rate_mult));
}

}  // namespace vx::motion

#endif
