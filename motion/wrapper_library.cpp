// Binding of the motion wrapper library.
//
// The system error numbers in the binding's messages are the ones Windows gives
// for the two failures (126: the module cannot be found or loaded, 127: an entry
// point is missing), on every platform, so that the messages read the same.
#include "motion/wrapper_library.hpp"

#include <array>
#include <atomic>

#include "core/errors.h"
#include "core/print.h"
#include "platform/module.hpp"

namespace vx::motion::mwi {
namespace {

constexpr int kModuleNotLoaded = 126;
constexpr int kEntryMissing = 127;

// Each name's position must equal its Entry value, because look_up indexes this array and entries
// with the same value.
constexpr std::array<const char *, kEntries> kNames = {
    "CheckForEStopEvent_MWI",
    "CloseComm_MWI",
    "CloseMotionWrapperInterface_MWI",
    "DisableAxisJoystick_MWI",
    "DisableJoystick_MWI",
    "DisablePositionReports_MWI",
    "EnableAxisJoystick_MWI",
    "EnableJoystick_MWI",
    "EnablePositionReports_MWI",
    "FindHome_MWI",
    "GetAcceleration_MWI",
    "GetAxisError_MWI",
    "GetAxisStatus_MWI",
    "GetError_MWI",
    "GetErrorString_MWI",
    "GetEvent_MWI",
    "GetHomeState_MWI",
    "GetHomeType_MWI",
    "GetIsJoystickEnabled_MWI",
    "GetLabel_MWI",
    "GetNodeId_MWI",
    "GetPitch_MWI",
    "GetPosition_MWI",
    "GetStatus_MWI",
    "GetTravelMax_MWI",
    "GetTravelMin_MWI",
    "GetTravelZero_MWI",
    "GetVelocity_MWI",
    "HasEvent_MWI",
    "InitMotionWrapperInterface_MWI",
    "Move_MWI",
    "OpenComm_MWI",
    "SetAcceleration_MWI",
    "SetMoveMode_MWI",
    "SetPositionReport_MWI",
    "SetVelocity_MWI",
    "Stop_MWI",
    "StopAxis_MWI",
    "GetActualPosition_MWI",
    "GetCommandedPosition_MWI",
    "RegisterCanEvents_MWI",
    "UnregisterCanEvents_MWI",
    "DmiReset_MWI",
    "GetDmiCaptureBufferSize_MWI",
    "GetDmiCaptureBuffer_MWI",
    "GetDmiPosition_MWI",
    "GetDmiPreset_MWI",
    "GetDmiStatus_MWI",
    "GetExternalClosedLoopAmplifierFault_MWI",
    "GetExternalClosedLoopEnabled_MWI",
    "GetIsDmiBufferReady_MWI",
    "GetSupportsExternalClosedLoop_MWI",
    "SetDmiCaptureTrigger_MWI",
    "SetDmiPreset_MWI",
    "SetExternalClosedLoopEnabled_MWI",
    "SetAlignViewIndicator_MWI",
    "GetConfigurationFile_MWI",
};

// The module and its entry points. Written by bind() on the application's
// thread before anything calls an entry point; after a successful binding they
// never change (release() aside), so the device worker and the open thread read
// them without a lock. bound is the publication point.
struct Library {
    platform::Module module;
    // Null until looked up. An optional entry the module lacks stays null, and callers test it
    // through entry().
    std::array<void *, kEntries> entries{};
    std::atomic<bool> bound{false};
};
// The one binding shared by every caller in the process.
Library g_lib;

void clear_range(Entry first, Entry last)
{
    // Both ends are inclusive, and every Entry value between them is cleared.
    for (int e = first; e <= last; ++e)
        g_lib.entries[static_cast<std::size_t>(e)] = nullptr;
}

void *look_up(Entry e)
{
    // The lookup result is stored even when it is null, so a later entry() call reports the
    // absence.
    return g_lib.entries[static_cast<std::size_t>(e)] = g_lib.module.symbol(kNames[static_cast<std::size_t>(e)]);
}

int fail(int rc)
{
    // Every entry is dropped before the module is unloaded, so no pointer into the unloaded module
    // survives. bound is left as it is.
    g_lib.entries.fill(nullptr);
    g_lib.module.unload();
    return rc;
}

}  // namespace

int bind() noexcept
{
    // A second bind does not reload or look anything up again.
    if (g_lib.bound.load(std::memory_order_acquire))
        return 0;
    if (!g_lib.module.load(MWI_MODULE)) {
        u_print_hook()("Error: %d in loading Lumetrix 10 Motion library %s.\n", kModuleNotLoaded, MWI_MODULE);
        return fail(ERR_QMX_NO_DLL);
    }
    int rc = 0;
    // The loop goes on after a missing entry, so every missing name is printed before the binding
    // fails. GetPosition is looked up but may be absent.
    for (int e = CheckForEStopEvent; e <= StopAxis; ++e) {
        if (look_up(static_cast<Entry>(e)) == nullptr && e != GetPosition) {
            u_print_hook()("Error: %d in loading %s from %s.\n", kEntryMissing, kNames[static_cast<std::size_t>(e)],
                           MWI_MODULE);
            rc = ERR_QMX_FUNCTION_MAP;
        }
    }
    if (rc != 0)
        return fail(rc);
    // GetPosition was already looked up in the loop above.
    const bool single = has(GetPosition);
    const bool actual = look_up(GetActualPosition) != nullptr;
    const bool commanded = look_up(GetCommandedPosition) != nullptr;
    // Exactly one of two forms is accepted: GetPosition alone, or both GetActualPosition and
    // GetCommandedPosition without it. For example, GetPosition together with GetActualPosition
    // fails.
    if (!(single && !actual && !commanded) && !(!single && actual && commanded)) {
        u_print_hook()("Error: missing GetPosition_MWI or (GetActualPosition_MWI and GetCommandedPosition_MWI) "
                       "functions from %s.\n",
                       MWI_MODULE);
        return fail(ERR_QMX_FUNCTION_MAP);
    }
    const bool can_register = look_up(RegisterCanEvents) != nullptr;
    const bool can_unregister = look_up(UnregisterCanEvents) != nullptr;
    // Registration is used only as a pair, so a lone half is cleared.
    if (!can_register || !can_unregister) {
        u_print_hook()("Warning: Motion DLL does not support CAN event notification pass-through.\n");
        u_print_hook()("         Lumetrix may not behave as expected if CAN events are used.\n");
        clear_range(RegisterCanEvents, UnregisterCanEvents);
    }
    bool group = true;
    for (int e = DmiReset; e <= SetExternalClosedLoopEnabled; ++e)
        group = look_up(static_cast<Entry>(e)) != nullptr && group;
    if (!group) {
        u_print_hook()("Info: Motion DLL does not support axis with external closed loop or DMI position "
                       "instrument\n");
        // This group is all or nothing: one missing entry clears the whole range.
        clear_range(DmiReset, SetExternalClosedLoopEnabled);
    }
    // These two are optional. A missing one stays null and the binding still succeeds.
    if (look_up(SetAlignViewIndicator) == nullptr)
        u_print_hook()("Info: Motion DLL does not support setting the align/view indicator on the pendent\n");
    if (look_up(GetConfigurationFile) == nullptr)
        u_print_hook()("Info: Motion DLL does not support getting the effective motion configuration file\n");
    // The release store pairs with the acquire loads, so a thread that sees bound true also sees
    // every entry written above.
    g_lib.bound.store(true, std::memory_order_release);
    return 0;
}

bool bound() noexcept
{
    return g_lib.bound.load(std::memory_order_acquire);
}

void *entry(Entry e) noexcept
{
    // An Entry outside the table gives null instead of indexing past the array.
    return e >= 0 && e < kEntries ? g_lib.entries[static_cast<std::size_t>(e)] : nullptr;
}

const char *error_string(long long handle) noexcept
{
    auto get = fn<GetErrorString_MWI_fn>(GetErrorString);
    const char *text = get != nullptr ? get(static_cast<int64_t>(handle)) : nullptr;
    // Never returns null: a missing entry or a null result gives an empty string.
    return text != nullptr ? text : "";
}

void release() noexcept
{
    // bound is cleared before the entries are, so a reader that sees it set never meets an entry
    // that was cleared under it. A later bind loads the module again.
    g_lib.bound.store(false, std::memory_order_release);
    fail(0);
}

}  // namespace vx::motion::mwi
