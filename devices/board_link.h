/*
 * The instrument-board link: commands to the serial instrument boards (board
 * types 1, 3, 6 and 7) over an RS-232 line at 38400 baud, 8N1.
 *
 * A frame, in both directions, is a count byte N and N bytes: the payload, then a
 * checksum byte, the sum of the payload bytes modulo 256. A request's payload is
 * the command code and its parameters; a reply's starts with a reply code: 0xFF
 * acknowledges, 0xFE refuses (the board wants the command again), a data reply
 * echoes the command code. The boards also send unsolicited status frames at any
 * time; readers skip a few of them while they wait for their reply.
 *
 * Buffer contract: a reply frame holds at most 127 bytes after its count byte, so
 * a reply buffer of UR_MAX_FRAME (127) bytes suffices for any frame whatever the
 * board sends. ur_writeUZ's frame buffer must hold the request (position + 1
 * bytes) and, when data is expected, UR_MAX_FRAME bytes for the reply copied over
 * it.
 */
#ifndef VEXA_DEVICES_BOARD_LINK_H
#define VEXA_DEVICES_BOARD_LINK_H

#include "core/vexa_api.h"

#include <stdint.h>

#include "devices/serial_port.h"
#include "core/sysinfo_fwd.h"

#ifdef __cplusplus
extern "C" {
#endif

#define UR_MAX_FRAME 127

/* Reply kinds of ur_readUZ. */
#define UR_RESP_ACK 1
#define UR_RESP_DATA 2
#define UR_RESP_UNSOLICITED 3

/* The link's two requests to repeat a command (not failures of their own). */
#define UR_CHECKSUM_ERROR 254
#define UR_REFUSED 255

/* Opens and sets up the board line of the instrument, registers the instrument
 * and its port (device type 2). */
VEXA_API int ur_initUZ(sysInfo *instrument);
/* Unregisters the port from the device table and closes it. */
VEXA_API int ur_closeUZ(sio_port *port);
/* Drains what the board sent. */
VEXA_API int ur_clearUZ(sio_port *port);
/* Reads one reply of the given kind into buffer (UR_MAX_FRAME bytes); length
 * receives the bytes after the count byte, checksum included. */
VEXA_API int ur_readUZ(sio_port *port, uint8_t *buffer, int32_t kind, int32_t *length);
/* Sends the command in frame[0..position-1] (count byte, code, parameters),
 * adding the checksum at frame[position] unless checksum_present, and collects
 * the reply; with expects_data the reply replaces the frame. Refused and corrupted
 * exchanges are repeated up to three attempts in all. */
VEXA_API int ur_writeUZ(sio_port *port, int32_t position, uint8_t *frame, int32_t expects_data,
               int32_t checksum_present);
/* The command's name for messages: "INVALID_PARAM" when no known instrument owns
 * the port, "" for a board type without a name table. */
VEXA_API const char *ur_cmd_str(vx_handle port_handle, int32_t code);

#ifdef __cplusplus
}
#endif

#endif
