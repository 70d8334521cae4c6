// Stand-in for the driver module of the type-7 gauge ("USDED2.dll"). See
// position/dmi_driver_module.h.
#include "core/errors.h"
#include "sim/dmi_counters/standin_source.hpp"

namespace {

constexpr int32_t kUsded2 = 7;

}  // namespace

STANDIN_EXPORT int32_t pi_usded2_open(int32_t channel, int64_t *handle)
{
    return vx::sim::standin::open_channel(kUsded2, channel, handle, ERR_CANT_ACCESS_USDED2);
}

STANDIN_EXPORT int32_t pi_usded2_pos(int64_t handle, double *millimetres)
{
    int32_t status = 0;
    return vx::sim::standin::millimetres(kUsded2, handle, millimetres, &status, ERR_CANT_ACCESS_USDED2);
}
