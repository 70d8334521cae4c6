// The stand-in motion wrapper library's exported entry points
// (motion/motion_wrapper.h) and its attach entry (sim/stage/stage_standin.h).
//
// Build variants (compile definitions, each built into its own directory under
// the same file name) serve the binding's tests:
//   VEXA_MWI_NO_MOVE_STOP     without Move_MWI and Stop_MWI
//   VEXA_MWI_ALL_POSITIONS    GetPosition_MWI beside GetActualPosition_MWI and
//                             GetCommandedPosition_MWI
//   VEXA_MWI_BASIC            GetPosition_MWI instead of the pair, the CAN
//                             registration without its unregistration, the
//                             external closed loop and DMI group without
//                             SetDmiPreset_MWI, no align/view lamp and no
//                             configuration file name
#include <cfloat>

#include "motion/motion_wrapper.h"
#include "sim/motion_wrapper/wrapper_standin.hpp"
#include "sim/standin_export.hpp"

namespace {

using vx::sim::mwi::Wrapper;
using Session = Wrapper::Session;
using Stage = vexa_stage_source;

// The code returned when an axis or channel number is outside 0..kAxes-1 or not present in the
// session's configuration. Some entries also return it for a null output pointer or a feature the
// axis's configuration lacks.
constexpr std::int32_t kNoAxis = 267;

Wrapper &w()
{
    return vx::sim::mwi::wrapper();
}

// Checks the range before indexing, so a negative or too-large number is rejected without touching
// the array. config_of depends on this check having passed first.
bool configured(const Session &s, std::int32_t axis)
{
    return axis >= 0 && axis < vx::sim::mwi::kAxes && s.config.axes[static_cast<std::size_t>(axis)].present;
}

// Has no bounds check of its own, so callers must have seen configured(s, axis) return true.
const vx::sim::mwi::AxisConfig &config_of(const Session &s, std::int32_t axis)
{
    return s.config.axes[static_cast<std::size_t>(axis)];
}

// An entry point of one configured axis: body(session, stage, axis state).
template <typename Body>
std::int32_t on_axis(std::int64_t handle, std::int32_t axis, const char *entry, Body body)
{
    // Runs the body only for a configured axis whose stage state could be read. A nonzero code
    // from stage.axis is returned unchanged, and the body is skipped. The state is
    // zero-initialised before the stage fills it.
    return w().with(handle, entry, [&](Session &s, const Stage &stage) -> std::int32_t {
        if (!configured(s, axis))
            return kNoAxis;
        vexa_stage_axis state{};
        if (const std::int32_t rc = stage.axis(stage.context, axis, &state))
            return rc;
        return body(s, stage, state);
    });
}

// A value of the configuration.
template <typename T, typename Get>
std::int32_t config_value(std::int64_t handle, std::int32_t axis, T *out, const char *entry, Get get)
{
    // A null output gets the same kNoAxis as an unconfigured axis, so callers cannot tell the two
    // apart. On success the getter's value is assigned through out and 0 is returned.
    return w().with(handle, entry, [&](Session &s, const Stage &) -> std::int32_t {
        if (!configured(s, axis) || out == nullptr)
            return kNoAxis;
        *out = get(config_of(s, axis));
        return 0;
    });
}

std::int32_t position(std::int64_t handle, std::int32_t axis, double *value, const char *entry)
{
    // DBL_MAX is written first, so any failure leaves it in *value. An unconfigured axis returns
    // kNoAxis with *value at DBL_MAX, and so does a failing stage read, which returns the stage's
    // code. On success the stage's raw counts replace it, with no unit conversion.
    if (value != nullptr)
        *value = DBL_MAX;
    return on_axis(handle, axis, entry, [&](Session &, const Stage &, const vexa_stage_axis &state) {
        if (value != nullptr)
            *value = state.counts;
        return 0;
    });
}

std::int32_t joystick(std::int64_t handle, std::int32_t axis, bool on, const char *entry)
{
    // A negative axis means every axis: each configured axis with a node other than -1 is
    // switched, and the rest are skipped silently. With a specific axis, only that axis is
    // considered. For axis 2 with node -1, axes 0 and 1 are skipped and axis 2 returns kNoAxis.
    // The first stage error ends the loop, and axes already switched stay switched.
    return w().with(handle, entry, [&](Session &s, const Stage &stage) -> std::int32_t {
        for (std::int32_t a = 0; a < vx::sim::mwi::kAxes; ++a) {
            if ((axis < 0 || a == axis) && configured(s, a) && config_of(s, a).node != -1) {
                if (const std::int32_t rc = stage.joystick(stage.context, a, on ? 1 : 0))
                    return rc;
            } else if (a == axis) {
                return kNoAxis;
            }
        }
        return 0;
    });
}

std::int32_t set_reports(std::int64_t handle, bool on, const char *entry)
{
    // Changes only the session's global flag. The per-axis flags set by SetPositionReport_MWI are
    // left as they are.
    return w().with(handle, entry, [&](Session &s, const Stage &) {
        s.reports = on;
        return 0;
    });
}

}  // namespace

