/*
 * Motion control: the instrument's motorised stage behind one generic interface.
 *
 * Up to eight axes (X/Y stage, Z focus, roll and pitch tilt, a rotary T axis and
 * auxiliary axes) are driven through one of three controller families: a serial
 * text-protocol controller, a PMAC board and a controller hidden behind the
 * motion wrapper library. The controller record (mc_info) keeps the axis model;
 * every mc_ operation checks it, converts between user units and controller
 * counts, and reaches the hardware through a table of back-end operations that
 * is filled when the controller is opened.
 *
 * Axes are numbered 0 to 7; MC_ALL_AXES (8) means every axis where an operation
 * accepts it and MC_CONTROLLER (9) the controller itself for status and error
 * queries. A role (x_axis, z_axis, ...) that names no axis holds
 * MC_AXIS_NOT_FOUND; an index of 8 or more counts as no axis too.
 *
 * Counts and units: counts = value x steps x pitch x microsteps, divided by 360
 * for the roll, pitch and T axes, rounded half away from zero. The reverse
 * applies the axis' correction table and subtracts the configured zero and the
 * user zero. A value that cannot become a 32-bit count (NaN, infinite, out of
 * range) is refused, never wrapped.
 *
 * Only one controller can be open at a time: the back-end table belongs to the
 * record that opened it, and a second record is refused while the first is open.
 * The operations take no lock: one application thread at a time uses a
 * controller. Long waits and homings ask the abort-check hook (core/hooks.h)
 * between polls; an abort stops every axis and ends with ERR_DUNEPORT_ABORTED.
 *
 * Every operation returns 0 or a catalogue code (core/errors.h) and prints its
 * failure through the error print hook.
 */
#ifndef VEXA_MOTION_MOTION_H
#define VEXA_MOTION_MOTION_H

#include "core/vexa_api.h"
#include "core/sysinfo_fwd.h"

#include <stdint.h>
#include <stdio.h>

#include "motion/motion_record.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MC_MAX_AXES 8
#define MC_ALL_AXES 8
#define MC_CONTROLLER 9
#define MC_AXIS_NOT_FOUND 0xFFFF
/* A cached position in counts that is not known. */
#define MC_POS_UNKNOWN 0x0FFFFFFF

/* mc_type: the back-end family. */
#define MC_TYPE_NONE 0
#define MC_TYPE_SERIAL 1
#define MC_TYPE_PMAC 2
#define MC_TYPE_WRAPPER 3

/* mc_state */
#define MC_STATE_NORMAL 0
#define MC_STATE_RESET 1
#define MC_STATE_ESTOP 2

/* mc_axis.mode */
#define MC_MODE_RELATIVE 0
#define MC_MODE_ABSOLUTE 1
#define MC_MODE_UNKNOWN 0xFFFF

/* The special home type: homed by the family's Z procedure or a home switch
 * whose position re-bases the user zero. */
#define MC_HOME_TYPE_SPECIAL 5

/* Joystick masks: bit n = axis n; MC_JOYSTICK_ALL means every axis. */
#define MC_JOYSTICK_ALL 0x3F

/* Controller status codes (get_status). */
#define MC_STATUS_MOVING 1
#define MC_STATUS_NOT_MOVING 2
#define MC_STATUS_NOT_MOVING_ERROR 3
#define MC_STATUS_UNAVAILABLE 4
#define MC_STATUS_INVALID_MOVE 5
#define MC_STATUS_JOYSTICK 6
#define MC_STATUS_KILL_SWITCH 7
#define MC_STATUS_INACTIVE 254
#define MC_STATUS_UNKNOWN 255

/* Controller error codes (get_error) that the generic layer interprets. */
#define MC_ERR_NO_ERROR 0
#define MC_ERR_AXIS_BUSY 12
#define MC_ERR_NO_HOME 17
#define MC_ERR_LIMIT_SIGNAL 18
#define MC_ERR_Z_STOP 19
#define MC_ERR_KILL_SWITCH 21
#define MC_ERR_JOYSTICK_ENABLED 22
#define MC_ERR_MOVE_TOO_LARGE 23

/* Event kinds (mc_get_event). */
#define MC_EVENT_NONE 0
#define MC_EVENT_POS_REPORT 1
#define MC_EVENT_FKEY 2
#define MC_EVENT_RESET 3
#define MC_EVENT_ESTOP 5

