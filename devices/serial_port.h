/*
 * The serial-port layer shared by every serial device of the library: instrument
 * boards, the wave monitor, serial motion controllers and position instruments.
 *
 * A port record holds the handle of its open line; all bits set means closed.
 * For an ordinary port name (COM3, /dev/ttyS0) that is the platform's own port
 * handle. A name "mem:NAME" opens the in-memory line that a test or a fuzz target
 * registered under NAME instead (devices/memory_line.hpp); every operation below
 * works on either (devices/serial_transport.hpp).
 * Operations return 0 or a catalogue code, except sio_send_data, sio_read_data,
 * sio_in_count and sio_clear_buffer, which return 0 or 1 (the callers turn 1 into
 * the code of their own protocol).
 *
 * Lines start, after sio_init, with these time-outs: 100 ms between two received
 * bytes, 2000 ms for a whole read, 1000 ms for a whole write. Every time-out runs
 * under the library's time scale.
 */
#ifndef VEXA_DEVICES_SERIAL_PORT_H
#define VEXA_DEVICES_SERIAL_PORT_H

#include "core/vexa_api.h"

#include <stdint.h>

#include "devices/devices_record.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The platform's port settings record, as sio_get_state and sio_set_state see
 * it. parity: 0 none, 1 odd, 2 even, 3 mark, 4 space; stopBits: 0 one, 1 one and
 * a half, 2 two; the flags are 0 or 1. */
typedef struct sio_state {
    uint32_t baud;
    uint8_t dataBits;
    uint8_t parity;
    uint8_t stopBits;
    uint8_t parityCheck;
    uint8_t binary;
    uint8_t dtrOn;
    uint8_t rtsHandshake;
    uint8_t outX;
    uint8_t inX;
    uint8_t ctsOutFlow;
    uint8_t abortOnError;
    uint8_t xonChar;
    uint8_t xoffChar;
    uint8_t reserved[3];
    uint16_t xonLimit;
    uint16_t xoffLimit;
} sio_state;

/* Opens the named port exclusively (it must exist), queues of 4096 bytes, the
 * character-received event. ERR_CANT_OPEN_SERIAL (record stays closed) or
 * ERR_CANT_SET_SERIAL. */
VEXA_API int sio_open(const char *name, sio_port *port);
/* Line, flow control and time-outs. settings: NULL, a file-mode word ("r", "r+",
 * "w", "w+", "a", "a+", ignored with a message) or "baud,bits,parity,stop" with
 * parity 0 none, 1 odd, 2 even and stop 1, 1.5 or 2. flow 1: software flow
 * control both ways; flow 0: CTS output flow control and abort-on-error. */
VEXA_API int sio_init(sio_port *port, const char *settings, int flow);
VEXA_API int sio_set_baud(sio_port *port, int32_t rate);
VEXA_API int sio_set_parity(sio_port *port, int32_t parity);
VEXA_API int sio_set_data_bits(sio_port *port, int32_t bits);
VEXA_API int sio_xon_xoff_on(sio_port *port);
VEXA_API int sio_xon_xoff_off(sio_port *port);
/* The whole-read time-out in whole seconds (truncated). */
VEXA_API int sio_get_read_timeout(sio_port *port, int32_t *seconds);
VEXA_API int sio_set_read_timeout(sio_port *port, int32_t seconds);
/* 0 when every byte was written (and the output queue drained), else 1. */
VEXA_API int sio_send_data(sio_port *port, const void *bytes, int32_t count, int32_t *written);
/* 0 when exactly count bytes came within the time-outs, else 1. */
VEXA_API int sio_read_data(sio_port *port, void *buffer, int32_t count, int32_t *read);
/* Bytes waiting; 1 and count 0 when the port cannot be queried. */
VEXA_API int sio_in_count(sio_port *port, int32_t *count);
/* Drains the input until the line is quiet for 100 ms: 0, or 1 when a purge
 * failed or the line never went quiet. */
VEXA_API int sio_clear_buffer(sio_port *port);
/* Drops DTR, purges, closes and marks the record closed. */
VEXA_API int sio_close(sio_port *port);
VEXA_API int sio_get_state(sio_port *port, sio_state *state);
VEXA_API int sio_set_state(sio_port *port, const sio_state *state);

#ifdef __cplusplus
}
#endif

#endif
