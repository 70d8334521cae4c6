// Binding the bus library: once, from whichever thread needs it first.
#include "can/can_library.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "can/can_library.hpp"
#include "core/errors.h"
#include "core/print.h"
#include "platform/module.hpp"

namespace vx::can {
namespace {

// Shared by every caller: once guards the single binding attempt; table is filled in place and
// published through bound only when every entry point was found, so a reader never sees a
// half-filled table; test_table, when set, wins over the module in bus().
struct Binding {
    std::once_flag once;
    vx::platform::Module module;
    BusLibrary table{};
    std::atomic<const BusLibrary *> bound{nullptr};
    std::atomic<const BusLibrary *> test_table{nullptr};
    std::optional<vx::platform::ModuleVersion> version;
};

// Kept for the life of the process: the module's threads may call the handlers
// while static objects are destroyed at exit, so the module is never unloaded.
Binding &binding()
{
    // A function-local static is initialised once even when first calls race, so every thread gets
    // the same object, and it is never deleted.
    static Binding *b = new Binding;
    return *b;
}

// Stores the entry point, or null, in slot and appends a missing name to a comma-separated list,
// so that a single message can name them all, e.g. "CAN_Connect, CAN_GetPDO".
template <typename F>
void look_up(const vx::platform::Module &m, const char *name, F &slot, std::string &missing)
{
    slot = m.function<F>(name);
    if (slot == nullptr) {
        if (!missing.empty())
            missing += ", ";
        missing += name;
    }
}

// Every failure returns with bound still null; since the once flag is then spent, the layer stays
// unbound for the rest of the process.
void bind(Binding &b)
{
    if (!b.module.load(VEXA_CANOPEN_MODULE)) {
        u_print_hook()("%s: cannot load the CAN bus library %s: %s\n", "can_library_bind",
                       VEXA_CANOPEN_MODULE, b.module.error().c_str());
        return;
    }
    BusLibrary &t = b.table;
    std::string missing;
    look_up(b.module, "CAN_EnumerateBridges", t.EnumerateBridges, missing);
    look_up(b.module, "CAN_Connect", t.Connect, missing);
    look_up(b.module, "CAN_GetFirmwareVersion", t.GetFirmwareVersion, missing);
    look_up(b.module, "CAN_GetBridgeConfiguration", t.GetBridgeConfiguration, missing);
    look_up(b.module, "CAN_SetBridgeConfiguration", t.SetBridgeConfiguration, missing);
    look_up(b.module, "CAN_GetLastBridgeError", t.GetLastBridgeError, missing);
    look_up(b.module, "CAN_ResetBridge", t.ResetBridge, missing);
    look_up(b.module, "CAN_EnumerateNodes", t.EnumerateNodes, missing);
    look_up(b.module, "CAN_FindNode", t.FindNode, missing);
    look_up(b.module, "CAN_GetNodeState", t.GetNodeState, missing);
    look_up(b.module, "CAN_SDORead", t.SDORead, missing);
    look_up(b.module, "CAN_SDOWrite", t.SDOWrite, missing);
    look_up(b.module, "CAN_RegisterEvents", t.RegisterEvents, missing);
    look_up(b.module, "CAN_RegisterPDO", t.RegisterPDO, missing);
    look_up(b.module, "CAN_UnregisterPDOs", t.UnregisterPDOs, missing);
    look_up(b.module, "CAN_GetPDO", t.GetPDO, missing);
    look_up(b.module, "CAN_Disconnect", t.Disconnect, missing);
    if (!missing.empty()) {
        u_print_hook()("%s: the CAN bus library %s has no entry point %s\n", "can_library_bind",
                       b.module.file().c_str(), missing.c_str());
        return;
    }
    // version is written before the release store, so a thread that acquires a non-null bound also
    // sees it.
    b.version = b.module.version();
    b.bound.store(&t, std::memory_order_release);
}

const BusLibrary *bound_library()
{
    Binding &b = binding();
    // The catch keeps an exception from leaving call_once, so the attempt counts as done and is
    // not retried by later callers.
    std::call_once(b.once, [&b] {
        try {
            bind(b);
        } catch (...) {
            // Out of memory while binding: the layer stays unbound.
        }
    });
    return b.bound.load(std::memory_order_acquire);
}

}  // namespace

// The test table is checked on every call and before any binding, so a test can run without the
// module ever being loaded.
const BusLibrary *bus() noexcept
{
    if (const BusLibrary *t = binding().test_table.load(std::memory_order_acquire))
        return t;
    return bound_library();
}

void use_bus_for_tests(const BusLibrary *table) noexcept
{
    binding().test_table.store(table, std::memory_order_release);
}

}  // namespace vx::can

extern "C" {

int can_library_bind(void)
{
    return vx::can::bound_library() != nullptr ? 0 : ERR_CAN_NOT_AVAIL;
}

int can_library_version(int32_t *major, int32_t *minor)
{
    if (major == nullptr || minor == nullptr)
        return ERR_INVALID_PARAM;
    *major = 0;
    *minor = 0;
    if (vx::can::bound_library() == nullptr)
        return ERR_CAN_NOT_AVAIL;
    // A module that declares no version leaves the zeros stored above.
    if (const auto &v = vx::can::binding().version) {
        *major = v->major;
        *minor = v->minor;
    }
    return 0;
}

int can_enumerate_bridges(uint8_t *entries, int32_t capacity, int32_t *found)
{
    if (entries == nullptr || found == nullptr || capacity <= 0)
        return ERR_INVALID_PARAM;
    *found = 0;
    const vx::can::BusLibrary *b = vx::can::bus();
    if (b == nullptr)
        return ERR_CAN_NOT_AVAIL;
    // Never asks for more than CAN_MAX_BRIDGES entries even when the caller's buffer is larger;
    // with capacity 20 the library may fill only CAN_MAX_BRIDGES.
    const int32_t asked = capacity < CAN_MAX_BRIDGES ? capacity : CAN_MAX_BRIDGES;
    const int32_t n = b->EnumerateBridges(entries, asked);
    if (n < 0)
        return ERR_CAN_FINDING_BRIDGE;
    // The count is the library's word only up to the room it was given.
    *found = n < asked ? n : asked;
    return 0;
}

// Major numbers decide first; minors are compared only on equal majors, so 1.11 against 1.12 gives
// -1.
int can_version_compare(int32_t major_a, int32_t minor_a, int32_t major_b, int32_t minor_b)
{
    if (major_a != major_b)
        return major_a < major_b ? -1 : 1;
    if (minor_a != minor_b)
        return minor_a < minor_b ? -1 : 1;
    return 0;
}

}  // extern "C"
