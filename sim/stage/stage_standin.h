/*
 * How the stand-ins of the motion libraries reach the virtual instrument's stage.
 *
 * The stand-ins of the motion wrapper library (libMotionWrapperInterface.so /
 * MotionWrapperInterface.dll) and of the PMAC communication library
 * (libPComm32.so / PComm32.dll) are loaded by the motion layer by name, like the
 * real ones. Their axes are not theirs: the simulator loads the same module by
 * name (the process gets the one copy the library uses) and hands it a source
 * through VexaSimAttachStage. Every axis query and command goes to the source; a
 * module without a source answers as a controller that cannot be reached.
 *
 * Axis numbers are the stage's, 0 to 7 (the world model's stage axes); positions
 * and targets are the axis counter in counts, velocities counts per second,
 * accelerations counts per second squared.
 */
#ifndef VEXA_SIM_STAGE_STANDIN_H
#define VEXA_SIM_STAGE_STANDIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VEXA_STAGE_AXES 8

/* Axis status: what a controller reports. */
#define VEXA_STAGE_MOVING 1
#define VEXA_STAGE_STOPPED 2
#define VEXA_STAGE_STOPPED_ERROR 3
#define VEXA_STAGE_JOYSTICK 6
#define VEXA_STAGE_KILLED 7

/* Axis errors, and the results of the commands: the controller error codes. */
#define VEXA_STAGE_OK 0
#define VEXA_STAGE_BUSY 12
#define VEXA_STAGE_HOME_FAILED 17
#define VEXA_STAGE_AT_LIMIT 18
#define VEXA_STAGE_KILL_SWITCH 21
#define VEXA_STAGE_JOYSTICK_ON 22
#define VEXA_STAGE_NO_AXIS 267

typedef struct vexa_stage_axis {
    int32_t present;
    int32_t status;            /* VEXA_STAGE_MOVING ... */
    int32_t error;             /* the last error, 0 = none */
    int32_t homed;
    int32_t joystick;
    int32_t reserved;
    double counts;             /* the axis counter */
} vexa_stage_axis;

typedef struct vexa_stage_controller {
    int32_t kill_switch;       /* 1 while the kill switch is pressed */
    uint32_t resets;           /* controller resets so far */
    uint32_t keys;             /* pendant key presses so far */
    int32_t last_key;          /* the last key, 1 to 6 */
    uint16_t firmware_major;
    uint16_t firmware_minor;
    uint16_t config_major;
    uint16_t config_minor;
    char config_name[16];      /* not terminated when 16 long */
    uint32_t open_delay_ms;    /* how long opening the controller takes */
    int32_t programs;          /* 0: the board's motion programs are not running */
    uint32_t indicator;        /* calls of the align/view lamp so far */
    int32_t indicator_on;
} vexa_stage_controller;

typedef struct vexa_stage_source {
    void *context;
    /* 0, or VEXA_STAGE_NO_AXIS for an axis the stage does not have. */
    int32_t (*axis)(void *context, int32_t axis, vexa_stage_axis *out);
    void (*controller)(void *context, vexa_stage_controller *out);
    /* Commands: 0 or a controller error code. stop with axis -1 stops all. */
    int32_t (*move)(void *context, int32_t axis, double target, double velocity, double acceleration);
    int32_t (*stop)(void *context, int32_t axis);
    int32_t (*home)(void *context, int32_t axis, double velocity, double acceleration);
    int32_t (*joystick)(void *context, int32_t axis, int32_t on);
    void (*indicator)(void *context, int32_t on);
    /* The result a test scripted for the next call of the named entry point;
     * 0 when none is. */
    int32_t (*scripted)(void *context, const char *entry);
    /* +1 when the module opens a connection (a wrapper handle, a board), -1
     * when it closes one. */
    void (*session)(void *context, int32_t delta);
    /* Sets an event the host made and handed to the module (the PMAC interrupt
     * event): on POSIX an event is an object of the host's own platform layer. */
    int32_t (*signal)(void *context, void *event);
    /* The simulator's time scale, for the module's own delays. */
    double (*time_scale)(void *context);
} vexa_stage_source;

/* The attach entry point of both modules; NULL detaches. */
typedef void (*vexa_stage_attach_fn)(const vexa_stage_source *source);
#define VEXA_STAGE_ATTACH "VexaSimAttachStage"

#ifdef __cplusplus
}
#endif

#endif
