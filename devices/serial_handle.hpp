// Inside the library: the device handle of a serial port and back. A port's
// platform handle is stored as the pointer-sized handle of the C records.
#ifndef VEXA_DEVICES_SERIAL_HANDLE_H
#define VEXA_DEVICES_SERIAL_HANDLE_H

#include "devices/serial_port.h"
#include "platform/serial.hpp"

namespace vx::devices {

inline platform::SerialHandle serial_of(vx_handle handle)
{
    return reinterpret_cast<platform::SerialHandle>(handle);
}

inline vx_handle handle_of(platform::SerialHandle handle)
{
    return reinterpret_cast<vx_handle>(handle);
}

}  // namespace vx::devices

#endif
