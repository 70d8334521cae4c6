/*
 * The entry points of the motion wrapper library, "MotionWrapperInterface".
 *
 * A closed library hides a motion system (its controller, its axes, the CAN
 * amplifiers behind it) behind named entry points ending in _MWI. The motion
 * layer loads it by name at run time (motion/backend_wrapper.h) and never links
 * it. The library reads its own configuration file, opens a connection (a 64-bit
 * handle) and then answers axis queries and commands on that handle; it shares
 * the instrument's CAN connection and passes the CAN events it receives on to the
 * two handlers registered with RegisterCanEvents_MWI.
 *
 * Every entry point returns a wrapper result code (0 = success; the motion layer
 * maps the others to catalogue codes), except GetErrorString_MWI and
 * GetConfigurationFile_MWI (text owned by the library, valid until its next
 * call), HasEvent_MWI (nonzero while an event is pending; the device table's
 * worker polls it while the application uses the other entry points),
 * InitMotionWrapperInterface_MWI and CloseMotionWrapperInterface_MWI (nothing),
 * and RegisterCanEvents_MWI (1 = registered, 0 = failed).
 *
 * Axes are numbered 0 to 5. Positions are counts as doubles; DBL_MAX means that
 * the axis has no position. Accelerations are counts per second squared,
 * velocities counts per second.
 *
 * This header serves both sides: the binding declares its pointers with these
 * types, and the simulator's stand-in module exports these functions.
 */
#ifndef VEXA_MOTION_MOTION_WRAPPER_H
#define VEXA_MOTION_MOTION_WRAPPER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The module's file name as the library asks for it; on POSIX the loader looks
 * for libMotionWrapperInterface.so. */
#define MWI_MODULE "MotionWrapperInterface.dll"

/* GetEvent_MWI fills six values; the first is the event kind. */
#define MWI_EVENT_VALUES 6

/* The pass-through handlers (the CAN layer's motion entries have these types). */
typedef void (*MWI_PdoHandler)(uint32_t cobId, uint32_t value, const uint8_t *data8);
typedef void (*MWI_EmcyHandler)(uint32_t first, uint32_t second, uint32_t errorCode, uint8_t errorRegister,
                                const uint8_t *manufacturer5, uint8_t flag);

/* Connection. canContext points into the instrument's CAN connection record
 * (its BridgeInfo, NULL without one); flag is 1 when the controller may confirm
 * its initialisation with the operator; value is 1. */
typedef int32_t (*OpenComm_MWI_fn)(const char *configFile, void *canContext, int64_t *handle, uint8_t flag,
                                   int32_t value);
typedef int32_t (*CloseComm_MWI_fn)(int64_t handle);
typedef void (*InitMotionWrapperInterface_MWI_fn)(void);
typedef void (*CloseMotionWrapperInterface_MWI_fn)(void);
typedef const char *(*GetErrorString_MWI_fn)(int64_t handle);
typedef const char *(*GetConfigurationFile_MWI_fn)(int64_t handle);
typedef int32_t (*HasEvent_MWI_fn)(int64_t handle);
typedef int32_t (*GetEvent_MWI_fn)(int64_t handle, int32_t *event6);
typedef int32_t (*CheckForEStopEvent_MWI_fn)(int64_t handle);

/* Entry points of the handle alone: Stop_MWI, EnableJoystick_MWI,
 * DisableJoystick_MWI, EnablePositionReports_MWI, DisablePositionReports_MWI. */
typedef int32_t (*MWI_HandleFn)(int64_t handle);
/* Entry points of one axis: StopAxis_MWI, FindHome_MWI, EnableAxisJoystick_MWI,
 * DisableAxisJoystick_MWI. */
typedef int32_t (*MWI_AxisFn)(int64_t handle, int32_t axis);

