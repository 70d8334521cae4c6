/*
 * Node operations: one small named operation per object of the instrument's nodes.
 *
 * Each operation knows its node, object (index / sub-index), byte width, direction
 * and error code, and runs the same steps:
 *   1. the instrument must be a CAN instrument (instrBdType 8), else
 *      ERR_WRONG_INSTR_BOARD (the dual-motor-driver operations, which take their
 *      node as an argument, give ERR_INVALID_PARAM);
 *   2. the node wrappers check that their node is available (ERR_CAN_NODE_NOT_AVAIL
 *      with a time-stamped message); the PZT ramp operations pick their node from
 *      rampMux (0 triple PZT, 62; 1 large aperture, 52);
 *   3. the arguments are checked before anything is sent: a value that does not fit
 *      the object, or lies outside the operation's limits, or is not a number, is
 *      refused (ERR_PARAM_OUT_OF_RANGE unless noted) and nothing is transferred;
 *   4. one SDO transfer (can/can_sdo.h) named after the operation, reported as bus
 *      activity, with the node group's code for a refusal;
 *   5. the node wrappers turn the dual-motor driver's ERR_CAN_SDO_DMD_ERROR into
 *      their node's code.
 * A read stores its result only on success. Object values are little-endian; 32-bit
 * floats travel as their IEEE bits. Every operation takes the instrument record
 * first (NULL: ERR_SYS_INFO_NOT_AVAIL) and returns a catalogue code; a NULL result
 * pointer is ERR_INVALID_PARAM.
 *
 * Nodes: 127 bridge and ramp generator, 61 LED, 62 triple PZT, 52 large aperture,
 * 63 dual brush motor (turret and zoom), 64 focus & ND wheel, 66 auxiliary motor,
 * 68 ring-of-fire & diffuser disk, 70 zoom & diffuser disk, 72/73 wands. Objects
 * 0x1002 and 0x1018 are the standard status register and identity object; 0x6200,
 * 0x6220 and 0x6240 on the bridge the standard digital outputs (8-bit outputs,
 * 1-bit outputs, 1-bit polarity); 0x2000-0x2047 are the nodes' own objects.
 *
 * Ramp slots 0-3 select objects 0x2003 + slot. Firmware versions compare as
 * (major, minor) pairs.
 *
 * The composite operations (homing, moves that wait) poll on the library's time
 * scale and call the idle hook after every wait.
 */
#ifndef VEXA_CAN_CAN_NODES_H
#define VEXA_CAN_CAN_NODES_H

#include "core/vexa_api.h"
#include "core/sysinfo_fwd.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CAN_NODE_ID_LARGEAP 52
#define CAN_NODE_ID_LED 61
#define CAN_NODE_ID_TRIPLEPZT 62
#define CAN_NODE_ID_BRUSHMOTOR 63
#define CAN_NODE_ID_FOCUS_NDW 64
#define CAN_NODE_ID_AUX_MOTOR 66
#define CAN_NODE_ID_DD_RS 68
#define CAN_NODE_ID_DD_ZOOM 70
#define CAN_NODE_ID_WAND 72
#define CAN_NODE_ID_WAND2 73
#define CAN_NODE_ID_RAMP 127

/* Accepted product IDs (identity object 0x1018 / 2). */
#define CAN_PRODUCT_LED_A 645010301u
#define CAN_PRODUCT_LED_B 645010701u
#define CAN_PRODUCT_LED_C 645014401u
#define CAN_PRODUCT_BRMOTOR_A 645010901u
#define CAN_PRODUCT_BRMOTOR_B 645010903u

/* The bridge configuration word (can_bridge_read_config). */
#define CAN_BRIDGE_CFG_0100 0x0100
#define CAN_BRIDGE_CFG_DIGITAL_SCANNER_TRIGGER 0x0800
#define CAN_BRIDGE_CFG_2000 0x2000

/* The named event that ND-wheel moves and the PDO decoder coordinate through:
 * manual-reset, set while the wheel is stopped. */
#define CAN_NDWHEEL_STOPPED_EVENT "CAN_NDWHEEL_STOPPED"

