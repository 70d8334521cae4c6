/*
 * The system calibration file: the per-system configuration that names the
 * instrument, its camera, light, motion controller and position instrument.
 * sb_read_system_cal fills sysInfo from it; sb_write_system_cal writes a record
 * back in the same form.
 *
 * The file is a list of sections, each opened by "[name]" and closed by "end",
 * holding one "keyword: value" line each; '#' starts a comment; keywords and
 * section names are case-insensitive; blank lines are ignored. Words with
 * blanks are written in double quotes. The vocabulary (core/calfile_lexer.cpp
 * keeps the table) and what each keyword sets:
 *
 *   [system]
 *     system_type N          sysType (0-99)
 *     instr_board_type N     instrBdType (0-9; 8 the CAN board, 9 none)
 *     instr_port WORD        board.portName, the serial instrument board's port
 *     baud_rate N            the board line's speed (checked, 300-115200)
 *     wave_monitor_port WORD wm.portName
 *     sleep_delay N          can.sleepDelay, idle seconds before sleep (0-65535)
 *     can_bridge_mac XX:XX:XX:XX:XX:XX   the bridge's MAC; creates can.bridge
 *     pifoc_mode N           can.pifocMode (0-2)
 *     scanner_kind N         can.scanner.kind (0-2)
 *     ramp_mux N             can.rampMux (0-1)
 *   [camera]
 *     camera_type N          cameraType (0-32)
 *     camera_control N       camera.cameraControl (0-1): the system drives gain and shutter
 *     live_mode N            camera.liveMode (0-1): frames run into the live buffer
 *     binning N              camera.use[].binning of both uses (1-16)
 *     subsampling N          camera.use[].subsampling of both uses (1-16)
 *     frame_skip N           camera.use[measurement].frameSkip (0-1000)
 *     aoi_origin X , Y       camera.aoiOriginX, aoiOriginY (0-65535)
 *   [light]
 *     light_type N           can.lightSource, the current light source (0-5)
 *     agc_target N           can.agcTargetLevel (0-255)
 *     av_flag N              can.avFlag (0-1)
 *     nd_level N             can.ndwLevel[light source] (0-65535)
 *     led_pwm_frequency N    can.ledPwmFrequency (0-1000000)
 *     led_setup N            can.ledSetup (0-255)
 *   [motion]
 *     motion_type N          motion.controllerType (0-9)
 *     motion_cfg_file WORD   motion.configFile
 *     motion_device WORD     motion.device
 *     position_instrument N  position.instrumentType (0-99)
 *     position_port WORD     position.port
 *   [zoom]
 *     zoom_type N            can.zoomType (0-2)
 *     zoom_positions N       can.numZoomPositions (0-7)
 *     turret_type N          can.turretType (0-2)
 *     turret_positions N     can.numTurretPositions (0-8)
 *     zoom_cal_file WORD     motion.zoomCalFile
 *   [nodes]  the CAN nodes the instrument needs (capability flags; each 0-1)
 *     triple_pzt, large_aperture, zoom_diffuser, ring_spot_diffuser,
 *     dual_brush_motor, focus_nd_wheel     can.required.*
 *
 * A keyword outside its section, a number out of range, a missing colon or extra
 * words are errors of that line: the reader reports "Error in line %d." after the
 * lexer's message, skips the rest of the line and goes on, up to 10 messages.
 * Any message makes the read fail with ERR_SB_CALFILE_INVALID; a file without
 * [system] or without system_type is ERR_SB_CALFILE_INCOMPLETE.
 */
#ifndef VEXA_INSTRUMENT_SYSTEM_CAL_H
#define VEXA_INSTRUMENT_SYSTEM_CAL_H

#include "core/vexa_api.h"
#include "core/sysinfo_fwd.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The file read when no name is given. */
#define SYS_CAL_DEFAULT_NAME "system.cal"
/* Messages after which the reader stops. */
#define SYS_CAL_MAX_ERRORS 10

/* Reads the file (found through u_find_file) into info, which it first brings to
 * its empty state (sys_info_init). 0, ERR_SB_CALFILE_INVALID,
 * ERR_SB_CALFILE_INCOMPLETE, a u_find_file code, ERR_NO_MEM, ERR_INVALID_PARAM
 * for NULL. A bridge record it creates belongs to info (can.bridge). */
VEXA_API int sb_read_system_cal(sysInfo *info, const char *path);
/* The same from a text in memory; name (may be NULL) names it in messages. */
VEXA_API int sb_read_system_cal_text(sysInfo *info, const char *text, unsigned long length, const char *name);
/* Writes info to path (replaced atomically). 0, ERR_CANT_WRITE_FILE, ERR_INVALID_PARAM. */
VEXA_API int sb_write_system_cal(const sysInfo *info, const char *path);

#ifdef __cplusplus
}
#endif

#endif
