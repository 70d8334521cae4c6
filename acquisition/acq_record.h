/*
 * The acquisition layer's part of the instrument record (sysInfo): the
 * acquisition devices, cameras and modes that initialisation found, the two uses
 * of the primary camera, and the timing of the current measurement mode that the
 * other layers read (frameRate: the CAN sync generator, the wave monitor's ramp
 * rates, automatic gain control).
 *
 * A leaf header: plain C records of fixed-width fields, nothing included beyond
 * <stdint.h>.
 */
#ifndef VEXA_ACQUISITION_ACQ_RECORD_H
#define VEXA_ACQUISITION_ACQ_RECORD_H

#include <stdint.h>

#define ACQ_MAX_DEVICES 3         /* acquisition devices (frame grabbers) */
#define ACQ_MAX_INPUTS 3          /* cameras per acquisition device */
#define ACQ_MAX_PRIMARY_MODES 7   /* modes of the primary camera */

/* The two uses of the primary camera (the selector of pl_mode_setup and
 * pl_update_sysinfo). */
#define ACQ_USE_MEASURE 0
#define ACQ_USE_LIVE 1

/* Display type bit: a live display is present. */
#define ACQ_DISPLAY_LIVE 2

/* A frame buffer: the caller's record of where a copy goes and which area of
 * the frame it takes. The layer reads it and writes only the pixels. */
typedef struct acq_frame_buffer {
    int32_t originX;           /* area of the camera frame */
    int32_t originY;
    int32_t width;
    int32_t height;
    int32_t bytesPerPixel;     /* 1 or 2 (16-bit pixels in the machine's order) */
    int32_t frames;            /* frames the buffer holds; pl_copy_fb takes one-frame buffers */
    void *data;
    uint64_t capacity;         /* bytes at data */
} acq_frame_buffer;

/* One mode of the primary camera, as the library describes it. */
typedef struct acq_mode_info {
    double dataRate;           /* frames per second */
    double integrationMs;      /* integration period, milliseconds */
    int32_t userWidth;         /* pixels: the library's maximum user size over its data scale */
    int32_t userHeight;
    int32_t bitsPerPixel;      /* 8 when the library does not say */
    int32_t bytesPerPixel;     /* bits rounded up to whole bytes */
} acq_mode_info;

/* One use of the primary camera: measurement or live display. */
typedef struct acq_camera_use {
    int32_t modeIndex;         /* into modes[] / primaryModeIds[] */
    int32_t subsampling;       /* 1 = every pixel */
    int32_t width;             /* image size of the mode over its data scale */
    int32_t height;
    int32_t offsetX;           /* centring of the image in the live display */
    int32_t offsetY;
    int32_t frameSkip;         /* frames skipped between grabbed frames (measurement use) */
    int32_t binning;           /* camera pixels per image pixel along each axis, 1 = none */
} acq_camera_use;

typedef struct sys_acquisition {
    /* The measurement mode's rate, frames per second (refreshed by
     * pl_update_sysinfo). */
    double frameRate;
    double integrationMs;      /* the measurement mode's integration period */
    double horzPeriod;         /* "HORZ. PERIOD" */
    double vertPeriod;         /* "VERT. PERIOD", doubled */
    double pixelClock;         /* "PIXEL CLOCK" x 1e-6 */
    double pixelSize;          /* "PIXEL SIZE" of the primary camera */
    int32_t interlaced;        /* 1 when the measurement mode is interlaced */

    int32_t initialized;       /* 1 after a successful acq_mgrinit */
    int32_t systemIndex;       /* the caller's system index */

    int32_t numDevices;
    int32_t deviceIds[ACQ_MAX_DEVICES];
    int32_t currentDevice;

    int32_t numCameras;
    int32_t inputIds[ACQ_MAX_DEVICES][ACQ_MAX_INPUTS];  /* [device][input]; 0 = none */
    int32_t primaryCamera;     /* input-device identifiers; 0 = none */
    int32_t secondaryCamera;

    int32_t numPrimaryModes;
    int32_t numSecondaryModes;
    int32_t primaryModeIds[ACQ_MAX_PRIMARY_MODES];
    int32_t secondaryModeId;
    acq_mode_info modes[ACQ_MAX_PRIMARY_MODES];

    acq_camera_use use[2];     /* ACQ_USE_MEASURE, ACQ_USE_LIVE */
    int32_t cameraFlag;        /* the camera type's third default (see acq_mgrinit) */

    int32_t openDevice;        /* open input device and mode; 0 = closed */
    int32_t openMode;

    int32_t displayType;       /* "DISPLAY TYPE" bits, ACQ_DISPLAY_LIVE */
    int32_t maxDisplayWidth;
    int32_t maxDisplayHeight;
    int32_t grabBuffers;       /* "GRAB DATA BUFFERS" */

    int32_t cameraControl;     /* 1: the system drives gain, shutter and rate */
    int32_t shutterEnable;     /* 1 after initialisation */
    int32_t liveMode;          /* 1: frames run into the live frame buffer; 0: single grabs */
    int32_t aoiOriginX;        /* area-of-interest origin of cameras that window (type 9) */
    int32_t aoiOriginY;
} sys_acquisition;

#endif
