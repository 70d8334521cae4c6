/*
 * The motion layer's part of the instrument record (sysInfo).
 *
 * A leaf header: plain C records of fixed-width fields, nothing included beyond
 * <stdint.h> and the leaf headers of the layers below.
 */
#ifndef VEXA_MOTION_MOTION_RECORD_H
#define VEXA_MOTION_MOTION_RECORD_H

#include <stdint.h>

typedef struct sys_motion {
    int32_t reserved;          /* the layer's members come here */
} sys_motion;

#endif
