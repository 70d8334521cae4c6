/*
 * Time stamps, the wall clock, the process stopwatch, the high-resolution timer and
 * the library's time scale.
 *
 * The stopwatch and the high-resolution lap state are single, process-wide and
 * unlocked: callers that use them from several threads serialise those calls.
 */
#ifndef VEXA_CORE_TIMING_H
#define VEXA_CORE_TIMING_H

#include "core/vexa_api.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the text buffers below, terminator included. */
#define U_TIME_TEXT_SIZE 40

/* The current local time as "%Y-%m-%d %H:%M:%S" into buffer (at least
 * U_TIME_TEXT_SIZE bytes); returns buffer. */
VEXA_API char *u_time_stamp(char *buffer);

/* The same for seconds since 1970. A time the system cannot convert gives an empty
 * text. */
VEXA_API char *u_format_time(int64_t seconds, char *buffer);

/* The current time of day with millisecond resolution: seconds since 1970 and
 * microseconds (milliseconds x 1000). The time-zone settings are loaded from the
 * environment once, before the first reading. Either pointer may be NULL. */
VEXA_API void u_wall_time(int64_t *seconds, int32_t *microseconds);
/* The same as one number of seconds. */
VEXA_API double u_wall_seconds(void);

/* The process stopwatch: start stores and returns u_wall_seconds; elapsed gives the
 * seconds since that start. */
VEXA_API double u_stopwatch_start(void);
VEXA_API double u_stopwatch_elapsed(void);

/* High-resolution timer on the performance counter.
 * calibrate: measures the cost of one counter reading and starts a lap.
 * lap: microseconds since the previous lap (calibrating first if never done), less
 *      the cost of a reading, never negative.
 * ticks: the raw counter.  diff: microseconds between two raw readings, rounded. */
VEXA_API void u_hires_calibrate(void);
VEXA_API int64_t u_hires_lap_us(void);
VEXA_API int64_t u_hires_ticks(void);
VEXA_API int64_t u_hires_diff_us(int64_t start_ticks, int64_t end_ticks);

/* The factor applied to every library sleep, wait time-out and age check (default
 * 1; 0.01 runs a 10 s time-out in 100 ms). Values <= 0 or not finite are ignored. */
VEXA_API void u_set_time_scale(double factor);
VEXA_API double u_time_scale(void);

#ifdef __cplusplus
}
#endif

#endif
