/*
 * The device layer's parts of the instrument record (sysInfo): the serial port
 * record, the instrument-board link, the wave-monitor link with the calibration
 * it reports, and the ramp-tuning limits of the wavelength-tuned families.
 *
 * A leaf header: plain C records of fixed-width fields, nothing included beyond
 * <stdint.h>, so that instrument/sysinfo.h and other layers' records can hold
 * them without depending on the device layer's operations.
 */
#ifndef VEXA_DEVICES_DEVICES_RECORD_H
#define VEXA_DEVICES_DEVICES_RECORD_H

#include <stdint.h>

/* A pointer-sized platform handle; all bits set marks "none". */
typedef void *vx_handle;
#ifdef __cplusplus
#define VX_INVALID_HANDLE (reinterpret_cast<vx_handle>(static_cast<intptr_t>(-1)))
#else
#define VX_INVALID_HANDLE ((vx_handle)(intptr_t)-1)
#endif

/* A serial port: the handle of its open line (the platform's port handle for a
 * real port), VX_INVALID_HANDLE when closed. */
typedef struct sio_port {
    vx_handle handle;
} sio_port;

/* A closed port record, for initialising members. */
#define SIO_PORT_CLOSED {VX_INVALID_HANDLE}

#define SYS_PORT_NAME_LEN 64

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

#endif
