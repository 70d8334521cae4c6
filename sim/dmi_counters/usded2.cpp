// Stand-in for the driver module of the type-7 gauge ("USDED2.dll"). See
// position/dmi_driver_module.h.
#include "core/errors.h"
#include "sim/dmi_counters/standin_export.hpp"

namespace {

constexpr int32_t kUsded2 = 7;

}  // namespace

STANDIN_EXPORT int32_t pi_usded2_open(int32_t channel, int64_t *handle)
{
    const vexa_dmi_sim_source *s = vx::sim::standin::source();
    if (s == nullptr || handle == nullptr)
        return ERR_CANT_ACCESS_USDED2;
    int32_t status = 0;
    const int32_t rc = s->millimetres(s->context, kUsded2, channel, nullptr, &status);
    if (rc != 0)
        return rc;
    *handle = int64_t{channel} + 1;
    return 0;
}

STANDIN_EXPORT int32_t pi_usded2_pos(int64_t handle, double *millimetres)
{
    const vexa_dmi_sim_source *s = vx::sim::standin::source();
    int32_t status = 0;
    return s != nullptr ? s->millimetres(s->context, kUsded2, static_cast<int32_t>(handle - 1), millimetres, &status)
                        : ERR_CANT_ACCESS_USDED2;
}