/* Bridge and ramp generator (node 127). */
VEXA_API int can_read_bridge_status(sysInfo *si, uint8_t *status);
VEXA_API int can_bridge_read_config(sysInfo *si, uint16_t *word);
VEXA_API int can_bridge_write_config(sysInfo *si, int32_t word);
/* 2 bytes on bridge firmware newer than 1.11, else only the low byte. */
VEXA_API int can_write_fg_trigger(sysInfo *si, int32_t value);
VEXA_API int can_bridge_read_digitalout(sysInfo *si, uint8_t *value);
VEXA_API int can_bridge_write_digitalout(sysInfo *si, int32_t value);
VEXA_API int can_set_align_illumination_diode(sysInfo *si, int on);
/* Sync generator rate, 0 to 100000, sent as a 32-bit float. */
VEXA_API int can_write_syncgen(sysInfo *si, double rate);
VEXA_API int can_ramp_start(sysInfo *si);
VEXA_API int can_read_ramp_status(sysInfo *si, uint8_t *status);
VEXA_API int can_write_ramp_select(sysInfo *si, int32_t ramp);
VEXA_API int can_read_ramp_valid(sysInfo *si, int32_t slot, uint8_t *valid);
/* Trigger frame number floor(start x cameraRate / (rate x 1000) + 0.5), 0 to 255. */
VEXA_API int can_write_ramp_trigger(sysInfo *si, int32_t slot, int32_t start, float cameraRate, float rate);
/* Rate 0 to 200, sent as the 32-bit float rate x 1000. */
VEXA_API int can_write_ramp_rate(sysInfo *si, int32_t slot, double rate);
/* The ramp table: 16384 16-bit points (32768 bytes). */
#define CAN_RAMP_POINTS 16384
VEXA_API int can_write_ramp_data(sysInfo *si, int32_t slot, const uint16_t *points);
/* Offset 0 to 65535; with wait, waits (20 x 100 ms) for the ramp generator to go idle. */
VEXA_API int can_write_pifoc_offset(sysInfo *si, int32_t offset, int wait);
VEXA_API int can_write_pi_ramp_select(sysInfo *si, int32_t ramp);
VEXA_API int can_read_pi_ramp_amplitude(sysInfo *si, float *amplitude);
VEXA_API int can_read_pi_ramp_velocity(sysInfo *si, float *velocity);
VEXA_API int can_pi_ramp_start(sysInfo *si);
/* 3 while the digital scanner's ramp runs, else 0. */
VEXA_API int can_read_pi_ramp_status(sysInfo *si, uint8_t *status);
/* A 16-bit value of the digital scanner's serial object (0x2041 / subIndex). */
VEXA_API int can_read_pi_serial_integer(sysInfo *si, uint8_t subIndex, int32_t *value);
/* Loads the DDL tables and reads their count (2000 ms wait). */
VEXA_API int can_pi_load_ddl_tables(sysInfo *si, int32_t *count);

/* LED (node 61). Levels 0 to 65535, optionally bit-inverted. */
VEXA_API int can_write_led_setup(sysInfo *si, int32_t setup);
VEXA_API int can_write_llc(sysInfo *si, int32_t level, int invert);
VEXA_API int can_read_llc(sysInfo *si, int32_t *level, int invert);
VEXA_API int can_write_llc_avgcurlmt(sysInfo *si, int32_t limit);       /* 0 to 1000 */
VEXA_API int can_write_llc_fwdvlt(sysInfo *si, int32_t voltage);        /* 0 to 10000 */
VEXA_API int can_write_llc_pwmfreq(sysInfo *si, int32_t frequency);     /* 0 to 1000000 */
/* which 0 or 1: the current light source's configured pair; else (1000, 4500). */
VEXA_API int can_set_llc_range(sysInfo *si, int32_t which);

/* Dual brush motor (node 63): turret and zoom changer. */
VEXA_API int can_read_turret_status(sysInfo *si, uint8_t *status);
VEXA_API int can_read_turret(sysInfo *si, uint8_t *position);
VEXA_API int can_read_zoom(sysInfo *si, int32_t *position);
/* Stores the code of each configured zoom position in the bridge record. */
VEXA_API int can_read_all_zoom(sysInfo *si);
/* Stores the numbers of zoom and turret positions in the instrument record. */
VEXA_API int can_get_brmtr_config(sysInfo *si);

/* Dual motor driver, any node: motor 1 drives a diffuser disk, motor 2 a wheel or
 * selector. */
VEXA_API int can_read_dmd_motor1_control(sysInfo *si, uint8_t node, uint8_t *control);
VEXA_API int can_write_dmd_motor1_control(sysInfo *si, uint8_t node, int32_t control);
VEXA_API int can_write_dmd_motor1_mode(sysInfo *si, uint8_t node, int32_t mode);       /* 0-4 */
VEXA_API int can_write_dmd_motor1_targetVel(sysInfo *si, uint8_t node, double velocity); /* 10-10000 */
VEXA_API int can_write_dmd_motor2_control(sysInfo *si, uint8_t node, int32_t command);
VEXA_API int can_read_dmd_motor2_status(sysInfo *si, uint8_t node, uint8_t *status);
VEXA_API int can_read_dmd_motor2_llcLevel(sysInfo *si, uint8_t node, int32_t *level, int invert);
VEXA_API int can_write_dmd_motor2_llcLevel(sysInfo *si, uint8_t node, int32_t level, int invert);
/* Signed current, -32768 to 32767; the maximum current is read first. */
VEXA_API int can_write_dmd_motor2_current(sysInfo *si, uint8_t node, int32_t current);
VEXA_API int can_read_dmd_motor2_maxCurrent(sysInfo *si, uint8_t node, int32_t *current);
VEXA_API int can_read_dmd_motor2_position(sysInfo *si, uint8_t node, uint8_t *position);
VEXA_API int can_read_dmd_keypress_mode(sysInfo *si, uint8_t node, uint8_t *mode);
VEXA_API int can_write_dmd_keypress_mode(sysInfo *si, uint8_t node, int32_t mode);