STANDIN_EXPORT void VexaSimAttachStage(const vexa_stage_source *source)
{
    // Hands the source pointer to the wrapper. Every later entry reaches the stage through what is
    // attached here.
    w().attach(source);
}

STANDIN_EXPORT void InitMotionWrapperInterface_MWI(void)
{
    // Only clears the error text; no session or stage state is touched.
    Wrapper::set_error("");
}

STANDIN_EXPORT void CloseMotionWrapperInterface_MWI(void)
{
    Wrapper::set_error("");
}

STANDIN_EXPORT int32_t OpenComm_MWI(const char *configFile, void *, int64_t *handle, uint8_t, int32_t)
{
    // Only the configuration file name and the handle output reach the wrapper; the other
    // arguments are ignored.
    return w().open(configFile, handle);
}

STANDIN_EXPORT int32_t CloseComm_MWI(int64_t handle)
{
    return w().close(handle);
}

STANDIN_EXPORT const char *GetErrorString_MWI(int64_t)
{
    // The handle is ignored: the error text comes from a static of Wrapper, not from the session.
    return Wrapper::error();
}

STANDIN_EXPORT int32_t HasEvent_MWI(int64_t handle)
{
    return w().has_event(handle);
}

STANDIN_EXPORT int32_t GetEvent_MWI(int64_t handle, int32_t *event6)
{
    // The MWI_EVENT_VALUES slots are zeroed first, so an empty queue still returns 0 with an
    // all-zero event. Otherwise the oldest event is copied and popped, and pending is reset to the
    // number of events left. event6 is not checked for null.
    return w().with(handle, "GetEvent_MWI", [&](Session &s, const Stage &) {
        for (int i = 0; i < MWI_EVENT_VALUES; ++i)
            event6[i] = 0;
        if (!s.events.empty()) {
            for (int i = 0; i < MWI_EVENT_VALUES; ++i)
                event6[i] = s.events.front()[static_cast<std::size_t>(i)];
            s.events.pop_front();
            s.pending = static_cast<int>(s.events.size());
        }
        return 0;
    });
}

STANDIN_EXPORT int32_t CheckForEStopEvent_MWI(int64_t handle)
{
    // Reports 21 while the stage's kill switch is on and 0 otherwise, matching the code
    // GetError_MWI reports as VEXA_STAGE_KILL_SWITCH.
    return w().with(handle, "CheckForEStopEvent_MWI", [](Session &, const Stage &stage) {
        vexa_stage_controller c{};
        stage.controller(stage.context, &c);
        return c.kill_switch != 0 ? 21 : 0;
    });
}

STANDIN_EXPORT int32_t GetStatus_MWI(int64_t handle, int32_t *value)
{
    // Only two controller states are reported, killed or stopped, whatever the axes are doing.
    // Per-axis motion comes from GetAxisStatus_MWI.
    return w().with(handle, "GetStatus_MWI", [&](Session &, const Stage &stage) {
        vexa_stage_controller c{};
        stage.controller(stage.context, &c);
        *value = c.kill_switch != 0 ? VEXA_STAGE_KILLED : VEXA_STAGE_STOPPED;
        return 0;
    });
}

