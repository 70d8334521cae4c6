/*
 * The position-instrument layer's part of the instrument record (sysInfo): the
 * displacement-measuring device of the system and its running position.
 *
 * A leaf header: plain C records of fixed-width fields, nothing included beyond
 * <stdint.h> and the leaf headers of the layers below (the motion layer's, whose
 * controller the Z-encoder type reads).
 */
#ifndef VEXA_POSITION_POSITION_RECORD_H
#define VEXA_POSITION_POSITION_RECORD_H

#include <stdint.h>

#include "motion/motion_record.h"

#define PI_PORT_NAME_LEN 64

/* Device types. */
#define PI_TYPE_NONE 0
#define PI_TYPE_ORBIS 1
#define PI_TYPE_KMI 2
#define PI_TYPE_HEID 3
#define PI_TYPE_LCDMI 4
#define PI_TYPE_MICROLYNX 5
#define PI_TYPE_ZENCODER 6
#define PI_TYPE_USDED2 7
#define PI_TYPE_KMI501 8
#define PI_TYPE_METRONICS 9
#define PI_TYPE_QMXKMI501 10
#define PI_TYPE_RENISHAW_STEPNET 11
#define PI_TYPE_STEPNET 12
#define PI_TYPE_COUNT 13

/* The position instrument. */
typedef struct pi_dmi {
    int32_t devType;           /* PI_TYPE_..., 0 = none */
    int32_t direction;         /* 24 or 25: the wavelength entry; 24 reverses the sign */
    int64_t handle;            /* the driver's device handle, -1 while not open */
    double resolution;         /* resolution divisor of the counting devices */
    double position;           /* running position: counts (types 1, 2) or millimetres */
    double zeroOffset;         /* same unit as position */
    int32_t lastCount;         /* last raw count of the counting devices */
    int32_t channel;           /* channel of a multi-channel device */
    uint8_t wrapCheck;         /* cleared when two type-1 counts differ by more than 2^30 */
    uint8_t signalValid;       /* cleared when the type-1 board reports a lost signal */
    uint8_t initialised;
    uint8_t reserved[5];
    char portName[PI_PORT_NAME_LEN];   /* serial instruments: the port to open */
    struct mc_info *mc;        /* type 6: the motion controller whose Z axis it reads */
} pi_dmi;

typedef struct sys_position {
    pi_dmi dmi;
    /* Smart Z homing takes the Z zero from the instrument when this is set. */
    uint8_t zReference;
    uint8_t reserved[7];
} sys_position;

#endif