/* A correction table: pairs (from, to) with strictly increasing 'from'. A value
 * inside [first from, last from] maps by linear interpolation; outside it the
 * mapping fails. */
typedef struct mc_correction_point {
    double from;
    double to;
} mc_correction_point;

typedef struct mc_correction {
    int32_t count;
    int32_t reserved;
    mc_correction_point *points;   /* from the allocation hooks, owned by the table */
} mc_correction;

typedef struct mc_axis {
    char label;                /* 'X', 'Y', 'Z', 'R', 'P', 'T', 'A', 'a', 'B', 'b', 'r' */
    uint8_t reserved0;
    int16_t active;            /* nonzero: configured and present */
    int32_t steps;             /* motor steps per revolution */
    float pitch;               /* see the unit rule above */
    uint16_t rate_mult;        /* rate multiplier of the velocity conversion */
    int16_t limit_sw;          /* nonzero: limit switches fitted */
    int16_t home_type;         /* 0 no home, 5 special, others family-specific */
    int16_t reserved1;
    float zstop_distance;      /* Z-stop homing distance; FLT_MAX = family default */
    int16_t accel;             /* last programmed acceleration, controller units */
    uint16_t rate;             /* last programmed rate, controller units */
    float zero;                /* configured zero offset, user units */
    float min, max;            /* travel limits, user units; equal = no range check */
    uint16_t mode;             /* MC_MODE_... */
    uint8_t home;              /* found its home since power-up */
    uint8_t joy_on;            /* the joystick drives this axis */
    uint8_t moved;             /* a move was commanded and not yet seen to end */
    uint8_t pos_report_on;     /* per-axis position reports on */
    uint8_t reserved2[2];
    int32_t pos;               /* last known position, counts; MC_POS_UNKNOWN */
    float pos_rep;             /* last reported position, user units; FLT_MAX = none */
    mc_correction *move_correction;   /* applied to move targets; NULL = none */
    mc_correction *correction;        /* applied to counts read back; NULL = none */
    float backlash;            /* backlash take-up distance */
    float user_zero;           /* operator-set zero, user units */
    int16_t node_id;           /* CAN node of the amplifier, -1 = none */
    uint16_t microsteps;       /* microsteps per step */
    uint8_t user_zero_set;
    uint8_t can_closed_loop;   /* closed through a CAN amplifier and DMI */
    uint8_t reserved3[2];
} mc_axis;

typedef struct mc_info {
    int64_t comm;              /* the back-end's connection; -1 when closed */
    char config_name[16];      /* configuration name from the configuration file */
    uint16_t config_major, config_minor;
    uint16_t fw_major, fw_minor;   /* firmware (or wrapper library) revision */
    mc_axis axis[MC_MAX_AXES];
    /* Roles: the first active axis with the label, else MC_AXIS_NOT_FOUND. */
    uint16_t x_axis;           /* 'X', or 'r' when there is no 'X' */
    uint16_t y_axis;
    uint16_t z_axis;
    uint16_t roll_axis;
    uint16_t pitch_axis;
    uint16_t t_axis;
    uint16_t upper_a_axis;
    uint16_t lower_a_axis;
    uint16_t upper_b_axis;
    uint16_t lower_b_axis;
    uint16_t poll_interval_ms; /* settle delay after starting motion; wait poll period */
    uint8_t joystick_state;    /* bit n: joystick enabled on axis n */
    uint8_t pos_report_state;  /* 1: controller position reports on */
    uint8_t *joystick_stack;   /* pushed joystick masks (allocation hooks) */
    int32_t joystick_stack_index;   /* top entry, -1 = empty */
    int32_t joystick_stack_size;    /* capacity */
    uint8_t *pos_report_stack;
    int32_t pos_report_stack_index;
    int32_t pos_report_stack_size;
    void *interrupt_event;     /* PMAC board interrupts; NULL otherwise */
    int32_t mc_type;           /* MC_TYPE_... */
    int32_t mc_state;          /* MC_STATE_... */
    /* Kept by the library: when position reports were last switched on (seconds
     * of the monotonic clock), and the closed-loop settling start per axis. */
    double pos_report_start;
    double settle_start[MC_MAX_AXES];
} mc_info;