STANDIN_EXPORT int32_t GetError_MWI(int64_t handle, int32_t *value)
{
    return w().with(handle, "GetError_MWI", [&](Session &, const Stage &stage) {
        vexa_stage_controller c{};
        stage.controller(stage.context, &c);
        *value = c.kill_switch != 0 ? VEXA_STAGE_KILL_SWITCH : 0;
        return 0;
    });
}

STANDIN_EXPORT int32_t GetAxisStatus_MWI(int64_t handle, int32_t axis, int32_t *value)
{
    // Passes the stage's per-axis status through unchanged.
    return on_axis(handle, axis, "GetAxisStatus_MWI", [&](Session &, const Stage &, const vexa_stage_axis &st) {
        *value = st.status;
        return 0;
    });
}

STANDIN_EXPORT int32_t GetAxisError_MWI(int64_t handle, int32_t axis, int32_t *value)
{
    return on_axis(handle, axis, "GetAxisError_MWI", [&](Session &, const Stage &, const vexa_stage_axis &st) {
        *value = st.error;
        return 0;
    });
}

STANDIN_EXPORT int32_t GetLabel_MWI(int64_t handle, int32_t axis, char *label)
{
    // Like the other configuration getters below, this reads the session's loaded configuration
    // and never asks the stage.
    return config_value(handle, axis, label, "GetLabel_MWI", [](const auto &c) { return c.label; });
}

STANDIN_EXPORT int32_t GetNodeId_MWI(int64_t handle, int32_t axis, int16_t *node)
{
    return config_value(handle, axis, node, "GetNodeId_MWI", [](const auto &c) { return c.node; });
}

STANDIN_EXPORT int32_t GetHomeType_MWI(int64_t handle, int32_t axis, int16_t *type)
{
    return config_value(handle, axis, type, "GetHomeType_MWI", [](const auto &c) { return c.home_type; });
}

STANDIN_EXPORT int32_t GetPitch_MWI(int64_t handle, int32_t axis, float *value)
{
    return config_value(handle, axis, value, "GetPitch_MWI", [](const auto &c) { return c.pitch; });
}

STANDIN_EXPORT int32_t GetTravelZero_MWI(int64_t handle, int32_t axis, float *value)
{
    return config_value(handle, axis, value, "GetTravelZero_MWI", [](const auto &c) { return c.zero; });
}

STANDIN_EXPORT int32_t GetTravelMin_MWI(int64_t handle, int32_t axis, float *value)
{
    return config_value(handle, axis, value, "GetTravelMin_MWI", [](const auto &c) { return c.min; });
}

STANDIN_EXPORT int32_t GetTravelMax_MWI(int64_t handle, int32_t axis, float *value)
{
    return config_value(handle, axis, value, "GetTravelMax_MWI", [](const auto &c) { return c.max; });
}

STANDIN_EXPORT int32_t GetAcceleration_MWI(int64_t handle, int32_t axis, double *value)
{
    // Returns the value last stored by SetAcceleration_MWI for this session, not anything read
    // from the stage. value is not checked for null.
    return w().with(handle, "GetAcceleration_MWI", [&](Session &s, const Stage &) {
        if (!configured(s, axis))
            return kNoAxis;
        *value = s.accel[static_cast<std::size_t>(axis)];
        return 0;
    });
}

STANDIN_EXPORT int32_t GetVelocity_MWI(int64_t handle, int32_t axis, double *value)
{
    return w().with(handle, "GetVelocity_MWI", [&](Session &s, const Stage &) {
        if (!configured(s, axis))
            return kNoAxis;
        *value = s.velocity[static_cast<std::size_t>(axis)];
        return 0;
    });
}

STANDIN_EXPORT int32_t SetAcceleration_MWI(int64_t handle, int32_t axis, double value)
{
    return w().with(handle, "SetAcceleration_MWI", [&](Session &s, const Stage &) {
        if (!configured(s, axis))
            return kNoAxis;
        // Any value is accepted and stored as given. It takes effect only when a later Move_MWI or
        // FindHome_MWI passes it to the stage.
        s.accel[static_cast<std::size_t>(axis)] = value;
        return 0;
    });
}

