// Stand-in for the counter driver module of the position instruments
// ("DmiCounters.dll"): the interferometer counter boards (types 1 and 2) and the
// linear encoder card (type 3). See position/dmi_driver_module.h.
#include "core/errors.h"
#include "sim/dmi_counters/standin_export.hpp"

namespace {

using vx::sim::standin::source;

constexpr int32_t kOrbis = 1;
constexpr int32_t kKmi = 2;
constexpr int32_t kHeid = 3;

// Handles are channel + 1: no state of their own.
int32_t channel_of(int64_t handle)
{
    return static_cast<int32_t>(handle - 1);
}

int32_t open_channel(int32_t type, int32_t channel, int64_t *handle)
{
    const vexa_dmi_sim_source *s = source();
    if (s == nullptr || handle == nullptr)
        return ERR_POS_INSTR_COMM;
    int32_t status = 0;
    // The board answers: it is there.
    const int32_t rc = s->millimetres(s->context, type, channel, nullptr, &status);
    if (rc != 0)
        return rc;
    *handle = int64_t{channel} + 1;
    return 0;
}

}  // namespace

STANDIN_EXPORT int32_t pi_orbis_init(int32_t *boardStatus)
{
    const vexa_dmi_sim_source *s = source();
    return s != nullptr ? s->init(s->context, kOrbis, 0, boardStatus) : ERR_POS_INSTR_COMM;
}

STANDIN_EXPORT int32_t pi_orbis_pos(int32_t *count, int32_t *status)
{
    const vexa_dmi_sim_source *s = source();
    return s != nullptr ? s->count(s->context, kOrbis, 0, count, status) : ERR_POS_INSTR_COMM;
}

STANDIN_EXPORT int32_t pi_kmi_open(int32_t channel, int64_t *handle)
{
    return open_channel(kKmi, channel, handle);
}

STANDIN_EXPORT int32_t pi_kmi_init(int64_t handle, int32_t *status)
{
    const vexa_dmi_sim_source *s = source();
    return s != nullptr ? s->init(s->context, kKmi, channel_of(handle), status) : ERR_POS_INSTR_COMM;
}

STANDIN_EXPORT int32_t pi_kmi_pos(int64_t handle, int32_t *count, int32_t *status)
{
    const vexa_dmi_sim_source *s = source();
    return s != nullptr ? s->count(s->context, kKmi, channel_of(handle), count, status) : ERR_POS_INSTR_COMM;
}

STANDIN_EXPORT int32_t pi_heid_open(int32_t channel, int64_t *handle)
{
    return open_channel(kHeid, channel, handle);
}

STANDIN_EXPORT int32_t pi_heid_init(int64_t handle, int32_t *status)
{
    const vexa_dmi_sim_source *s = source();
    return s != nullptr ? s->init(s->context, kHeid, channel_of(handle), status) : ERR_POS_INSTR_COMM;
}

STANDIN_EXPORT int32_t pi_heid_pos(int64_t handle, double *millimetres, int32_t *status)
{
    const vexa_dmi_sim_source *s = source();
    return s != nullptr ? s->millimetres(s->context, kHeid, channel_of(handle), millimetres, status)
                        : ERR_POS_INSTR_COMM;
}
