/*
 * Brings a port up step by step and stops at the first failing code; the software flow control
 * that sio_init switches on is switched off again by the last step.
 */
#include "devices/serial_setup.hpp"

#include "core/errors.h"

namespace vx::devices {

int open_device_port(sio_port &port, const char *name, std::int32_t baud)
{
    int rc = sio_open(name, &port);
    if (rc == ERR_CANT_OPEN_SERIAL)
        return rc;
    if (rc == 0)
        rc = sio_init(&port, nullptr, 1);
    if (rc == 0)
        rc = sio_set_baud(&port, baud);
    if (rc == 0)
        rc = sio_set_parity(&port, 0);
    if (rc == 0)
        rc = sio_xon_xoff_off(&port);
    if (rc != 0)
        sio_close(&port);
    return rc;
}

}  // namespace vx::devices