STANDIN_EXPORT int32_t SetVelocity_MWI(int64_t handle, int32_t axis, double value)
{
    return w().with(handle, "SetVelocity_MWI", [&](Session &s, const Stage &) {
        if (!configured(s, axis))
            return kNoAxis;
        s.velocity[static_cast<std::size_t>(axis)] = value;
        return 0;
    });
}

STANDIN_EXPORT int32_t SetMoveMode_MWI(int64_t handle, int32_t axis, int32_t mode)
{
    return w().with(handle, "SetMoveMode_MWI", [&](Session &s, const Stage &) {
        if (!configured(s, axis))
            return kNoAxis;
        // Any nonzero mode is stored as 1 and makes Move_MWI treat counts as absolute. Zero keeps
        // moves relative.
        s.mode[static_cast<std::size_t>(axis)] = mode != 0 ? 1 : 0;
        return 0;
    });
}

#if !defined(VEXA_MWI_NO_MOVE_STOP)
STANDIN_EXPORT int32_t Move_MWI(int64_t handle, int32_t axis, int32_t counts)
{
    return on_axis(handle, axis, "Move_MWI", [&](Session &s, const Stage &stage, const vexa_stage_axis &st) {
        const auto i = static_cast<std::size_t>(axis);
        // In absolute mode the counts are the target; in relative mode they are added to the
        // stage's current counter. With the counter at 1000, relative mode and counts -250, the
        // target is 750.
        const double target = s.mode[i] != 0 ? double(counts) : st.counts + counts;
        // The session's stored velocity and acceleration are passed unchanged, so any unit
        // conversion is the stage's.
        return stage.move(stage.context, axis, target, s.velocity[i], s.accel[i]);
    });
}

STANDIN_EXPORT int32_t Stop_MWI(int64_t handle)
{
    // No axis check is made; -1 is passed in place of an axis number. StopAxis_MWI passes a
    // checked axis instead.
    return w().with(handle, "Stop_MWI", [](Session &, const Stage &stage) { return stage.stop(stage.context, -1); });
}
#endif

STANDIN_EXPORT int32_t StopAxis_MWI(int64_t handle, int32_t axis)
{
    // The axis must be configured and its state readable before the stop is forwarded.
    return on_axis(handle, axis, "StopAxis_MWI", [&](Session &, const Stage &stage, const vexa_stage_axis &) {
        return stage.stop(stage.context, axis);
    });
}

STANDIN_EXPORT int32_t FindHome_MWI(int64_t handle, int32_t axis)
{
    return on_axis(handle, axis, "FindHome_MWI", [&](Session &s, const Stage &stage, const vexa_stage_axis &) {
        const auto i = static_cast<std::size_t>(axis);
        // Homing uses the same stored velocity and acceleration as Move_MWI.
        return stage.home(stage.context, axis, s.velocity[i], s.accel[i]);
    });
}

STANDIN_EXPORT int32_t GetHomeState_MWI(int64_t handle, int32_t axis, uint8_t *homed)
{
    return on_axis(handle, axis, "GetHomeState_MWI", [&](Session &, const Stage &, const vexa_stage_axis &st) {
        *homed = st.homed != 0 ? 1 : 0;
        return 0;
    });
}

STANDIN_EXPORT int32_t EnableJoystick_MWI(int64_t handle)
{
    // The all-axes form, through the negative axis of the joystick helper.
    return joystick(handle, -1, true, "EnableJoystick_MWI");
}

STANDIN_EXPORT int32_t DisableJoystick_MWI(int64_t handle)
{
    return joystick(handle, -1, false, "DisableJoystick_MWI");
}

STANDIN_EXPORT int32_t EnableAxisJoystick_MWI(int64_t handle, int32_t axis)
{
    return joystick(handle, axis, true, "EnableAxisJoystick_MWI");
}

STANDIN_EXPORT int32_t DisableAxisJoystick_MWI(int64_t handle, int32_t axis)
{
    return joystick(handle, axis, false, "DisableAxisJoystick_MWI");
}

STANDIN_EXPORT int32_t GetIsJoystickEnabled_MWI(int64_t handle, int32_t axis, uint8_t *on)
{
    return on_axis(handle, axis, "GetIsJoystickEnabled_MWI",
                   [&](Session &, const Stage &, const vexa_stage_axis &st) {
                       *on = st.joystick != 0 ? 1 : 0;
                       return 0;
                   });
}