/* Controller status and error (the values of the axis queries). */
typedef int32_t (*GetStatus_MWI_fn)(int64_t handle, int32_t *value);
typedef int32_t (*GetError_MWI_fn)(int64_t handle, int32_t *value);
typedef int32_t (*GetAxisStatus_MWI_fn)(int64_t handle, int32_t axis, int32_t *value);
typedef int32_t (*GetAxisError_MWI_fn)(int64_t handle, int32_t axis, int32_t *value);

/* The axis model. GetLabel_MWI's nonzero result means that there is no such
 * axis. */
typedef int32_t (*GetLabel_MWI_fn)(int64_t handle, int32_t axis, char *label);
typedef int32_t (*GetNodeId_MWI_fn)(int64_t handle, int32_t axis, int16_t *node);
typedef int32_t (*GetHomeType_MWI_fn)(int64_t handle, int32_t axis, int16_t *type);
/* GetPitch_MWI, GetTravelZero_MWI, GetTravelMin_MWI, GetTravelMax_MWI. */
typedef int32_t (*MWI_AxisFloatFn)(int64_t handle, int32_t axis, float *value);
/* GetAcceleration_MWI, GetVelocity_MWI, and the positions: GetPosition_MWI, or
 * GetActualPosition_MWI and GetCommandedPosition_MWI. */
typedef int32_t (*MWI_AxisDoubleFn)(int64_t handle, int32_t axis, double *value);
/* SetAcceleration_MWI, SetVelocity_MWI. */
typedef int32_t (*MWI_SetAxisDoubleFn)(int64_t handle, int32_t axis, double value);
/* GetHomeState_MWI, GetIsJoystickEnabled_MWI, and the external closed loop:
 * GetSupportsExternalClosedLoop_MWI, GetExternalClosedLoopEnabled_MWI,
 * GetExternalClosedLoopAmplifierFault_MWI. */
typedef int32_t (*MWI_AxisByteFn)(int64_t handle, int32_t axis, uint8_t *value);
/* SetPositionReport_MWI, SetExternalClosedLoopEnabled_MWI. */
typedef int32_t (*MWI_SetAxisByteFn)(int64_t handle, int32_t axis, uint8_t value);

/* Moves: mode 0 relative, 1 absolute; counts are a target or a delta. */
typedef int32_t (*SetMoveMode_MWI_fn)(int64_t handle, int32_t axis, int32_t mode);
typedef int32_t (*Move_MWI_fn)(int64_t handle, int32_t axis, int32_t counts);

/* The CAN event pass-through. */
typedef uint8_t (*RegisterCanEvents_MWI_fn)(int64_t handle, MWI_PdoHandler pdo, MWI_EmcyHandler emcy);
typedef int32_t (*UnregisterCanEvents_MWI_fn)(int64_t handle);

/* The pendant's align/view lamp. */
typedef int32_t (*SetAlignViewIndicator_MWI_fn)(int64_t handle, uint8_t on);

/* The DMI position instrument behind the wrapper (channel = axis). */
typedef int32_t (*DmiReset_MWI_fn)(int64_t handle, int32_t channel);
typedef int32_t (*GetDmiCaptureBufferSize_MWI_fn)(int64_t handle, int32_t channel, int32_t *size);
typedef int32_t (*GetDmiCaptureBuffer_MWI_fn)(int64_t handle, int32_t channel, double *values, int32_t count);
typedef int32_t (*GetDmiStatus_MWI_fn)(int64_t handle, int32_t channel, int32_t *status);
typedef int32_t (*SetDmiCaptureTrigger_MWI_fn)(int64_t handle, int32_t channel, int32_t trigger);
typedef int32_t (*SetDmiPreset_MWI_fn)(int64_t handle, int32_t channel, double value);
/* GetDmiPosition_MWI and GetDmiPreset_MWI have the MWI_AxisDoubleFn type,
 * GetIsDmiBufferReady_MWI the MWI_AxisByteFn type. */

#ifdef __cplusplus
}
#endif

#endif
