// The simulator source the driver-module stand-ins answer from, attached once.
#ifndef VEXA_SIM_DMI_STANDIN_SOURCE_HPP
#define VEXA_SIM_DMI_STANDIN_SOURCE_HPP

#include <atomic>
#include <cstdint>

#include "sim/dmi_counters/dmi_standin.h"
#include "sim/standin_export.hpp"

namespace vx::sim::standin {

// The one source of the module; read on every call, from whatever thread the
// driver is called on.
inline std::atomic<const vexa_dmi_sim_source *> g_source{nullptr};

inline const vexa_dmi_sim_source *source()
{
    return g_source.load(std::memory_order_acquire);
}

// The simulator's answers, or missing (the code of a board that is not there)
// while no simulator is attached. Handles are channel + 1: no state of their own.
inline int32_t init(int32_t type, int64_t handle, int32_t *status, int32_t missing)
{
    const vexa_dmi_sim_source *s = source();
    return s != nullptr ? s->init(s->context, type, static_cast<int32_t>(handle - 1), status) : missing;
}

inline int32_t count(int32_t type, int64_t handle, int32_t *value, int32_t *status, int32_t missing)
{
    const vexa_dmi_sim_source *s = source();
    return s != nullptr ? s->count(s->context, type, static_cast<int32_t>(handle - 1), value, status) : missing;
}

inline int32_t millimetres(int32_t type, int64_t handle, double *mm, int32_t *status, int32_t missing)
{
    const vexa_dmi_sim_source *s = source();
    return s != nullptr ? s->millimetres(s->context, type, static_cast<int32_t>(handle - 1), mm, status)
                        : missing;
}

// A channel opens when its board answers.
inline int32_t open_channel(int32_t type, int32_t channel, int64_t *handle, int32_t missing)
{
    if (handle == nullptr)
        return missing;
    int32_t status = 0;
    const int32_t rc = millimetres(type, int64_t{channel} + 1, nullptr, &status, missing);
    if (rc == 0)
        *handle = int64_t{channel} + 1;
    return rc;
}

}  // namespace vx::sim::standin

STANDIN_EXPORT void VexaSimAttach(const vexa_dmi_sim_source *source)
{
    vx::sim::standin::g_source.store(source, std::memory_order_release);
}

#endif
