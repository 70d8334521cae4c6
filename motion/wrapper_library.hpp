// The motion wrapper library's binding (internal): the entry points of
// motion/motion_wrapper.h, looked up by name in "MotionWrapperInterface.dll".
//
// Binding reports every missing required entry point before it fails; optional
// groups (the position pair, the CAN pass-through, the external closed loop and
// DMI group, the align/view lamp, the configuration file name) each print one
// line when they are incomplete and stay unbound. A binding that succeeded is
// kept for the life of the process: the module is never unloaded (handlers of
// ours may be registered with it, and its threads may still run), and later
// opens use it as it is, so the entry points never change under a thread that
// calls them.
#ifndef VEXA_MOTION_WRAPPER_LIBRARY_HPP
#define VEXA_MOTION_WRAPPER_LIBRARY_HPP

#include <cstddef>

#include "motion/motion_wrapper.h"

namespace vx::motion::mwi {

enum Entry : int {
    // Required, in the order they are looked up (the position entry point stands
    // in its place, but is judged with the pair below).
    CheckForEStopEvent,
    CloseComm,
    CloseMotionWrapperInterface,
    DisableAxisJoystick,
    DisableJoystick,
    DisablePositionReports,
    EnableAxisJoystick,
    EnableJoystick,
    EnablePositionReports,
    FindHome,
    GetAcceleration,
    GetAxisError,
    GetAxisStatus,
    GetError,
    GetErrorString,
    GetEvent,
    GetHomeState,
    GetHomeType,
    GetIsJoystickEnabled,
    GetLabel,
    GetNodeId,
    GetPitch,
    GetPosition,
    GetStatus,
    GetTravelMax,
    GetTravelMin,
    GetTravelZero,
    GetVelocity,
    HasEvent,
    InitMotionWrapperInterface,
    Move,
    OpenComm,
    SetAcceleration,
    SetMoveMode,
    SetPositionReport,
    SetVelocity,
    Stop,
    StopAxis,
    // The position pair.
    GetActualPosition,
    GetCommandedPosition,
    // The CAN event pass-through (both or neither).
    RegisterCanEvents,
    UnregisterCanEvents,
    // The external closed loop and DMI group (all or none).
    DmiReset,
    GetDmiCaptureBufferSize,
    GetDmiCaptureBuffer,
    GetDmiPosition,
    GetDmiPreset,
    GetDmiStatus,
    GetExternalClosedLoopAmplifierFault,
    GetExternalClosedLoopEnabled,
    GetIsDmiBufferReady,
    GetSupportsExternalClosedLoop,
    SetDmiCaptureTrigger,
    SetDmiPreset,
    SetExternalClosedLoopEnabled,
    // Single optional entry points.
    SetAlignViewIndicator,
    GetConfigurationFile,
    kEntries
};

// 0 when bound (at once when already bound), ERR_QMX_NO_DLL or
// ERR_QMX_FUNCTION_MAP after the failure's messages.
int bind() noexcept;
bool bound() noexcept;

// The entry point, null when it is not bound.
void *entry(Entry e) noexcept;
template <typename F>
F fn(Entry e) noexcept
{
    return reinterpret_cast<F>(entry(e));
}
inline bool has(Entry e) noexcept
{
    return entry(e) != nullptr;
}
// The external closed loop and DMI group is bound.
inline bool closed_loop_bound() noexcept
{
    return has(SetExternalClosedLoopEnabled);
}

// The wrapper's text for its last error ("" when it has none or is unbound).
const char *error_string(long long handle) noexcept;

// Unloads the module and clears every entry point. Only for a process that
// no longer uses the library at all (tests and benchmarks that count module
// references): nothing may be open and no open may be running.
void release() noexcept;

}  // namespace vx::motion::mwi

#endif
