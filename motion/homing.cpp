// Homing through the back-end, and smart Z homing by system type.
#include <cmath>

#include "core/errors.h"
#include "core/print.h"
#include "instrument/sysinfo.h"
#include "motion/axis_model.hpp"
#include "motion/backend.hpp"
#include "motion/motion.h"
#include "position/position.h"

namespace {

using vx::motion::check_state;
using vx::motion::ops;

int home_list(mc_info *mc, const uint16_t *axes, int count, uint32_t flag)
{
    const int rc = check_state(mc);
    return rc != 0 ? rc : ops(mc).home_multiple_axes(mc, axes, count, flag);
}

bool homes_by_z_procedure(int32_t type)
{
    return (type >= 4 && type <= 7) || (type >= 11 && type <= 13) || (type >= 19 && type <= 23) ||
           (type >= 27 && type <= 35);
}

// The Z zero from the position instrument: the instrument reads the stage in
// inches and the reading's negation becomes the Z user zero.
int zero_from_instrument(sysInfo *si, mc_info *mc)
{
    double reading = HUGE_VAL;
    const int rc = pi_dmiCtrl_readPosUnits(&si->position.dmi, PI_UNIT_INCH, &reading);
    if (rc != 0)
        return rc;
    // A reading that is no number (the instrument gave none) must not become a
    // zero every later Z position is measured from.
    if (!std::isfinite(reading) || std::fabs(reading) > 3.4e38)
        return ERR_POS_INSTR_READ;
    return mc_set_user_zero(mc, mc->z_axis, static_cast<float>(-reading));
}

}  // namespace

extern "C" {

int mc_home_stage_axes(mc_info *mc)
{
    if (mc == nullptr)
        return ERR_MC_NOT_AVAIL;
    const uint16_t axes[5] = {mc->x_axis, mc->y_axis, mc->t_axis, mc->upper_b_axis, mc->upper_a_axis};
    return home_list(mc, axes, 5, 0);
}

int mc_home_tilt_axes(mc_info *mc)
{
    if (mc == nullptr)
        return ERR_MC_NOT_AVAIL;
    const uint16_t axes[2] = {mc->roll_axis, mc->pitch_axis};
    return home_list(mc, axes, 2, 0);
}

int mc_home_all_axes(mc_info *mc, uint32_t flag)
{
    if (mc == nullptr)
        return ERR_MC_NOT_AVAIL;
    const uint16_t axes[8] = {mc->z_axis,       mc->x_axis,       mc->y_axis,     mc->t_axis,
                              mc->upper_b_axis, mc->upper_a_axis, mc->pitch_axis, mc->roll_axis};
    return home_list(mc, axes, 8, flag);
}

int mc_smart_z_home(sysInfo *si, mc_info *mc)
{
    if (si == nullptr) {
        u_print_hook()("mc_smart_z_home: System info parameter is NULL\n");
        return ERR_INVALID_PARAM;
    }
    int rc = check_state(mc);
    if (rc == 0) {
        const vx::motion::Backend &b = ops(mc);
        const int32_t type = si->sysType;
        if (homes_by_z_procedure(type))
            rc = b.z_home(mc, si->motion.systemId);
        else if (type == 17)
            rc = b.find_home(mc, mc->z_axis);
        else if (vx::motion::axis_active(mc, mc->z_axis) && mc->axis[mc->z_axis].home != 0)
            rc = mc_set_focus_zero(mc);
        else
            rc = b.find_home(mc, mc->z_axis);
    }
    if (rc == 0)
        rc = check_state(mc);
    if (rc == 0 && mc_get_z_home_type(mc, si->motion.systemId) == MC_HOME_TYPE_SPECIAL &&
        si->position.dmi.devType != PI_TYPE_NONE && si->position.zReference != 0)
        rc = zero_from_instrument(si, mc);
    return vx::motion::report("mc_smart_z_home failed: ", rc);
}

}  // extern "C"
