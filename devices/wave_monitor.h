/*
 * The wave monitor: a serial device (115200 baud, 8N1, no flow control) that
 * switches the laser of the wavelength-tuned instruments, reports its status and
 * calibration and takes the tuning of a ramp.
 *
 * Commands are text: two capital letters and "?" (query) or "=" and a value, then
 * a carriage return sent on its own. Replies come in four shapes (kinds):
 *   1 WM_RESP_ACK            one byte, ACK 0x06 or NAK 0x15;
 *   2 WM_RESP_READ           exactly resp_len data bytes;
 *   3 WM_RESP_READ_ACK       resp_len data bytes, then ACK or NAK;
 *   4 WM_RESP_SIZE_READ_ACK  a 4-byte little-endian item count N, resp_len +
 *                            item_size * N data bytes, then ACK or NAK.
 * Multi-byte values are little-endian 32-bit integers or single floats.
 *
 * A reply is collected into a wm_buffer that the link grows as needed (through
 * the allocation hooks) and empties on every failure. A kind-4 reply longer than
 * WM_MAX_REPLY bytes is refused before anything is allocated, whatever count the
 * device claims.
 */
#ifndef VEXA_DEVICES_WAVE_MONITOR_H
#define VEXA_DEVICES_WAVE_MONITOR_H

#include "core/vexa_api.h"

#include <stdint.h>

#include "devices/serial_port.h"
#include "core/sysinfo_fwd.h"

#ifdef __cplusplus
extern "C" {
#endif

#define WM_ACK 0x06
#define WM_NAK 0x15

#define WM_RESP_ACK 1
#define WM_RESP_READ 2
#define WM_RESP_READ_ACK 3
#define WM_RESP_SIZE_READ_ACK 4

/* The largest reply the link accepts (1 MiB). */
#define WM_MAX_REPLY (1 << 20)

/* A reply buffer: capacity bytes at data, the first length of them filled.
 * Start it zeroed; release it with wm_buffer_free. */
typedef struct wm_buffer {
    uint8_t *data;
    int32_t capacity;
    int32_t length;
} wm_buffer;

VEXA_API void wm_buffer_free(wm_buffer *buffer);

/* A ramp to check against the tuning limits. */
typedef struct wm_ramp_request {
    double range;              /* tuning range asked for */
    int32_t buckets;           /* frames of the measurement */
    int32_t reserved;
} wm_ramp_request;

/* Link layer: 0 or a catalogue code. */
VEXA_API int wm_comm_open_fd(sio_port *link, const char *port_name);
VEXA_API int wm_comm_close(sio_port *link);
VEXA_API int wm_flush_inp(sio_port *link);
VEXA_API int wm_comm_write(sio_port *link, const char *text);
/* timeout_s below 1 means 10 s. */
VEXA_API int wm_comm_read(sio_port *link, wm_buffer *buffer, int32_t resp_len, int32_t item_size,
                 int32_t kind, int32_t timeout_s);
VEXA_API int wm_comm_write_rd(sio_port *link, const char *command, wm_buffer *buffer, int32_t resp_len,
                     int32_t item_size, int32_t kind, int32_t timeout_s);

/* Commands. */
/* The laser word; bit 15 set = laser on. */
VEXA_API int wm_get_laser(sio_port *link, uint32_t *word);
VEXA_API int wm_set_laser(sio_port *link, int32_t on);
/* Switches and polls once a second, up to 10 polls, until the laser reports the
 * state; asks the abort-check hook between polls. */
VEXA_API int wm_set_laser_with_wait(sio_port *link, int32_t on);
/* The nine status words. */
VEXA_API int wm_get_status(sio_port *link, uint32_t words[9]);
VEXA_API int wm_set_cl(sio_port *link, double value);
VEXA_API int wm_set_gain(sio_port *link, double gain);
/* Sends two integers and receives two. */
VEXA_API int wm_set_ramp(sio_port *link, int32_t a, int32_t b, int32_t out[2]);

/* Reads status and calibration constants into instrument->wm.cal. */
VEXA_API int wm_read_cal(sysInfo *instrument);
/* Prints the calibration record through the print hook. */
VEXA_API int wm_print_cal(const sysInfo *instrument);
/* Checks a ramp against the tuning limits of the instrument. */
VEXA_API int wm_verify_ramp_in_limits(const sysInfo *instrument, const wm_ramp_request *ramp);

#ifdef __cplusplus
}
#endif

#endif
