// Export and attach plumbing shared by the driver-module stand-ins.
#ifndef VEXA_SIM_DMI_STANDIN_EXPORT_HPP
#define VEXA_SIM_DMI_STANDIN_EXPORT_HPP

#include <atomic>

#include "sim/dmi_counters/dmi_standin.h"

#if defined(_WIN32)
#define STANDIN_EXPORT extern "C" __declspec(dllexport)
#else
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace vx::sim::standin {

// The one source of the module; read on every call, from whatever thread the
// driver is called on.
inline std::atomic<const vexa_dmi_sim_source *> g_source{nullptr};

inline const vexa_dmi_sim_source *source()
{
    return g_source.load(std::memory_order_acquire);
}

}  // namespace vx::sim::standin

STANDIN_EXPORT void VexaSimAttach(const vexa_dmi_sim_source *source)
{
    vx::sim::standin::g_source.store(source, std::memory_order_release);
}

#endif
