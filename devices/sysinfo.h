/*
 * sysInfo: the per-instrument record that every instrument layer works on.
 *
 * The system calibration reader fills it; the instrument layers read their
 * settings from it and keep their run-time state in it. It is a plain C record
 * of fixed-width fields, owned by its caller (usually one per instrument for the
 * life of the application), and is passed by pointer to every instrument-layer
 * operation.
 *
 * Layout: a common head (board and system type, camera), then one sub-record per
 * layer, each owned by that layer:
 *
 *   board     the instrument-board serial link (ur_ operations): port name and
 *             port record;
 *   wm        the wave-monitor link (wm_ operations): port name, port record and
 *             the calibration record read from the monitor;
 *   tune      the ramp-tuning limits of the wavelength-tuned instrument families;
 *   camera    what the acquisition layer tells the others about the current
 *             camera mode.
 *
 * The CAN, motion, acquisition and position layers add their own sub-records at
 * the end (marked below), each declared in that layer's own header, so adding one
 * never moves the members another layer relies on inside its sub-record.
 *
 * The library keeps up to SYS_MAX_INSTRUMENTS instrument records: the serial link
 * registers the record whose board link it opens (ur_initUZ), and finds the record
 * that owns a port by comparing port handles.
 */
#ifndef VEXA_DEVICES_SYSINFO_H
#define VEXA_DEVICES_SYSINFO_H

#include <stdint.h>

#include "devices/serial_port.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SYS_MAX_INSTRUMENTS 4
#define SYS_PORT_NAME_LEN 64

/* Instrument board types (instrBdType). 1, 3, 6 and 7 talk over the serial
 * instrument-board link; 8 is the CAN board; 9 needs no board. */
#define INSTR_BD_CAN 8
#define INSTR_BD_NONE 9

/* The instrument-board serial link. */
typedef struct sys_board_link {
    char portName[SYS_PORT_NAME_LEN];
    sio_port port;
} sys_board_link;

/* What the wave monitor reports about its calibration (wm_read_cal). */
typedef struct wm_cal_record {
    int32_t calibrated;        /* 1 when the monitor says it is calibrated */
    int32_t reserved0;
    int64_t calTime;           /* seconds since 1970, 0 when not calibrated */
    uint32_t statusFlags;      /* word 0 of the status reply */
    uint32_t capabilityBits;   /* statusFlags & 0xF0000000, refreshed when asked */
    uint32_t statusWord1;      /* words 1, 2 and 7 of the status reply, kept */
    uint32_t statusWord2;
    uint32_t statusWord7;
    float adcGain[4];          /* A to D */
    uint16_t adcOffset[4];     /* A to D */
    float systemGain;
    double phaseOffset01;
    double phaseOffset12;
    double phaseOffset23;
    /* The monitor's own tuning limits, from the status reply. */
    double minTuneRange;
    double maxTuneRange;
    double minTuneRate;
    double maxTuneRate;
} wm_cal_record;

/* The wave-monitor link. */
typedef struct sys_wave_monitor {
    char portName[SYS_PORT_NAME_LEN];
    sio_port port;
    wm_cal_record cal;
} sys_wave_monitor;

/* Ramp limits of a wavelength-tuned instrument family (system types 19, 27, 30,
 * 32, 33): range in the ramp's units, rates in range units per second. */
typedef struct sys_tune_limits {
    double maxRange;
    double maxRate;
    double minRate;
} sys_tune_limits;

/* The acquisition layer's view of the current camera mode, as others need it. */
typedef struct sys_camera_mode {
    double frameRate;          /* frames per second */
} sys_camera_mode;

typedef struct sysInfo {
    int32_t instrBdType;       /* instrument board type, see INSTR_BD_... */
    int32_t sysType;           /* system type code from the instrument configuration */
    int32_t cameraType;        /* camera type code (0-32) */
    int32_t reserved0;
    sys_board_link board;
    sys_wave_monitor wm;
    sys_tune_limits tune;
    sys_camera_mode camera;
    /* Sub-records of the CAN, motion, acquisition and position layers follow. */
} sysInfo;

/* Fills a record with its empty state: zeros, closed ports. */
void sys_info_init(sysInfo *info);

/* The table of known instrument records (up to SYS_MAX_INSTRUMENTS). Adding a
 * record twice is harmless; a full table gives ERR_SYS_INFO_NOT_AVAIL. */
int sys_add_instrument(sysInfo *info);
void sys_remove_instrument(sysInfo *info);
/* The known record whose board link uses the port handle, or NULL. */
sysInfo *sys_find_instrument_by_port(vx_handle port_handle);

#ifdef __cplusplus
}
#endif

#endif
