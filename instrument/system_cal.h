/*
 * The system calibration file: the per-system configuration that names the
 * instrument, its camera, light, motion controller and position instrument.
 * sb_read_system_cal fills sysInfo from it; sb_write_system_cal writes a record
 * back in the same form.
 *
 * The file is a list of sections, each opened by "[name]" and closed by "end",
 * holding one "keyword: value" line each; '#' starts a comment; keywords and
 * section names are case-insensitive; blank lines are ignored. Words with
 * blanks are written in double quotes (at most 81 characters, the lexer's
 * limit). The vocabulary (core/calfile_lexer.cpp keeps the table) and what each
 * keyword sets, with its range:
 *
 *   [system]
 *     system_type N          sysType (0-99)
 *     instr_board_type N     instrBdType (0-9; 8 the CAN board, 9 none)
 *     instr_port WORD        board.portName, the serial instrument board's port
 *     wave_monitor_port WORD wm.portName
 *     sleep_delay N          can.sleepDelay, idle seconds before sleep (0-65535)
 *     can_bridge_mac XX:XX:XX:XX:XX:XX
 *                            the bridge's MAC (':' or '-' between the bytes);
 *                            creates the bridge record can.bridge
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
 *     aoi_origin X, Y        camera.aoiOriginX, aoiOriginY (0-65535 each)
 *   [light]
 *     light_type N           can.lightSource, the current light source (0-5)
 *     agc_target N           can.agcTargetLevel (0-255)
 *     av_flag N              can.avFlag (0-1)
 *     nd_level N             can.ndwLevel[light source] (0-65535)
 *     led_pwm_frequency N    can.ledPwmFrequency (0-1000000)
 *     led_setup N            can.ledSetup (0-255)
 *   [motion]
 *     motion_cfg_file WORD   motion.configFile
 *     motion_device WORD     motion.deviceSpec
 *     motion_system_id N     motion.systemId (0-2147483647)
 *     z_pitch_divisor R      motion.zPitchDivisor (0-1e6)
 *     fkey_label WORD        motion.fkeyLabel (at most 7 characters)
 *     position_instrument N  position.dmi.devType (0-12)
 *     position_port WORD     position.dmi.portName
 *     position_direction N   position.dmi.direction (0-25)
 *     position_resolution R  position.dmi.resolution (0-1e9)
 *     position_channel N     position.dmi.channel (0-15)
 *     z_reference N          position.zReference (0-1)
 *   [zoom]
 *     zoom_type N            can.zoomType (0-2)
 *     zoom_positions N       can.numZoomPositions (0-7)
 *     turret_type N          can.turretType (0-2)
 *     turret_positions N     can.numTurretPositions (0-8)
 *   [nodes]  the CAN nodes the instrument needs (capability flags, 0-1 each):
 *     triple_pzt, large_aperture, zoom_diffuser, ring_spot_diffuser,
 *     dual_brush_motor, focus_nd_wheel     can.required.*
 *
 * Errors of a line (an unknown word, a keyword outside its section, a missing
 * colon or value, a number out of range, text after the value) are reported
 * through the lexer's reporter, followed by "Error in line %d."; the reader skips
 * the rest of the line and goes on while fewer than 10 messages were printed. Any
 * message makes the read fail with ERR_SB_CALFILE_INVALID; a file without
 * system_type is ERR_SB_CALFILE_INCOMPLETE.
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
 * its empty state (sys_info_init; a bridge record info holds is released first,
 * so info must be in its empty state or filled by this reader before). 0,
 * ERR_SB_CALFILE_INVALID, ERR_SB_CALFILE_INCOMPLETE, a u_find_file code,
 * ERR_NO_MEM, ERR_INVALID_PARAM for NULL. A bridge record it creates (from the
 * allocation hooks) belongs to info: can.bridge. */
VEXA_API int sb_read_system_cal(sysInfo *info, const char *path);
/* Writes info to path in the form above, the whole file or nothing (a file there
 * before is replaced only once the new one is complete). 0, ERR_CANT_WRITE_FILE, or
 * ERR_INVALID_PARAM for NULL or for a text that a file cannot hold (a double
 * quote or a line end in it, or longer than the lexer's words). */
VEXA_API int sb_write_system_cal(const sysInfo *info, const char *path);

#ifdef __cplusplus
}
#endif

#endif
