/*
 * SDO access: every read or write of a node's object dictionary.
 *
 * A CANopen SDO transfer reads or writes one object (16-bit index, 8-bit
 * sub-index) of one node. The bus library carries it and reports two things: its
 * own status (did the transfer happen at all: 1 yes, -1 to -6 the failure kinds)
 * and, in the SdoResult, whether the node carried it out or refused it with an SDO
 * abort code. can_sdo_read2 and can_sdo_write2 turn that outcome into one catalogue
 * code and print one line on failure:
 *
 *   bus status not 1   "can_sdo_read2 called by CALLER: err=NAME"  -> the mapped bus error
 *   node refused       "can_sdo_read2 called by CALLER: err=NAME, result=R, abortcode=XXXXXXXX"
 *                                                                  -> the caller's code
 *
 * (can_sdo_write2 likewise). Nothing is retried here. A read clears the caller's
 * buffer before the transfer and again on failure, so a short or failed reply never
 * leaves stale bytes in it. Object values are little-endian, as CANopen sends them.
 *
 * Bus activity: a transfer made with signalActivity tells the sleep-mode machinery
 * that the instrument is in use, whatever its outcome (can_signal_activity).
 *
 * The wrappers hold no lock of their own: the bus library serialises transfers. They
 * may be called from any thread; their messages never use err_name's shared buffer.
 */
#ifndef VEXA_CAN_CAN_SDO_H
#define VEXA_CAN_CAN_SDO_H

#include "core/vexa_api.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The bus library's status as a catalogue code: 1 -> 0, -1 ERR_CAN_ERROR,
 * -2 ERR_CAN_NOT_CONNECTED, -3 ERR_CAN_TIMEOUT, -4 ERR_CAN_TCP_TRANSMISSION_ERROR,
 * -5 ERR_CAN_BUFFER_TOO_SMALL, -6 ERR_CAN_NO_PDO, anything else ERR_UNKNOWN. */
VEXA_API int can_sdo_error_from_bus(int32_t status);

/* One transfer of size bytes. errorCode is returned (and named in the message) when
 * the node refuses; 0 there stands for ERR_CAN_ERROR. callerName names the operation
 * in the message. Returns 0, the mapped bus error, errorCode, ERR_INVALID_PARAM (a
 * NULL buffer with a non-zero size) or ERR_CAN_NOT_AVAIL (no bus library). */
VEXA_API int can_sdo_read2(uint8_t node, uint16_t index, uint8_t subIndex, void *buffer, uint32_t size,
                           int signalActivity, int errorCode, const char *callerName);
VEXA_API int can_sdo_write2(uint8_t node, uint16_t index, uint8_t subIndex, const void *buffer,
                            uint32_t size, int signalActivity, int errorCode, const char *callerName);

/* Tells the sleep-mode machinery that the bus is in use. A function rather than a
 * handle, so that it is safe at any time from any thread, also while the sleep-mode
 * thread starts or ends; without that thread it does nothing. */
VEXA_API void can_signal_activity(void);

#ifdef __cplusplus
}
#endif

#endif
