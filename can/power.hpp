// Inside the CAN layer: what power-on's parts share.
#ifndef VEXA_CAN_POWER_HPP
#define VEXA_CAN_POWER_HPP

#include <cstdint>

#include "can/can_power.h"

namespace vx::can {

// The name power-on's messages carry.
constexpr const char *kPowerOn = "can_inst_on";

// Connects to the bridge found at bridge.ipAddress, reads its firmware version
// and the bus library's, makes it run the configuration pair (127, 1000) and
// clears its errors.
int connect_bridge(BridgeInfo &bridge);

// Stops the diffuser disks of the nodes found (bit 0 of their control bytes).
void disable_diffuser_disks(sysInfo *si);

// The installed steps of the other layers (never null; members may be).
const can_power_steps &power_steps() noexcept;

// The "CAN_NDWHEEL_STOPPED" event, held from the ND wheel's bring-up to power-off
// so that the wheel's waits find it: made once, false when it cannot be.
bool hold_wheel_event() noexcept;
void release_wheel_event() noexcept;

}  // namespace vx::can

#endif
