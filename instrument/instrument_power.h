/*
 * Instrument power: one power-on, power-off, status and reset for every kind of
 * instrument board, and the check that camera, frame grabber, software version
 * and light source fit together.
 *
 * Dispatch on instrBdType:
 *   8        the CAN layer (can/can_power.h)
 *   9        no board: nothing to do
 *   1, 3, 5, 6, 7   the instrument-board layer, through the operations installed
 *            with inst_set_board_ops (the library does not drive these boards
 *            itself; until a layer is installed each operation prints
 *            "<operation>: no board layer installed for instrBdType N" and gives
 *            ERR_NOT_IMPLEMENTED); their reset closes and reopens the serial
 *            board link (ur_initUZ)
 *   other    ERR_WRONG_INSTR_BOARD
 *
 * After a board's power-on succeeds, inst_on checks the configuration:
 * camera type 0 is "Unknown camera type"; the analogue grabbers (2, 3, 4, 5, 6,
 * 12) refuse the digital cameras and the cameras the board's software version
 * cannot drive; each digital grabber takes its own cameras (table below); light
 * types outside 1-5 are "Unknown light type". Only then is the instrument marked
 * on (sysInfo instrumentOn). A check that fails powers the board off again, so a
 * refused instrument never runs with the flag clear.
 *
 *   FireWire (7)    17, 18, 21, 22, 24, 25
 *   CameraLink (8)  12, 13, 15, 19, 20, 23, 26, 27, 29, 32
 *   FlashBus (9)    12
 *   GigE (10)       12, 28, 30, 31
 *   X64LVDS (11)    12, 16
 *   None (0), RPC (1), Manual (13): not checked
 *
 * inst_off does nothing unless the instrument is on; it clears the flag
 * whatever the board answers. The four calls are serialised. Messages go
 * through the print hook without a time stamp.
 */
#ifndef VEXA_INSTRUMENT_INSTRUMENT_POWER_H
#define VEXA_INSTRUMENT_INSTRUMENT_POWER_H

#include "core/vexa_api.h"
#include "core/sysinfo_fwd.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Frame grabber kinds (sysInfo frameGrabber). */
#define INSTR_FG_NONE 0
#define INSTR_FG_RPC 1
#define INSTR_FG_MATROX 2
#define INSTR_FG_PULSAR 3
#define INSTR_FG_GENESIS 4
#define INSTR_FG_CORONA 5
#define INSTR_FG_BANDIT 6
#define INSTR_FG_FIREWIRE 7
#define INSTR_FG_CAMERALINK 8
#define INSTR_FG_FLASHBUS 9
#define INSTR_FG_GIGE 10
#define INSTR_FG_X64LVDS 11
#define INSTR_FG_PC2VISION 12
#define INSTR_FG_MANUAL 13

/* The grabber kind's name ("None" ... "Manual"; "Unknown" outside 0-13). */
VEXA_API const char *inst_frame_grabber_name(int32_t kind);

/* a1 to a3 go to board type 7's power-on, a1 to board type 6's power-off, a1 to
 * a3 to the board layer's status. */
VEXA_API int inst_on(sysInfo *si, int32_t a1, int32_t a2, int32_t a3);
VEXA_API int inst_off(sysInfo *si, int32_t a1);
VEXA_API int inst_status(sysInfo *si, int32_t a1, int32_t a2, int32_t a3);
/* CAN: resets the bridge, waits 6000 ms and powers on again. */
VEXA_API int inst_reset(sysInfo *si);

/* The instrument-board layer: power-on, power-off and status of board types 1,
 * 3, 5, 6 and 7, and the custom camera's set-up (camera type 12 on an analogue
 * grabber). Each returns 0 or a catalogue code. The members are copied; NULL
 * members (or a NULL table) take the default named above. */
typedef struct inst_board_ops {
    int (*powerOn)(sysInfo *si, int32_t a1, int32_t a2, int32_t a3);
    int (*powerOff)(sysInfo *si, int32_t a1);
    int (*status)(sysInfo *si, int32_t a1, int32_t a2, int32_t a3);
    int (*customCameraSetup)(sysInfo *si);
} inst_board_ops;
VEXA_API void inst_set_board_ops(const inst_board_ops *ops);

#ifdef __cplusplus
}
#endif

#endif
