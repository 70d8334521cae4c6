/*
 * The PMAC controller family (mc_type 2): a PMAC motion board running the
 * instrument's motion programs, reached through the board vendor's
 * communication library (motion/pmac_comm.h), loaded by name. Selected by a
 * device specification "PMAC" followed by the board number (any case; "PMAC"
 * alone is board 0), or by the board number alone. The axis model comes from
 * the controller configuration file (motion/motion_config.h); an axis' motor
 * number is its node_id.
 *
 * The host talks to the board through variables: each family of small ids
 * (general, interrupt, action, configuration, motor, motor configuration,
 * joystick) maps to board variables by firmware revision (motion/pmac_vars.hpp
 * lists the maps). Before every access the board's pending output is read, and
 * a 0x03 or 0x05 in it puts the controller into MC_STATE_RESET or
 * MC_STATE_ESTOP.
 *
 * Actions: the host writes request = 1, the flag and the action number; the
 * board's programs answer by changing the toggle variable and keep the busy
 * variable set while the action runs. A toggle of 0 means the programs take no
 * actions. Every wait polls the board at least once and ends with
 * ERR_MC_RECV_TIMEOUT when its time is up.
 *
 * Moves write the target counts and then the motor's go flag; the hold flag
 * (general id 25) keeps the board from starting them until it is cleared. The
 * board sets the controller record's interrupt event on its interrupts; the
 * device table polls that event.
 *
 * Every accessor prints "<name>() failed - <code name>" on failure.
 */
#ifndef VEXA_MOTION_BACKEND_PMAC_H
#define VEXA_MOTION_BACKEND_PMAC_H

#include "core/vexa_api.h"

#include <stdint.h>

#include "motion/motion.h"

