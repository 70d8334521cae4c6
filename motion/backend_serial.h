/*
 * The serial text-protocol controller family (mc_type 1): a stepper controller
 * on a serial port, driven with two-letter commands (see serial_protocol.hpp for
 * the line format). These are its back-end operations; the application reaches
 * them through the generic mc_ interface, and may call them directly.
 *
 * The controller has at most six axes (0 to 5); where an operation accepts "all
 * axes" it takes 6 or 8 and sends 6. Every command is acknowledged; a negative
 * acknowledgement repeats it (at most 5 writes), a status query is tried up to 5
 * times, other commands once. Each receive ends by its deadline (2 s under the
 * time scale) however many unsolicited lines come in between; those lines (RP
 * position reports, RF function keys, EP emergency stop, EL controller reset)
 * are kept for mc_get_event_nova instead of being dropped, and EP / EL set the
 * controller state at once.
 *
 * Every operation runs the controller state check first and prints its own
 * failure message.
 */
#ifndef VEXA_MOTION_BACKEND_SERIAL_H
#define VEXA_MOTION_BACKEND_SERIAL_H

#include "core/vexa_api.h"

#include <stdint.h>

#include "motion/motion.h"

#ifdef __cplusplus
extern "C" {
#endif

VEXA_API int mc_set_accel_nova(mc_info *mc, uint16_t axis, uint16_t value);
VEXA_API int mc_set_velocity_nova(mc_info *mc, uint16_t axis, uint16_t value);
VEXA_API int mc_set_ss_vel_nova(mc_info *mc, uint16_t axis, uint16_t value);
VEXA_API int mc_set_mode_nova(mc_info *mc, uint16_t axis, uint16_t mode);
VEXA_API int mc_enable_fkey_nova(mc_info *mc);
VEXA_API int mc_disable_fkey_nova(mc_info *mc);
VEXA_API int mc_enable_joystick_nova(mc_info *mc, uint16_t axis);
VEXA_API int mc_disable_joystick_nova(mc_info *mc, uint16_t axis);
VEXA_API int mc_enable_pos_report_nova(mc_info *mc);
VEXA_API int mc_disable_pos_report_nova(mc_info *mc);
VEXA_API int mc_move_nova(mc_info *mc, uint16_t axis, float value);
VEXA_API int mc_stop_nova(mc_info *mc, uint16_t axis);
/* axis 8: status[0..7]; 9: the controller into status[0]. */
VEXA_API int mc_get_status_nova(mc_info *mc, uint16_t axis, uint16_t *status);
VEXA_API int mc_get_error_nova(mc_info *mc, uint16_t axis, uint16_t *error);
/* axis 6 or 8: counts[0..7]. */
VEXA_API int mc_get_ipos_nova(mc_info *mc, uint16_t axis, int32_t *counts);
VEXA_API int mc_get_revision_nova(mc_info *mc, uint16_t *major, uint16_t *minor);
VEXA_API int mc_fkey_label_nova(mc_info *mc, const char *text);
VEXA_API int mc_z_home_nova(mc_info *mc, uint32_t system_id);
VEXA_API int mc_find_home_nova(mc_info *mc, uint16_t axis);
VEXA_API int mc_get_event_nova(mc_info *mc, int32_t *kind, int32_t *value);
VEXA_API void mc_process_events_nova(mc_info *mc);
/* name holds 16 characters. */
VEXA_API int mc_get_config_nova(mc_info *mc, char *name, uint16_t *major, uint16_t *minor);
VEXA_API int mc_home_state_nova(mc_info *mc, uint16_t axis, uint8_t *homed);
VEXA_API int mc_axis_pos_report_nova(mc_info *mc, uint16_t axis, int on);
VEXA_API int mc_get_axis_config_nova(mc_info *mc, uint16_t axis, int32_t *value);
VEXA_API int mc_home_multiple_axes_nova(mc_info *mc, const uint16_t *axes, int count,
                                        uint32_t system_id);
VEXA_API int mc_queue_joystick_nova(mc_info *mc, uint16_t axis, int action);
VEXA_API int mc_get_supports_external_closed_loop_nova(mc_info *mc, uint16_t axis, uint8_t *out);
VEXA_API int mc_get_external_closed_loop_enabled_nova(mc_info *mc, uint16_t axis, uint8_t *out);
VEXA_API int mc_set_external_closed_loop_enabled_nova(mc_info *mc, uint16_t axis, uint8_t enable);
VEXA_API int mc_get_external_closed_loop_amp_fault_nova(mc_info *mc, uint16_t axis, uint8_t *out);
VEXA_API int mc_open_comm_nova(sysInfo *si, mc_info *mc, const char *device, int flag1, int flag2);
VEXA_API int mc_close_comm_nova(sysInfo *si, mc_info *mc);
VEXA_API int mc_flush_nova(mc_info *mc);

#ifdef __cplusplus
}
#endif

#endif
