// Inside the CAN layer: what the ramp operations and the ramp loader share.
#ifndef VEXA_CAN_RAMPS_HPP
#define VEXA_CAN_RAMPS_HPP

#include <cstdint>

#include "core/sysinfo_fwd.h"

namespace vx::can {

// Whether a ramp made for board type ramp_board may run on the instrument: made
// for any board (0) or for its own; on CAN the old CAN board type 1 counts too.
bool ramp_made_for(const sysInfo &si, std::int32_t ramp_board) noexcept;

}  // namespace vx::can

#endif