STANDIN_EXPORT int32_t EnablePositionReports_MWI(int64_t handle)
{
    return set_reports(handle, true, "EnablePositionReports_MWI");
}

STANDIN_EXPORT int32_t DisablePositionReports_MWI(int64_t handle)
{
    return set_reports(handle, false, "DisablePositionReports_MWI");
}

STANDIN_EXPORT int32_t SetPositionReport_MWI(int64_t handle, int32_t axis, uint8_t on)
{
    return w().with(handle, "SetPositionReport_MWI", [&](Session &s, const Stage &) {
        if (!configured(s, axis))
            return kNoAxis;
        // The flag is stored as given, without normalising to 0 or 1, unlike SetMoveMode_MWI.
        s.axis_reports[static_cast<std::size_t>(axis)] = on;
        return 0;
    });
}

#if defined(VEXA_MWI_BASIC) || defined(VEXA_MWI_ALL_POSITIONS)
STANDIN_EXPORT int32_t GetPosition_MWI(int64_t handle, int32_t axis, double *value)
{
    // Every position entry reads the same stage counts, so GetPosition_MWI, the actual and the
    // commanded positions always agree here.
    return position(handle, axis, value, "GetPosition_MWI");
}
#endif

#if !defined(VEXA_MWI_BASIC)
STANDIN_EXPORT int32_t GetActualPosition_MWI(int64_t handle, int32_t axis, double *value)
{
    return position(handle, axis, value, "GetActualPosition_MWI");
}

STANDIN_EXPORT int32_t GetCommandedPosition_MWI(int64_t handle, int32_t axis, double *value)
{
    return position(handle, axis, value, "GetCommandedPosition_MWI");
}
#endif

STANDIN_EXPORT uint8_t RegisterCanEvents_MWI(int64_t handle, MWI_PdoHandler pdo, MWI_EmcyHandler emcy)
{
    // The handlers go straight to the wrapper; nothing in this file calls them.
    return w().register_can(handle, pdo, emcy);
}

#if !defined(VEXA_MWI_BASIC)
STANDIN_EXPORT int32_t UnregisterCanEvents_MWI(int64_t handle)
{
    return w().unregister_can(handle);
}
#endif

// The external closed loop and the DMI group.

STANDIN_EXPORT int32_t GetSupportsExternalClosedLoop_MWI(int64_t handle, int32_t axis, uint8_t *value)
{
    // Support is a fixed property of the axis's configuration, reported as 0 or 1.
    return config_value(handle, axis, value, "GetSupportsExternalClosedLoop_MWI",
                        [](const auto &c) { return std::uint8_t(c.closed_loop ? 1 : 0); });
}

STANDIN_EXPORT int32_t GetExternalClosedLoopEnabled_MWI(int64_t handle, int32_t axis, uint8_t *value)
{
    // Reads the session's stored flag, which starts as whatever the session was initialised with
    // and changes only through SetExternalClosedLoopEnabled_MWI.
    return w().with(handle, "GetExternalClosedLoopEnabled_MWI", [&](Session &s, const Stage &) {
        if (!configured(s, axis))
            return kNoAxis;
        *value = s.closed_loop_on[static_cast<std::size_t>(axis)];
        return 0;
    });
}

STANDIN_EXPORT int32_t SetExternalClosedLoopEnabled_MWI(int64_t handle, int32_t axis, uint8_t on)
{
    return w().with(handle, "SetExternalClosedLoopEnabled_MWI", [&](Session &s, const Stage &) {
        // A configured axis whose configuration lacks closed-loop support is refused with kNoAxis,
        // so the flag can only be set where GetSupportsExternalClosedLoop_MWI reports 1.
        if (!configured(s, axis) || !config_of(s, axis).closed_loop)
            return kNoAxis;
        s.closed_loop_on[static_cast<std::size_t>(axis)] = on != 0 ? 1 : 0;
        return 0;
    });
}

