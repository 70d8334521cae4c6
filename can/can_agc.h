/*
 * Automatic gain control (AGC) of the HVS instruments: a background thread that
 * watches the live camera image and turns the ND wheel until the brightest part
 * of the image sits at a target fraction of the camera's full scale.
 *
 * It applies to a CAN board (instrBdType 8) of the HVS family (system types 23,
 * 25, 26, 30, 32, 33) whose focus & ND wheel node is required. The light reaching
 * the camera is set by the wheel's light level (object 0x2028 of node 64, written
 * bit-inverted); a higher level means more attenuation.
 *
 * Lifecycle. can_agc_init creates the stop request once. can_agc_start records
 * the value asked for and starts the thread when nothing suspends it and the
 * camera runs its live frame buffer (sysInfo camera.liveMode); a start while the
 * thread runs only updates the value. can_agc_suspend and can_agc_resume nest:
 * the first suspension stops the thread and keeps its value, the resume that
 * brings the count back to 0 starts it again. can_agc_shutdown (power-off) stops
 * it and drops the stop request; can_agc_stop_and_keep_level (a failed power-on)
 * stops it and stores the wheel's level as the current light source's. While the
 * locked flag is set, start, suspend and resume do nothing.
 *
 * The loop, per frame: copy the live frame (or grab one and copy it); count the
 * pixels of the region into a histogram of 2^bits bins; the bright level b is the
 * bin where the count from the top reaches 100; the deviation from the target
 * t = (target + 1) / 256 is d = (b + 1) / 2^bits - t. Within 1/32 of the target
 * (or when the new level equals the last one) it waits 100 ms; otherwise it moves
 * the wheel by a proportional and a change term (3000 d and 3000 (d - previous d),
 * each over 1000 cut by 1000 on every tenth adjustment in a row), waits for the
 * wheel and skips two frames. Ten failures in a row end the thread. Every wait of
 * the thread also ends at once on the stop request.
 *
 * Frames come from the acquisition layer, which installs its copy and grab
 * operations here when it starts (can_agc_set_frame_source) and removes them at
 * shutdown, after suspending the thread.
 *
 * Start, suspend, resume and stop are called from the instrument software's
 * threads and are not locked against each other: callers serialise them. All the
 * thread's messages are time-stamped and name "can_agc_thread_func".
 */
#ifndef VEXA_CAN_CAN_AGC_H
#define VEXA_CAN_CAN_AGC_H

#include "core/vexa_api.h"
#include "core/sysinfo_fwd.h"

#include <stdint.h>

#include "acquisition/acq_record.h"

#ifdef __cplusplus
extern "C" {
#endif

/* How long a stop waits for the thread, milliseconds (scaled by the time scale). */
#define CAN_AGC_STOP_WAIT_MS 5000
/* Failures in a row that end the thread. */
#define CAN_AGC_MAX_ERRORS 10
/* AV mode: unknown. */
#define CAN_AV_MODE_UNKNOWN 255

/* The acquisition layer's frame operations the thread uses. copyFrame copies
 * frame number (-1: the most recent) waiting at most waitMs (already on the time
 * scale); when no frame comes it gives ERR_ACQ_TIMEOUT without a message, so
 * that the thread can wait in short slices and notice a stop request between
 * them. */
typedef struct can_agc_frame_source {
    int (*grab)(int32_t first, int32_t second);               /* start a grab of first frames */
    int (*copyFrame)(acq_frame_buffer *fb, int32_t number, uint32_t waitMs);
} can_agc_frame_source;

/* Installs the frame operations (NULL removes them; the thread's copies then fail
 * with ERR_ACQ_DEVICE_CLOSE). The table must outlive its installation. */
VEXA_API void can_agc_set_frame_source(const can_agc_frame_source *source);

VEXA_API int can_agc_init(void);
VEXA_API int can_agc_start(sysInfo *si, int32_t value);
VEXA_API int can_agc_start_thread(sysInfo *si);
VEXA_API int can_agc_stop_thread(void);
VEXA_API int can_agc_suspend(sysInfo *si);
VEXA_API int can_agc_resume(sysInfo *si);
VEXA_API int can_agc_shutdown(void);
VEXA_API int can_agc_stop_and_keep_level(sysInfo *si);
/* The value the running thread was started with; 0 when AGC is off. */
VEXA_API int32_t can_agc_get_level(void);
/* 1 while the thread has not ended. */
VEXA_API int can_agc_thread_running(void);

/* The state behind start, suspend and resume, for diagnostics. */
typedef struct can_agc_status {
    int32_t active;            /* can_agc_get_level */
    int32_t requested;         /* the value kept across suspensions */
    int32_t suspendCount;
    int32_t locked;
    int32_t running;
    int32_t lastExitCode;      /* of the last thread that ended; 0 before any */
    int32_t threadsStarted;    /* threads started since the process began */
    int32_t framesTaken;       /* frames the threads copied, skipped ones included */
    int32_t framesAnalysed;    /* frames whose histogram was taken */
    int32_t wheelMoves;        /* levels sent to the wheel */
    int32_t lastBright;        /* bright level of the last analysed frame */
} can_agc_status;
VEXA_API void can_agc_get_status(can_agc_status *out);
/* Sets the locked flag: while it is 1, start, suspend and resume do nothing. */
VEXA_API void can_agc_set_locked(int32_t locked);

/* The AV mode: 1, 0, or CAN_AV_MODE_UNKNOWN (also on a read error, which is
 * printed time-stamped as "can_get_av_mode failed: %s\n"). */
VEXA_API int can_get_av_mode(sysInfo *si);

/* Waits for the light level control to settle after a change: on a CAN board of
 * the HVS family for the ND wheel's "stopped" event, in 10 ms slices with the
 * event pump run between them, at most 300 slices (then ERR_HW_FAIL); anywhere
 * else (or without the event) 1300 ms. */
VEXA_API int ac_llc_wait(sysInfo *si);

#ifdef __cplusplus
}
#endif

#endif
