/*
 * Turns a requested axis value into the counts a move commands, and keeps the axis' cached counts
 * in step afterwards. move_counts maps the value through the move-correction table when there is
 * one and converts it to counts; note_move is given the result of commanding those counts.
 */
#include "motion/move_target.hpp"

#include <cstdint>

#include "core/errors.h"

namespace vx::motion {

int move_counts(mc_info *mc, std::uint16_t axis, float value, std::int32_t &counts)
{
    counts = 0;
    const mc_axis &a = mc->axis[axis];
    double target = value;
    if (a.move_correction != nullptr) {
        if (a.mode == MC_MODE_ABSOLUTE) {
            if (mc_correction_map(a.move_correction, value, &target) != 0)
                return ERR_MC_RANGE;
        } else {
            float here = 0;
            double from = 0;
            double to = 0;
            if (const int rc = mc_get_pos(mc, axis, &here))
                return rc;
            if (mc_correction_map(a.move_correction, double(here) + value, &to) != 0 ||
                mc_correction_map(a.move_correction, here, &from) != 0)
                return ERR_MC_RANGE;
            // The delta is taken between mapped positions, so the table's corrections between here
            // and the target are included in the move.
            target = to - from;
        }
    }
    return mc_units_to_counts(mc, axis, target, &counts);
}

void note_move(mc_axis &a, int rc, std::int32_t counts)
{
    if (rc != 0) {
        a.pos = MC_POS_UNKNOWN;
        return;
    }
    a.moved = 1;
    if (a.mode == MC_MODE_ABSOLUTE) {
        a.pos = counts;
    } else if (a.pos != MC_POS_UNKNOWN) {
        const std::int64_t next = std::int64_t{a.pos} + counts;
        // The sum is widened to 64 bits; a sum outside int32, or one equal to MC_POS_UNKNOWN,
        // leaves the position unknown instead of wrapping.
        a.pos = next >= INT32_MIN && next <= INT32_MAX && next != MC_POS_UNKNOWN ? static_cast<std::int32_t>(next)
                                                                                : MC_POS_UNKNOWN;
    }
}

}  // namespace vx::motion
