/*
 * The empty states of the CAN layer's records (can/can_record.h).
 *
 * sys_info_init gives every instrument record the CAN layer's empty state; the
 * system calibration reader gives a new bridge record its own before it stores
 * the configured MAC address.
 */
#ifndef VEXA_CAN_CAN_DEFAULTS_H
#define VEXA_CAN_CAN_DEFAULTS_H

#include "core/vexa_api.h"

#include "can/can_record.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Zeros, no bridge record, every ramp slot free, the diffuser velocity taken from
 * the magnification (override -1). */
VEXA_API void can_record_init(sys_can *can);

/* Zeros, then: no IP address yet (first byte 255), no MAC address configured (first
 * byte 255), every zoom position code unknown (-2), no product IDs (-1). */
VEXA_API void can_bridge_info_init(BridgeInfo *bridge);

#ifdef __cplusplus
}
#endif

#endif
