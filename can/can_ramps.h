/*
 * Ramp slots, ramp loading and ramp start.
 *
 * A measurement scans the optics with a ramp (can/ramp_record.h). The library
 * keeps every ramp the instrument knows in the ramp table of sysInfo; the
 * instrument holds only a few at a time, in numbered slots. The slot map
 * (can.rampSlotMap) says which ramp ID each slot holds, 255 free.
 *
 * Where a CAN instrument's ramps run, by system type:
 *   11, 13, 22, 28, 31, 34   the ramp generator of the bridge (node 127), four slots,
 *                            or the digital scanner behind it (scanner kind 1: 15
 *                            PI ramps, kind 2: 100)
 *   23, 25, 26, 29, 35       the PZT ramp node chosen by the ramp's rampMux (0 the
 *                            triple PZT 62, 1 the large aperture 52), four slots
 *   30, 32, 33               the wave monitor (nothing is written here)
 * The serial instrument boards (types 1, 3, 5, 6, 7) run ramps through their own
 * layer, reached through the operations installed with rr_set_board_ramp_ops.
 *
 * Loading places a ramp in the lowest free slot; with none free it evicts the
 * loaded ramp started longest ago (never started counts as oldest; ties go to
 * the first in table order). A slot whose ID matches no ramp loaded there counts
 * as free. A ramp already in its slot is not written again. A load that fails
 * part-way leaves the chosen slot free and the ramp unloaded.
 *
 * The ramp generator's table object takes 16384 points; a ramp with fewer is
 * padded with its last point (the drive holds where the ramp ends), one with more
 * is refused with ERR_PARAM_OUT_OF_RANGE.
 *
 * Every operation takes the instrument record first and returns a catalogue
 * code; a ramp index outside the table is ERR_INVALID_RAMP_INDEX (for the gain
 * and the slope, whose table checks name it, ERR_NO_RAMP_INFO). Arguments are
 * checked before anything changes, in the record or on the instrument.
 */
#ifndef VEXA_CAN_CAN_RAMPS_H
#define VEXA_CAN_CAN_RAMPS_H

#include "core/vexa_api.h"
#include "core/sysinfo_fwd.h"

#include <stdint.h>

#include "can/ramp_record.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The buffer rr_verify_ramp writes its reason into holds this many bytes; a
 * longer reason is cut and always NUL-terminated. */
#define RR_VERIFY_REASON_SIZE 128

/* The name of a ramp type: "SWLI", "PMI", "BTW", "FR", "Unknown" for 20, "?"
 * for the other codes up to 20 and for anything outside 0-20. */
VEXA_API const char *rr_ramp_type_name(int32_t rampType);

/* Number of ramp slots: board types 1 and 7: 12; CAN with scanner kind 1: 15,
 * kind 2: 100, otherwise 4; board types 3, 5 and 6: 4; any other board type 0
 * after "rr_get_max_num_instr_ramps: unknown instrBdType N". */
VEXA_API int32_t rr_get_max_num_instr_ramps(sysInfo *si);

/* Places ramp index in a slot (see above) and writes it there. Any failure
 * prints "rr_load_ramp failed: NAME". */
VEXA_API int rr_load_ramp(sysInfo *si, int32_t index);

/* CAN only: selects the ramp's slot, checks it is valid and idle, starts it and
 * stores the start time. ERR_INVALID_RAMP_INDEX for a ramp that is not loaded;
 * ERR_RAMP_BUSY (after "can_start_ramp/pztramp: cannot start ramp, status = N")
 * when one runs. */
VEXA_API int can_start_ramp(sysInfo *si, int32_t index);
VEXA_API int rr_ramp_start_index(sysInfo *si, int32_t index);
/* Starts the ramp loaded in slot; ERR_INVALID_RAMP_INDEX when no ramp is there. */
VEXA_API int rr_ramp_start_slot(sysInfo *si, int32_t slot);

/* Polls the ramp status every 50 ms, up to seconds x 20 times, until it is idle;
 * ERR_RAMP_WAIT_TIMEOUT when it is not. */
VEXA_API int rr_wait_ramp_idle(sysInfo *si, int32_t seconds);

/* The gain of the current ramp (can.rampCurrent). PMI ramps of type 1 on the PZT
 * route get gains g[i] = floor(gain x t[i] x 4 + 0.5), each 0 to 16383, written
 * only when all three fit. */
VEXA_API int rr_setRampGain(sysInfo *si, int32_t gain);

/* Rescales a SWLI or BTW ramp's slope and rate by factor (finite, above 0; the
 * new rate must stay within the ramp generator's 0 to 200 and give a timer
 * reload of 0 to 65535), recomputes its timer reload and bucket count, and
 * unloads it so that the next load writes the new values. */
VEXA_API int rr_adjust_ramp_slope(sysInfo *si, int32_t index, double factor);

/* Gives ramp index the lowest ramp ID no other ramp of the table uses. */
VEXA_API int rr_assign_ramp_id(sysInfo *si, int32_t index);

/* 1 when ramp index matches the expected acquisition parameters, else 0 with the
 * first mismatch described in reason (RR_VERIFY_REASON_SIZE bytes; NULL for no
 * text). An expected value below 0 (and for nBuckets, scanLen and cameraRate
 * also 0) switches its check off. */
VEXA_API int rr_verify_ramp(sysInfo *si, int32_t index, int32_t rampType, int32_t nBuckets, float scanLen,
                            int32_t rampMux, float cameraRate, int32_t grabSkip, char *reason);

/* The ramp table. rr_add_ramp appends a copy of record with a copy of its
 * points (record->points, record->nPoints of them), unloaded; ERR_PARAM_OUT_OF_RANGE
 * when the table is full. rr_free_ramp_table releases the table and frees every
 * slot. */
VEXA_API int rr_add_ramp(sysInfo *si, const rr_ramp_record *record);
VEXA_API void rr_free_ramp_table(sysInfo *si);

/* The ramp loader of power-on: builds the table from the ramp configuration file
 * RR_RAMP_CONFIG_FILE in the ramp directory (u_ramps_dir) and the ramp data files
 * it names there, every slot free. ERR_NO_RAMP_INFO when there is no
 * configuration file (the instrument then has no ramps); a bad file gives the
 * reader's code. Ramps not made for the instrument's board type (their
 * instrBdType neither 0 nor the instrument's, 1 and 8 counting as one on CAN) are
 * left out with a line that names them. */
#define RR_RAMP_CONFIG_FILE "ramps.cfg"
VEXA_API int rr_build_ramp_table(sysInfo *si);

/* The ramp operations of the serial instrument boards (types 1, 3, 5, 6, 7),
 * which their own layer provides. Until they are installed, each of them prints
 * "<operation>: no ramp operations installed for instrBdType N" and gives
 * ERR_NOT_IMPLEMENTED. The members are copied; a NULL member (or a NULL table)
 * keeps that default. */
typedef struct rr_board_ramp_ops {
    int (*load)(sysInfo *si, int32_t index, int32_t slot);
    int (*startSlot)(sysInfo *si, int32_t slot);
    int (*readStatus)(sysInfo *si, int32_t *busy);
    int (*setGain)(sysInfo *si, int32_t gain);
} rr_board_ramp_ops;
VEXA_API void rr_set_board_ramp_ops(const rr_board_ramp_ops *ops);

#ifdef __cplusplus
}
#endif

#endif
