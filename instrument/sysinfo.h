/*
 * sysInfo: the per-instrument record that every instrument layer works on.
 *
 * The system calibration reader fills it; the instrument layers read their
 * settings from it and keep their run-time state in it. It is a plain C record
 * of fixed-width fields, owned by its caller (usually one per instrument for the
 * life of the application), and is passed by pointer to every instrument-layer
 * operation.
 *
 * This header only assembles the record. Each layer declares its own sub-record
 * in a leaf header of its folder, so no layer has to include another layer's
 * operations to reach its own members, and a layer that grows its sub-record
 * never moves what another layer relies on inside its own.
 *
 * The library keeps up to SYS_MAX_INSTRUMENTS instrument records: the serial link
 * registers the record whose board link it opens (ur_initUZ), and finds the record
 * that owns a port by comparing port handles.
 */
#ifndef VEXA_INSTRUMENT_SYSINFO_H
#define VEXA_INSTRUMENT_SYSINFO_H

#include "core/vexa_api.h"
#include "core/sysinfo_fwd.h"

#include <stdint.h>

#include "devices/devices_record.h"
#include "can/can_record.h"
#include "motion/motion_record.h"
#include "position/position_record.h"
#include "acquisition/acq_record.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SYS_MAX_INSTRUMENTS 4

/* Instrument board types (instrBdType). 1, 3, 6 and 7 talk over the serial
 * instrument-board link; 8 is the CAN board; 9 needs no board. */
#define INSTR_BD_CAN 8
#define INSTR_BD_NONE 9

struct sysInfo {
    int32_t instrBdType;       /* instrument board type, see INSTR_BD_... */
    int32_t sysType;           /* system type code from the instrument configuration */
    int32_t cameraType;        /* camera type code (0-32) */
    int32_t frameGrabber;      /* frame grabber kind (0-13), see instrument/instrument_power.h */
    uint8_t instrSwVersion;    /* instrument software version */
    uint8_t instrumentOn;      /* 1 from a successful inst_on to inst_off */
    uint8_t cameraSpecific;    /* set by inst_on for cameras the board looks after */
    uint8_t reserved0;
    int32_t reserved1;
    sys_board_link board;      /* devices/devices_record.h */
    sys_wave_monitor wm;
    sys_tune_limits tune;
    sys_acquisition camera;    /* acquisition/acq_record.h */
    sys_can can;               /* can/can_record.h */
    sys_motion motion;         /* motion/motion_record.h */
    sys_position position;     /* position/position_record.h */
};

/* Fills a record with its empty state: zeros, closed ports. */
VEXA_API void sys_info_init(sysInfo *info);

/* The table of known instrument records (up to SYS_MAX_INSTRUMENTS). Adding a
 * record twice is harmless; a full table gives ERR_SYS_INFO_NOT_AVAIL. */
VEXA_API int sys_add_instrument(sysInfo *info);
VEXA_API void sys_remove_instrument(sysInfo *info);
/* The known record whose board link uses the port handle, or NULL. */
VEXA_API sysInfo *sys_find_instrument_by_port(vx_handle port_handle);

#ifdef __cplusplus
}
#endif

#endif