#ifdef __cplusplus
extern "C" {
#endif

/* comm holds the board number XOR this key. */
#define MC_PMAC_COMM_KEY 0x492B6898
/* The interrupts the controller's event is set for. */
#define MC_PMAC_INTERRUPT_MASK 223

/* Loads and binds the library: 0, ERR_PMAC_NO_DLL or ERR_PMAC_FUNCTION_MAP. */
VEXA_API int mc_bind_pmac(void);
/* Board open and close, counted per board (at most three boards). */
VEXA_API int mc_pmac_open_board(int32_t board);
VEXA_API int mc_pmac_close_board(int32_t board);
/* Boards open in the table. */
VEXA_API int mc_pmac_open_boards(void);

/* Variable accessors. Motor families take the axis; its node_id is the motor. */
VEXA_API int mc_pmac_get_action_var_long(mc_info *mc, int id, int32_t *value);
VEXA_API int mc_pmac_get_config_var_long(mc_info *mc, int id, int32_t *value);
VEXA_API int mc_pmac_get_config_var_string(mc_info *mc, int id, char *text, uint32_t size);
VEXA_API int mc_pmac_get_general_var_long(mc_info *mc, int id, int32_t *value);
VEXA_API int mc_pmac_get_interrupt_var_long(mc_info *mc, int id, int32_t *value);
VEXA_API int mc_pmac_get_motor_config_var_long(mc_info *mc, uint16_t axis, int id, int32_t *value);
VEXA_API int mc_pmac_get_motor_var_double(mc_info *mc, uint16_t axis, int id, double *value);
VEXA_API int mc_pmac_get_motor_var_long(mc_info *mc, uint16_t axis, int id, int32_t *value);
VEXA_API int mc_pmac_put_action_var_long(mc_info *mc, int id, int32_t value);
VEXA_API int mc_pmac_put_general_var_long(mc_info *mc, int id, int32_t value);
VEXA_API int mc_pmac_put_interrupt_var_long(mc_info *mc, int id, int32_t value);
VEXA_API int mc_pmac_put_joy_var_long(mc_info *mc, int id, int32_t value);
VEXA_API int mc_pmac_put_motor_var_double(mc_info *mc, uint16_t axis, int id, double value);
VEXA_API int mc_pmac_put_motor_var_long(mc_info *mc, uint16_t axis, int id, int32_t value);

/* The action hand-shake; wait nonzero also waits until the action ends. */
VEXA_API int mc_pmac_run_action(mc_info *mc, int action, int flag, int wait, int timeout_ms);
VEXA_API int mc_pmac_wait_for_action(mc_info *mc, int timeout_ms);

VEXA_API int mc_open_comm_pmac(sysInfo *si, mc_info *mc, const char *device, int flag1, int flag2);
VEXA_API int mc_close_comm_pmac(sysInfo *si, mc_info *mc);
VEXA_API int mc_get_axis_config_pmac(mc_info *mc, uint16_t axis, int32_t *config);
VEXA_API int mc_set_accel_pmac(mc_info *mc, uint16_t axis, uint16_t value);
VEXA_API int mc_set_velocity_pmac(mc_info *mc, uint16_t axis, uint16_t value);
VEXA_API int mc_set_mode_pmac(mc_info *mc, uint16_t axis, uint16_t mode);
VEXA_API int mc_enable_fkey_pmac(mc_info *mc);
VEXA_API int mc_disable_fkey_pmac(mc_info *mc);
VEXA_API int mc_enable_joystick_pmac(mc_info *mc, uint16_t axis);
VEXA_API int mc_disable_joystick_pmac(mc_info *mc, uint16_t axis);
VEXA_API int mc_enable_pos_report_pmac(mc_info *mc);
VEXA_API int mc_disable_pos_report_pmac(mc_info *mc);
VEXA_API int mc_move_pmac(mc_info *mc, uint16_t axis, float value);
VEXA_API int mc_stop_pmac(mc_info *mc, uint16_t axis);
VEXA_API int mc_get_status_pmac(mc_info *mc, uint16_t axis, uint16_t *status);
VEXA_API int mc_get_error_pmac(mc_info *mc, uint16_t axis, uint16_t *error);
VEXA_API int mc_get_ipos_pmac(mc_info *mc, uint16_t axis, int32_t *counts);
VEXA_API int mc_get_revision_pmac(mc_info *mc, uint16_t *major, uint16_t *minor);
VEXA_API int mc_fkey_label_pmac(mc_info *mc, const char *text);
VEXA_API int mc_z_home_pmac(mc_info *mc, uint32_t system_id);
VEXA_API int mc_find_home_pmac(mc_info *mc, uint16_t axis);
VEXA_API int mc_home_multiple_axes_pmac(mc_info *mc, const uint16_t *axes, int count, uint32_t flag);
VEXA_API int mc_get_event_pmac(mc_info *mc, int32_t *kind, int32_t *value);
VEXA_API int mc_get_config_pmac(mc_info *mc, char *name, uint16_t *major, uint16_t *minor);
VEXA_API int mc_home_state_pmac(mc_info *mc, uint16_t axis, uint8_t *homed);
VEXA_API int mc_axis_pos_report_pmac(mc_info *mc, uint16_t axis, int on);
VEXA_API int mc_vect_motion_pmac(mc_info *mc, int on);
VEXA_API int mc_get_vect_motion_pmac(mc_info *mc, int *on);
VEXA_API int mc_queue_joystick(mc_info *mc, uint16_t axis, int action);
VEXA_API int mc_delay_motion_pmac(mc_info *mc, int hold);
VEXA_API int mc_get_delay_motion_pmac(mc_info *mc, int *hold);
VEXA_API int mc_cancel_delayed_motion_pmac(mc_info *mc);
VEXA_API int mc_clamp_stage(mc_info *mc, int clamp);
VEXA_API int mc_enable_auto_clamp(mc_info *mc);
VEXA_API int mc_disable_auto_clamp(mc_info *mc);
VEXA_API int mc_enable_auto_focus(mc_info *mc);
VEXA_API int mc_disable_auto_focus(mc_info *mc);
VEXA_API int mc_auto_focus_zero_set_pmac(mc_info *mc);
VEXA_API int mc_auto_focus_zero_clear_pmac(mc_info *mc);
VEXA_API int mc_is_auto_focus_enabled_pmac(mc_info *mc, int *on);
VEXA_API int mc_is_auto_focus_zero_set_pmac(mc_info *mc, int *on);
VEXA_API int mc_is_stage_clamped_pmac(mc_info *mc, int *on);
VEXA_API int mc_get_supports_external_closed_loop_pmac(mc_info *mc, uint16_t axis, uint8_t *out);
VEXA_API int mc_get_external_closed_loop_enabled_pmac(mc_info *mc, uint16_t axis, uint8_t *out);
VEXA_API int mc_set_external_closed_loop_enabled_pmac(mc_info *mc, uint16_t axis, uint8_t enable);
VEXA_API int mc_get_external_closed_loop_amp_fault_pmac(mc_info *mc, uint16_t axis, uint8_t *out);
VEXA_API int mc_flush_pmac(mc_info *mc);

#ifdef __cplusplus
}
#endif

#endif