/* Ring-of-fire & diffuser disk (node 68). */
VEXA_API int can_read_rs_dd_control(sysInfo *si, uint8_t *control);
VEXA_API int can_write_rs_dd_control(sysInfo *si, int32_t control);
VEXA_API int can_write_rs_dd_mode(sysInfo *si, int32_t mode);
VEXA_API int can_read_rs_status(sysInfo *si, uint8_t *status);
VEXA_API int can_write_rs_current(sysInfo *si, int32_t current);
VEXA_API int can_read_rs_maxCurrent(sysInfo *si, int32_t *current);
VEXA_API int can_read_rs_position(sysInfo *si, uint8_t *position);
VEXA_API int can_read_rs_keypress_mode(sysInfo *si, uint8_t *mode);
VEXA_API int can_write_rs_keypress_mode(sysInfo *si, int32_t mode);
/* Moves the ring/spot selector to position 0 or 1 (wait: until it stops, 500 polls
 * 250 ms apart, else ERR_RS_TIMEOUT). Does nothing unless the node is required and
 * available on system type 23, 30 or 32. */
VEXA_API int can_rs_move(sysInfo *si, int32_t position, int wait);

/* Focus & ND wheel (node 64). */
VEXA_API int can_read_ndw_llcLevel(sysInfo *si, int32_t *level, int invert);
/* Runs the event pump, resets CAN_NDWHEEL_STOPPED, writes the level; the PDO
 * decoder sets the event again when the wheel reports that it stopped. */
VEXA_API int can_write_ndw_llcLevel(sysInfo *si, int32_t level, int invert);
VEXA_API int can_write_ndw_control(sysInfo *si, int32_t command);
VEXA_API int can_read_ndw_status(sysInfo *si, uint8_t *status);
VEXA_API int can_read_focus_keypress_mode(sysInfo *si, uint8_t *mode);
VEXA_API int can_write_focus_keypress_mode(sysInfo *si, int32_t mode);
/* Home search of the ND wheel: with useStatus the wheel's status is read, else the
 * event pump updates it from the wheel's PDOs; timeoutMs limits each of the two
 * waits (search, then move to the initial position). */
VEXA_API int can_home_ndw(sysInfo *si, int useStatus, int32_t timeoutMs);

/* Zoom & diffuser disk (node 70). */
VEXA_API int can_read_zoom_dd_control(sysInfo *si, uint8_t *control);
VEXA_API int can_write_zoom_dd_control(sysInfo *si, int32_t control);
VEXA_API int can_write_zoom_dd_mode(sysInfo *si, int32_t mode);
/* A successful write is remembered in the instrument record. */
VEXA_API int can_write_zoom_dd_targetVel(sysInfo *si, double velocity);
VEXA_API int can_read_zoom_keypress_mode(sysInfo *si, uint8_t *mode);
VEXA_API int can_write_zoom_keypress_mode(sysInfo *si, int32_t mode);

/* Auxiliary motor (node 66, system type 26): drives with current +500 (forward) or
 * -500 and waits until it stops (21 polls 250 ms apart, else ERR_AV_TIMEOUT). */
VEXA_API int can_aux_motor_move(sysInfo *si, int forward);

/* PZT ramps (node 62 or 52 by rampMux). */
VEXA_API int can_pztramp_start(sysInfo *si);
VEXA_API int can_read_pztramp_status(sysInfo *si, uint8_t *status);
VEXA_API int can_write_pztramp_select(sysInfo *si, int32_t ramp);
VEXA_API int can_read_pztramp_valid(sysInfo *si, int32_t slot, uint8_t *valid);
/* Frame number as can_write_ramp_trigger (doubled plus 1 on system type 25),
 * 0 to 16383. */
VEXA_API int can_write_pztramp_trigger(sysInfo *si, int32_t slot, int32_t start, float cameraRate, float rate);
VEXA_API int can_write_pztramp_rate(sysInfo *si, int32_t slot, double rate);
/* count 16-bit points, 1 to 16384. */
VEXA_API int can_write_pztramp_data(sysInfo *si, int32_t slot, const uint16_t *points, int32_t count);
/* gainKind 1, 2 or 3 (sub-index 6, 7, 8); value 0 to 16383. */
VEXA_API int can_write_pztramp_gain(sysInfo *si, int32_t slot, int32_t gainKind, int32_t value);
/* The PZT fault byte: the most significant byte of the status register. */
VEXA_API int can_read_pztramp_errchk(sysInfo *si, uint8_t *faults);

/* Identity of any node; a refusal is ERR_CAN_ERROR. */
VEXA_API int can_read_productID(sysInfo *si, uint8_t node, uint32_t *productId);
VEXA_API int can_read_version(sysInfo *si, uint8_t node, int32_t *major, int32_t *minor);

#ifdef __cplusplus
}
#endif

#endif
