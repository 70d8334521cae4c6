/*
 * The acquisition layer's part of the instrument record (sysInfo): what it tells
 * the other layers about the current camera and its mode.
 *
 * A leaf header: plain C records of fixed-width fields, nothing included beyond
 * <stdint.h>.
 */
#ifndef VEXA_ACQUISITION_ACQ_RECORD_H
#define VEXA_ACQUISITION_ACQ_RECORD_H

#include <stdint.h>

/* The current camera mode, as the other layers need it. */
typedef struct sys_camera_mode {
    double frameRate;          /* frames per second */
} sys_camera_mode;

#endif
