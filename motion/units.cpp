// Conversions between user units and controller counts, and correction tables.
//
// Every conversion to an integer is checked: a value that is not finite or does
// not fit the integer is refused instead of wrapping, and a zero factor (a
// configuration that gives no counts per unit) is a configuration error.
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "core/errors.h"
#include "motion/axis_model.hpp"
#include "motion/motion.h"

namespace {

using vx::motion::is_rotary;

// Counts per user unit of an active axis (per degree for the rotary axes).
double counts_per_unit(const mc_info *mc, std::uint16_t axis)
{
    const mc_axis &a = mc->axis[axis];
    const double factor = static_cast<double>(a.steps) * static_cast<double>(a.pitch) *
                          static_cast<double>(a.microsteps);
    return is_rotary(mc, axis) ? factor / 360.0 : factor;
}

}  // namespace

extern "C" int mc_units_to_counts(const mc_info *mc, uint16_t axis, double value, int32_t *counts)
{
    if (counts != nullptr)
        *counts = 0;
    if (mc == nullptr || counts == nullptr)
        return ERR_INVALID_PARAM;
    if (axis >= MC_MAX_AXES)
        return ERR_MC_INVALID_AXIS;
    if (mc->axis[axis].active == 0)
        return ERR_MC_AXIS_INACTIVE;
    const double factor = counts_per_unit(mc, axis);
    if (factor == 0.0 || !std::isfinite(factor))
        return ERR_MC_CONFIG;
    const double exact = value * factor;
    if (!std::isfinite(exact))
        return ERR_MC_RANGE;
    // std::round rounds half away from zero.
    const double rounded = std::round(exact);
    if (rounded < -2147483648.0 || rounded > 2147483647.0)
        return ERR_MC_RANGE;
    *counts = static_cast<int32_t>(rounded);
    return 0;
}

extern "C" float mc_counts_to_units(const mc_info *mc, uint16_t axis, int32_t counts)
{
    if (mc == nullptr || axis >= MC_MAX_AXES)
        return FLT_MAX;
    const mc_axis &a = mc->axis[axis];
    const double factor = counts_per_unit(mc, axis);
    if (factor == 0.0 || !std::isfinite(factor))
        return FLT_MAX;
    double units = static_cast<double>(counts) / factor;
    if (a.correction != nullptr) {
        double mapped = 0;
        if (mc_correction_map(a.correction, units, &mapped) != 0)
            return FLT_MAX;
        units = mapped;
    }
    units -= static_cast<double>(a.zero);
    if (a.active != 0)
        units -= static_cast<double>(a.user_zero);
    if (axis == mc->t_axis) {
        units = std::fmod(units, 360.0);
        if (mc->y_axis != MC_AXIS_NOT_FOUND) {
            if (vx::motion::axis_active(mc, mc->y_axis)) {
                if (units > 180.0)
                    units -= 360.0;
                else if (units <= -180.0)
                    units += 360.0;
            } else if (units < 0.0) {
                units += 360.0;
            }
        }
    }
    if (!std::isfinite(units) || std::fabs(units) >= static_cast<double>(FLT_MAX))
        return FLT_MAX;
    return static_cast<float>(units);
}

extern "C" int mc_correction_map(const mc_correction *table, double value, double *mapped)
{
    if (mapped != nullptr)
        *mapped = value;
    if (table == nullptr || mapped == nullptr || table->points == nullptr || table->count < 2 ||
        !std::isfinite(value))
        return ERR_MC_RANGE;
    const mc_correction_point *p = table->points;
    const int n = table->count;
    if (value < p[0].from || value > p[n - 1].from)
        return ERR_MC_RANGE;
    // Binary search for the segment [p[lo], p[lo + 1]] that holds the value.
    int lo = 0;
    int hi = n - 1;
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        if (p[mid].from <= value)
            lo = mid;
        else
            hi = mid;
    }
    const double span = p[hi].from - p[lo].from;
    const double t = span > 0 ? (value - p[lo].from) / span : 0.0;
    *mapped = p[lo].to + t * (p[hi].to - p[lo].to);
    return 0;
}
