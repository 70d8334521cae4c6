// Stand-in for the counter driver module of the position instruments
// ("DmiCounters.dll"): the interferometer counter boards (types 1 and 2) and the
// linear encoder card (type 3). See position/dmi_driver_module.h.
#include "core/errors.h"
#include "sim/dmi_counters/standin_source.hpp"

namespace {

namespace standin = vx::sim::standin;

constexpr int32_t kOrbis = 1;
constexpr int32_t kKmi = 2;
constexpr int32_t kHeid = 3;
constexpr int32_t kMissing = ERR_POS_INSTR_COMM;
// The one type-1 board of a system.
constexpr int64_t kOrbisBoard = 1;

}  // namespace

STANDIN_EXPORT int32_t pi_orbis_init(int32_t *boardStatus)
{
    return standin::init(kOrbis, kOrbisBoard, boardStatus, kMissing);
}

STANDIN_EXPORT int32_t pi_orbis_pos(int32_t *count, int32_t *status)
{
    return standin::count(kOrbis, kOrbisBoard, count, status, kMissing);
}

STANDIN_EXPORT int32_t pi_kmi_open(int32_t channel, int64_t *handle)
{
    return standin::open_channel(kKmi, channel, handle, kMissing);
}

STANDIN_EXPORT int32_t pi_kmi_init(int64_t handle, int32_t *status)
{
    return standin::init(kKmi, handle, status, kMissing);
}

STANDIN_EXPORT int32_t pi_kmi_pos(int64_t handle, int32_t *count, int32_t *status)
{
    return standin::count(kKmi, handle, count, status, kMissing);
}

STANDIN_EXPORT int32_t pi_heid_open(int32_t channel, int64_t *handle)
{
    return standin::open_channel(kHeid, channel, handle, kMissing);
}

STANDIN_EXPORT int32_t pi_heid_init(int64_t handle, int32_t *status)
{
    return standin::init(kHeid, handle, status, kMissing);
}

STANDIN_EXPORT int32_t pi_heid_pos(int64_t handle, double *millimetres, int32_t *status)
{
    return standin::millimetres(kHeid, handle, millimetres, status, kMissing);
}
