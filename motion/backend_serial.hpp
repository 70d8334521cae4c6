// The serial family's link description for the device table (internal).
#ifndef VEXA_MOTION_BACKEND_SERIAL_HPP
#define VEXA_MOTION_BACKEND_SERIAL_HPP

#include "devices/device_table.h"

namespace vx::motion {

// The device worker asks it whether the controller has input: bytes on the port,
// bytes read but not yet taken, or lines kept during an exchange. It is a query
// (link kind 3) rather than the plain serial poll so that kept lines count.
const dev_mc_link &serial_link() noexcept;

}  // namespace vx::motion

#endif