/* Set-up and lifetime ------------------------------------------------------ */

/* Allocates (or reuses) si->motion.motionCtrlInfo and initialises it from the
 * configuration file and device specification in si->motion, then homes what
 * needs it. A failure frees the record and clears the pointer. */
VEXA_API int mc_setup(sysInfo *si, int flag);
/* Selects and opens the back-end, loads the axis model, brings the controller
 * to its idle state. A record that was in use is released first. */
VEXA_API int mc_init(sysInfo *si, const char *config_file, const char *device, int flag1,
                     int flag2);
/* Unregisters the controller from the device table, closes its connection and
 * gives the back-end table back, whatever of that fails; releases the stacks and
 * correction tables. Returns the first failure. */
VEXA_API int mc_close(mc_info *mc);
/* mc_close, then frees si->motion.motionCtrlInfo and clears it. */
VEXA_API void mc_free(sysInfo *si);
/* 0, or the code of the controller state (when the controller reports it). */
VEXA_API int mc_check_state(const mc_info *mc);
/* The back-end family of an open controller, 0 when closed. */
VEXA_API int mc_get_type(const mc_info *mc);
/* Feature test by family and firmware revision (features 0 to 6). */
VEXA_API int mc_supports(int feature, const mc_info *mc, uint32_t system_id);

/* Positions and units ------------------------------------------------------ */

VEXA_API int mc_get_pos(mc_info *mc, uint16_t axis, float *pos);
VEXA_API int mc_get_x_pos(mc_info *mc, float *pos);
VEXA_API int mc_get_y_pos(mc_info *mc, float *pos);
VEXA_API int mc_get_z_pos(mc_info *mc, float *pos);
VEXA_API int mc_get_pitch_pos(mc_info *mc, float *pos);
VEXA_API int mc_get_roll_pos(mc_info *mc, float *pos);
/* User units to counts: 0, ERR_MC_INVALID_AXIS / ERR_MC_AXIS_INACTIVE (counts 0),
 * ERR_MC_CONFIG for a zero factor, ERR_MC_RANGE for a value that is not finite or
 * does not fit 32 bits. */
VEXA_API int mc_units_to_counts(const mc_info *mc, uint16_t axis, double value, int32_t *counts);
/* Counts to user units; FLT_MAX when there is no value (zero factor, correction
 * failure, a result beyond the float range). */
VEXA_API float mc_counts_to_units(const mc_info *mc, uint16_t axis, int32_t counts);
/* Maps value through table: 0, or ERR_MC_RANGE outside the table. */
VEXA_API int mc_correction_map(const mc_correction *table, double value, double *mapped);
VEXA_API int mc_set_lin_velocity(mc_info *mc, uint16_t axis, float velocity, float *actual);

/* Status and diagnostics --------------------------------------------------- */

VEXA_API int mc_all_axes_homed(mc_info *mc);
VEXA_API int mc_show_status(mc_info *mc, FILE *out);
VEXA_API void mc_print_axis_config(const mc_info *mc);
VEXA_API const char *mc_status_name(int status, int error);
VEXA_API int mc_get_z_home_type(mc_info *mc, uint32_t system_id);
/* NULL mc writes the setting straight to the Z amplifier on the CAN bus. */
VEXA_API int mc_set_z_external_closed_loop_enabled(mc_info *mc, int enable);

/* Controller events: what the device table reports as type-1 input. kind is one
 * of MC_EVENT_...; value the function key for MC_EVENT_FKEY. */
VEXA_API int mc_get_event(mc_info *mc, int32_t *kind, int32_t *value);
VEXA_API void mc_process_events(mc_info *mc);
/* Discards pending input from the controller. */
VEXA_API int mc_flush(mc_info *mc);

/* Moves -------------------------------------------------------------------- */

/* Coordinated absolute move of every axis whose entry is not FLT_MAX; entries of
 * absolute-mode axes become machine positions in place. */
VEXA_API int mc_points(mc_info *mc, float pos[MC_MAX_AXES]);
VEXA_API int mc_point(mc_info *mc, uint16_t axis, float value);
VEXA_API int mc_coordinate(mc_info *mc, uint16_t axis1, uint16_t axis2, float value1,
                           float value2);
