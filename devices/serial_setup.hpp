// The port bring-up shared by the library's serial devices that run 8N1 without
// flow control (the instrument-board link, the wave monitor).
#ifndef VEXA_DEVICES_SERIAL_SETUP_HPP
#define VEXA_DEVICES_SERIAL_SETUP_HPP

#include <cstdint>

#include "devices/serial_port.h"

namespace vx::devices {

// Opens the named port and sets it to baud, 8 data bits, no parity, one stop
// bit, no software flow control, with the time-outs of sio_init. 0, or the code
// of the first step that failed; a port that opened is closed again then.
int open_device_port(sio_port &port, const char *name, std::int32_t baud);

}  // namespace vx::devices

#endif
