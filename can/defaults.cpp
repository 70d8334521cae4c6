/*
 * Puts the CAN layer's record and a bridge record into their empty states: zero-filled, then the
 * free, unknown and none markers set; a NULL pointer is ignored.
 */
#include "can/can_defaults.h"

#include <cstring>

extern "C" {

void can_record_init(sys_can *can)
{
    if (can == nullptr)
        return;
    std::memset(can, 0, sizeof *can);
    // Each slot is set to 255 (free), since a zero would read as ramp ID 0 loaded there.
    std::memset(can->rampSlotMap, CAN_RAMP_SLOT_FREE, sizeof can->rampSlotMap);
    can->diffuserVelocityOverride = -1.0f;
}

void can_bridge_info_init(BridgeInfo *bridge)
{
    if (bridge == nullptr)
        return;
    std::memset(bridge, 0, sizeof *bridge);
    bridge->ipAddress[0] = 255;
    bridge->macAddress[0] = 255;
    for (int32_t &code : bridge->zoomPositionCode)
        code = CAN_ZOOM_CODE_UNKNOWN;
    bridge->ledProductId = -1;
    bridge->brushMotorProductId = -1;
}

}  // extern "C"
