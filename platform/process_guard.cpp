// The portable half of the cross-process guard: the scoped name.
#include "platform/process_guard.hpp"

#include "platform/system.hpp"

namespace vx::platform {

std::string guard_system_name(const char *name)
{
    std::string full = name != nullptr ? name : "";
    if (auto scope = env_value(kGuardScopeVariable); scope && !scope->empty())
        full += "." + *scope;
    return full;
}

}  // namespace vx::platform
