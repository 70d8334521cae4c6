/*
 * The driver modules of the position instruments, as the library loads them.
 *
 * "DmiCounters.dll" (libDmiCounters.so on POSIX) drives the counter boards:
 *   type 1, a 31-bit interferometer counter board (one per system, no open);
 *   type 2, a 32-bit interferometer counter that reports overflow (status 6);
 *   type 3, a linear encoder card reporting millimetres.
 * "USDED2.dll" (libUSDED2.so) drives the type-7 gauge.
 *
 * Both are loaded by name through the module loader (DP_MODULE_DIR, the
 * program's directory, the system's search) when a record of their type is
 * first initialised, and stay loaded. Every entry point returns 0 or a catalogue
 * code; a status is the device's own report (0 = good; type 1: 1 = signal lost,
 * 2 = measurement error; type 2: 6 = the counter overflowed since the last read,
 * and the count restarted from 0 in the direction of travel).
 */
#ifndef VEXA_POSITION_DMI_DRIVER_MODULE_H
#define VEXA_POSITION_DMI_DRIVER_MODULE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PI_COUNTER_MODULE "DmiCounters.dll"
#define PI_USDED2_MODULE "USDED2.dll"

typedef int32_t (*pi_orbis_init_fn)(int32_t *boardStatus);
typedef int32_t (*pi_orbis_pos_fn)(int32_t *count, int32_t *status);
typedef int32_t (*pi_kmi_open_fn)(int32_t channel, int64_t *handle);
typedef int32_t (*pi_kmi_init_fn)(int64_t handle, int32_t *status);
typedef int32_t (*pi_kmi_pos_fn)(int64_t handle, int32_t *count, int32_t *status);
typedef int32_t (*pi_heid_open_fn)(int32_t channel, int64_t *handle);
typedef int32_t (*pi_heid_init_fn)(int64_t handle, int32_t *status);
typedef int32_t (*pi_heid_pos_fn)(int64_t handle, double *millimetres, int32_t *status);
typedef int32_t (*pi_usded2_open_fn)(int32_t channel, int64_t *handle);
typedef int32_t (*pi_usded2_pos_fn)(int64_t handle, double *millimetres);

#ifdef __cplusplus
}
#endif

#endif
