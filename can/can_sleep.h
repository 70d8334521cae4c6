/*
 * Sleep mode: a background thread that asks the instrument software to put an
 * idle instrument to sleep.
 *
 * Every SDO transfer made on a user's behalf is bus activity (can_signal_activity,
 * can/can_sdo.h). When none has come for the sleep delay (sysInfo can.sleepDelay,
 * seconds), the thread queues a CAN_EVENT_SLEEP record in the PDO event queue
 * (can/can_events.h) once a second until the instrument software acknowledges
 * the request (can_sleep_mode_acknowledge); then it waits for the wake-up
 * (can_sleep_mode_wake_up) and starts counting again. Activity restarts the count
 * from the full delay.
 *
 *   idle --(delay without activity)--> requesting (a record every second)
 *        --(acknowledged)--> asleep --(wake-up)--> idle
 *
 * A wake-up given at any time after the first request of a round counts, also
 * one that comes before the acknowledgement: the instrument then goes straight
 * back to idle instead of sleeping for good.
 *
 * Power-on starts the thread on a CAN instrument of system type 23, 25, 30 or 32
 * with a non-zero delay; power-off stops it. Each run has handles of its own, made
 * before the thread starts, so a stop that comes at once still ends it, and a run
 * that outlives its stop can never touch the next run's handles. Waits go through
 * the library's time scale.
 */
#ifndef VEXA_CAN_CAN_SLEEP_H
#define VEXA_CAN_CAN_SLEEP_H

#include "core/vexa_api.h"
#include "core/sysinfo_fwd.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* How long a stop waits for the thread, milliseconds (on the time scale). */
#define CAN_SLEEP_STOP_WAIT_MS 5000
/* Interval of the sleep records while a request is not acknowledged. */
#define CAN_SLEEP_REQUEST_MS 1000

/* States of can_sleep_status.state. */
#define CAN_SLEEP_STOPPED 0
#define CAN_SLEEP_IDLE 1
#define CAN_SLEEP_REQUESTING 2
#define CAN_SLEEP_ASLEEP 3

/* Starts the thread with the record's delay unless one runs (then 0 at once).
 * ERR_INVALID_PARAM for a delay of 0; ERR_NO_MEM when its events cannot be made
 * ("Error creating Sleep Mode ... Event (N)"); ERR_INTERNAL_DP when the thread
 * cannot start. Every failure also prints "Failed to start Sleep Mode thread". */
VEXA_API int can_sleep_mode_start(sysInfo *si);

/* Stops the thread: 0 when it ended (or none ran), ERR_INTERNAL_DP after
 * "can_sleep_mode_stop: failed to stop thread within 5 sec" when it did not end
 * in time (it is then let go; it ends on its own with the handles of its run). */
VEXA_API int can_sleep_mode_stop(void);

/* The instrument software's answers: the instrument is asleep; it is to wake up.
 * 0, or ERR_INVALID_PARAM when no thread runs. */
VEXA_API int can_sleep_mode_acknowledge(void);
VEXA_API int can_sleep_mode_wake_up(void);

typedef struct can_sleep_status {
    int32_t running;          /* 1 while a thread runs */
    int32_t state;            /* CAN_SLEEP_... */
    uint32_t requests;        /* sleep records queued by the current run */
    int32_t lastExitCode;     /* of the last run that ended; 0 before any */
    uint32_t delaySeconds;    /* of the current run */
    uint32_t reserved;
} can_sleep_status;
VEXA_API void can_sleep_mode_status(can_sleep_status *out);

#ifdef __cplusplus
}
#endif

#endif
