/*
 * The binding of the CAN bus library, "VexaCANopen".
 *
 * The layer reaches the bridge and its nodes only through the bus library's entry
 * points (can/vexa_canopen.h). The module is loaded by name (platform module
 * loader: DP_MODULE_DIR, the program's directory, then the system's search) the
 * first time any CAN operation needs it, once per process and safely from any
 * thread, and stays loaded for the life of the process: its threads call the
 * layer's handlers until the process ends.
 *
 * A module that cannot be loaded, or lacks any of the entry points, leaves the
 * layer unbound: one message names what is missing, and every CAN operation from
 * then on returns ERR_CAN_NOT_AVAIL.
 *
 * Version numbers compare as (major, minor) pairs: 0.12 is older than 1.11.
 */
#ifndef VEXA_CAN_CAN_LIBRARY_H
#define VEXA_CAN_CAN_LIBRARY_H

#include "core/vexa_api.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Binds the bus library if that has not been tried yet. 0 when it is bound,
 * ERR_CAN_NOT_AVAIL when it is not (the first attempt's outcome stands). */
VEXA_API int can_library_bind(void);

/* The bus library's version (major and minor of the module's product version).
 * 0 and 0 when the module declares no version. Returns 0, ERR_CAN_NOT_AVAIL when
 * the library is not bound, or ERR_INVALID_PARAM for a NULL pointer. */
VEXA_API int can_library_version(int32_t *major, int32_t *minor);

/* Bridge discovery through the bus library: fills entries (capacity ten-byte
 * entries, at most CAN_MAX_BRIDGES are asked for) and stores in *found how many it
 * filled, never more than were asked for whatever the library answers. Returns 0
 * (also when none was found), ERR_CAN_FINDING_BRIDGE when the library reports a
 * failure, ERR_CAN_NOT_AVAIL, or ERR_INVALID_PARAM. */
VEXA_API int can_enumerate_bridges(uint8_t *entries, int32_t capacity, int32_t *found);

/* Compares version a with version b as (major, minor) pairs: negative when a is
 * older, 0 when equal, positive when a is newer. */
VEXA_API int can_version_compare(int32_t major_a, int32_t minor_a, int32_t major_b, int32_t minor_b);

#ifdef __cplusplus
}
#endif

#endif