/* count_flag < 0: value is a count. */
VEXA_API int mc_move_axis_abs(mc_info *mc, uint16_t axis, int count_flag, float value, int wait);
VEXA_API int mc_move_xy_abs(mc_info *mc, float x, float y, int wait);
VEXA_API int mc_move_z_abs(mc_info *mc, float z, int wait);
VEXA_API int mc_move_t_abs(mc_info *mc, float t, int wait);
VEXA_API int mc_move_rp_abs(mc_info *mc, float roll, float pitch, int wait);
/* z_delta in millionths of the Z user unit. */
VEXA_API int mc_adjust_focus(mc_info *mc, float z_delta);
VEXA_API int mc_adjust_roll(mc_info *mc, float delta, float backlash, int wait);
VEXA_API int mc_adjust_pitch(mc_info *mc, float delta, float backlash, int wait);
VEXA_API int mc_adjust_tilt(mc_info *mc, float roll_delta, float pitch_delta, float roll_backlash,
                            float pitch_backlash, int wait);

/* Waits -------------------------------------------------------------------- */

VEXA_API int mc_wait_for_stop(mc_info *mc, uint16_t axis);
VEXA_API int mc_wait_xy(mc_info *mc);
VEXA_API int mc_wait_z(mc_info *mc);
VEXA_API int mc_wait_t(mc_info *mc);
VEXA_API int mc_wait_rp(mc_info *mc);

/* Zeros -------------------------------------------------------------------- */

VEXA_API int mc_set_user_zero(mc_info *mc, uint16_t axis, float value);
VEXA_API int mc_clear_user_zero(mc_info *mc, uint16_t axis);
VEXA_API int mc_is_user_zero_set(const mc_info *mc, uint16_t axis);
VEXA_API int mc_set_z_user_zero(mc_info *mc, float value);
VEXA_API int mc_clear_z_user_zero(mc_info *mc);
VEXA_API int mc_is_z_user_zero_set(const mc_info *mc);
VEXA_API int mc_set_pitch_user_zero(mc_info *mc, float value);
VEXA_API int mc_clear_pitch_user_zero(mc_info *mc);
VEXA_API int mc_is_pitch_user_zero_set(const mc_info *mc);
VEXA_API int mc_set_roll_user_zero(mc_info *mc, float value);
VEXA_API int mc_clear_roll_user_zero(mc_info *mc);
VEXA_API int mc_is_roll_user_zero_set(const mc_info *mc);
/* 0 for a missing or inactive axis. */
VEXA_API float mc_get_z_user_zero(const mc_info *mc);
VEXA_API float mc_get_pitch_user_zero(const mc_info *mc);
VEXA_API float mc_get_roll_user_zero(const mc_info *mc);
VEXA_API int mc_set_focus_zero(mc_info *mc);
VEXA_API int mc_set_tilt_zero(mc_info *mc);
VEXA_API int mc_set_tilt_zero_to(mc_info *mc, float pitch_zero, float roll_zero);
VEXA_API int mc_unset_tilt_zero(mc_info *mc);

/* Joystick and position-report stacks --------------------------------------- */

VEXA_API int mc_push_joystick(mc_info *mc, uint8_t mask);
VEXA_API int mc_pop_joystick(mc_info *mc);
VEXA_API int mc_restore_joystick(mc_info *mc, const uint8_t flags[MC_MAX_AXES]);
VEXA_API int mc_get_joystick_states(const mc_info *mc, uint8_t flags[MC_MAX_AXES]);
VEXA_API int mc_all_joysticks_off(const mc_info *mc);
VEXA_API int mc_push_pos_report(mc_info *mc, int on);
VEXA_API int mc_pop_pos_report(mc_info *mc);

/* Homing ------------------------------------------------------------------- */

VEXA_API int mc_home_stage_axes(mc_info *mc);
VEXA_API int mc_home_tilt_axes(mc_info *mc);
VEXA_API int mc_home_all_axes(mc_info *mc, uint32_t flag);
/* Homes Z the way the system type needs and, where the system says so, takes
 * the Z zero from the position instrument. */
VEXA_API int mc_smart_z_home(sysInfo *si, mc_info *mc);

#ifdef __cplusplus
}
#endif

#endif