STANDIN_EXPORT int32_t GetExternalClosedLoopAmplifierFault_MWI(int64_t handle, int32_t axis, uint8_t *value)
{
    return on_axis(handle, axis, "GetExternalClosedLoopAmplifierFault_MWI",
                   [&](Session &, const Stage &, const vexa_stage_axis &st) {
                       *value = st.status == VEXA_STAGE_STOPPED_ERROR ? 1 : 0;
                       return 0;
                   });
}

STANDIN_EXPORT int32_t GetDmiPosition_MWI(int64_t handle, int32_t channel, double *value)
{
    // A DMI channel is treated as an axis index, so it reports that axis's stage counts.
    return position(handle, channel, value, "GetDmiPosition_MWI");
}

STANDIN_EXPORT int32_t DmiReset_MWI(int64_t handle, int32_t channel)
{
    return w().with(handle, "DmiReset_MWI", [&](Session &s, const Stage &) {
        // A reset does nothing beyond validating the channel.
        return configured(s, channel) ? 0 : kNoAxis;
    });
}

STANDIN_EXPORT int32_t GetDmiStatus_MWI(int64_t handle, int32_t channel, int32_t *status)
{
    return w().with(handle, "GetDmiStatus_MWI", [&](Session &s, const Stage &) {
        *status = 0;
        return configured(s, channel) ? 0 : kNoAxis;
    });
}

STANDIN_EXPORT int32_t GetDmiCaptureBufferSize_MWI(int64_t handle, int32_t channel, int32_t *size)
{
    return w().with(handle, "GetDmiCaptureBufferSize_MWI", [&](Session &s, const Stage &) {
        *size = 0;
        return configured(s, channel) ? 0 : kNoAxis;
    });
}

STANDIN_EXPORT int32_t GetDmiCaptureBuffer_MWI(int64_t handle, int32_t channel, double *, int32_t count)
{
    return w().with(handle, "GetDmiCaptureBuffer_MWI", [&](Session &s, const Stage &) {
        // The capture buffer is always empty: only a request for 0 values on a configured channel
        // succeeds, and the buffer pointer is never written.
        return configured(s, channel) && count == 0 ? 0 : kNoAxis;
    });
}

STANDIN_EXPORT int32_t GetIsDmiBufferReady_MWI(int64_t handle, int32_t channel, uint8_t *ready)
{
    return w().with(handle, "GetIsDmiBufferReady_MWI", [&](Session &s, const Stage &) {
        *ready = 0;
        // Never ready, which is consistent with the empty capture buffer.
        return configured(s, channel) ? 0 : kNoAxis;
    });
}

STANDIN_EXPORT int32_t SetDmiCaptureTrigger_MWI(int64_t handle, int32_t channel, int32_t)
{
    return w().with(handle, "SetDmiCaptureTrigger_MWI", [&](Session &s, const Stage &) {
        // The trigger value is discarded; only the channel is validated.
        return configured(s, channel) ? 0 : kNoAxis;
    });
}

STANDIN_EXPORT int32_t GetDmiPreset_MWI(int64_t handle, int32_t channel, double *value)
{
    return w().with(handle, "GetDmiPreset_MWI", [&](Session &s, const Stage &) {
        if (!configured(s, channel))
            return kNoAxis;
        *value = s.dmi_preset[static_cast<std::size_t>(channel)];
        return 0;
    });
}

#if !defined(VEXA_MWI_BASIC)
STANDIN_EXPORT int32_t SetDmiPreset_MWI(int64_t handle, int32_t channel, double value)
{
    return w().with(handle, "SetDmiPreset_MWI", [&](Session &s, const Stage &) {
        if (!configured(s, channel))
            return kNoAxis;
        s.dmi_preset[static_cast<std::size_t>(channel)] = value;
        return 0;
    });
}

STANDIN_EXPORT int32_t SetAlignViewIndicator_MWI(int64_t handle, uint8_t on)
{
    return w().with(handle, "SetAlignViewIndicator_MWI", [&](Session &, const Stage &stage) {
        // The indicator call's result is not checked, and 0 is always returned.
        stage.indicator(stage.context, on);
        return 0;
    });
}

STANDIN_EXPORT const char *GetConfigurationFile_MWI(int64_t handle)
{
    // The returned pointer is whatever the wrapper gives for the handle; its lifetime is governed
    // there, not here.
    return w().configuration_file(handle);
}
#endif
