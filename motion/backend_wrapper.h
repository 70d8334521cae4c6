/*
 * The wrapper-library controller family (mc_type 3): a motion system behind the
 * closed motion wrapper library (motion/motion_wrapper.h), selected by the device
 * specification "LumetrixX". Its axis model comes from the library, not from a
 * configuration file. These are its back-end operations; the application reaches
 * them through the generic mc_ interface, and may call them directly.
 *
 * The family has at most six axes (0 to 5); 6 and 7 are always inactive, and 8
 * (or 6) means all six where an operation accepts it. An axis takes part in
 * library calls only when it has a node (node_id nonzero).
 *
 * Opening runs on a thread of its own while the caller waits, calling the idle
 * hook about once a second. The caller gives up after MC_QMX_OPEN_LIMIT_S
 * seconds (time-scaled) with ERR_MC_COMM; an open that succeeds after that closes
 * its own connection. While the controller is open the library passes the CAN
 * events it receives on to the CAN layer (can/can_events.h); when it closes, or an
 * open fails, on a CAN instrument the CAN layer takes its events back from the
 * bus library.
 *
 * Every operation but the slots the library has no counterpart for runs the
 * controller state check first and prints its failure as "<name> failed: <code
 * name>; <the library's error text>".
 */
#ifndef VEXA_MOTION_BACKEND_WRAPPER_H
#define VEXA_MOTION_BACKEND_WRAPPER_H

#include "core/vexa_api.h"

#include <stdint.h>

#include "motion/motion.h"

#ifdef __cplusplus
extern "C" {
#endif

/* How long the caller waits for an open, in seconds (time-scaled). */
#define MC_QMX_OPEN_LIMIT_S 120

/* Loads and binds the library: 0, ERR_QMX_NO_DLL or ERR_QMX_FUNCTION_MAP. */
VEXA_API int mc_bind_qmx(void);
/* The catalogue code of a wrapper result code. */
VEXA_API int mc_qmx_result(int32_t wrapper_code);

VEXA_API int mc_open_comm_qmx(sysInfo *si, mc_info *mc, const char *config_file, int flag1, int flag2);
VEXA_API int mc_close_comm_qmx(sysInfo *si, mc_info *mc);
/* Loads the axis model from the library (done by the open). */
VEXA_API int mc_load_axes_qmx(mc_info *mc);

/* The axis' home type as the library reports it. */
VEXA_API int mc_get_axis_config_qmx(mc_info *mc, uint16_t axis, int32_t *config);
VEXA_API int mc_set_accel_qmx(mc_info *mc, uint16_t axis, uint16_t value);
VEXA_API int mc_set_velocity_qmx(mc_info *mc, uint16_t axis, uint16_t value);
VEXA_API int mc_set_mode_qmx(mc_info *mc, uint16_t axis, uint16_t mode);
VEXA_API int mc_enable_joystick_qmx(mc_info *mc, uint16_t axis);
VEXA_API int mc_disable_joystick_qmx(mc_info *mc, uint16_t axis);
VEXA_API int mc_queue_joystick_qmx(mc_info *mc, uint16_t axis, int action);
VEXA_API int mc_enable_pos_report_qmx(mc_info *mc);
VEXA_API int mc_disable_pos_report_qmx(mc_info *mc);
VEXA_API int mc_axis_pos_report_qmx(mc_info *mc, uint16_t axis, int on);
VEXA_API int mc_move_qmx(mc_info *mc, uint16_t axis, float value);
VEXA_API int mc_stop_qmx(mc_info *mc, uint16_t axis);
/* axis 8: status[0..7]; 9: the controller into status[0]. */
VEXA_API int mc_get_status_qmx(mc_info *mc, uint16_t axis, uint16_t *status);
VEXA_API int mc_get_error_qmx(mc_info *mc, uint16_t axis, uint16_t *error);
/* axis 8: counts[0..7]. */
VEXA_API int mc_get_ipos_qmx(mc_info *mc, uint16_t axis, int32_t *counts);
VEXA_API int mc_get_revision_qmx(mc_info *mc, uint16_t *major, uint16_t *minor);
/* name holds 16 characters. */
VEXA_API int mc_get_config_qmx(mc_info *mc, char *name, uint16_t *major, uint16_t *minor);
VEXA_API int mc_z_home_qmx(mc_info *mc, uint32_t system_id);
VEXA_API int mc_find_home_qmx(mc_info *mc, uint16_t axis);
VEXA_API int mc_home_multiple_axes_qmx(mc_info *mc, const uint16_t *axes, int count, uint32_t flag);
VEXA_API int mc_home_state_qmx(mc_info *mc, uint16_t axis, uint8_t *homed);
VEXA_API int mc_update_home_states_qmx(mc_info *mc);
VEXA_API int mc_get_event_qmx(mc_info *mc, int32_t *kind, int32_t *value);
VEXA_API void mc_process_events_qmx(mc_info *mc);
VEXA_API int mc_get_supports_external_closed_loop_qmx(mc_info *mc, uint16_t axis, uint8_t *out);
VEXA_API int mc_get_external_closed_loop_enabled_qmx(mc_info *mc, uint16_t axis, uint8_t *out);
VEXA_API int mc_set_external_closed_loop_enabled_qmx(mc_info *mc, uint16_t axis, uint8_t enable);
VEXA_API int mc_get_external_closed_loop_amp_fault_qmx(mc_info *mc, uint16_t axis, uint8_t *out);
VEXA_API int mc_set_align_view_indicator_qmx(mc_info *mc, int on);
VEXA_API int mc_flush_qmx(mc_info *mc);

#ifdef __cplusplus
}
#endif

#endif
