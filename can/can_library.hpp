// Inside the CAN layer: the bound bus library's entry points.
#ifndef VEXA_CAN_CAN_LIBRARY_HPP
#define VEXA_CAN_CAN_LIBRARY_HPP

#include "can/vexa_canopen.h"

namespace vx::can {

struct BusLibrary {
    CAN_EnumerateBridges_fn EnumerateBridges;
    CAN_Connect_fn Connect;
    CAN_GetFirmwareVersion_fn GetFirmwareVersion;
    CAN_GetBridgeConfiguration_fn GetBridgeConfiguration;
    CAN_SetBridgeConfiguration_fn SetBridgeConfiguration;
    CAN_GetLastBridgeError_fn GetLastBridgeError;
    CAN_ResetBridge_fn ResetBridge;
    CAN_EnumerateNodes_fn EnumerateNodes;
    CAN_FindNode_fn FindNode;
    CAN_GetNodeState_fn GetNodeState;
    CAN_SDORead_fn SDORead;
    CAN_SDOWrite_fn SDOWrite;
    CAN_RegisterEvents_fn RegisterEvents;
    CAN_RegisterPDO_fn RegisterPDO;
    CAN_UnregisterPDOs_fn UnregisterPDOs;
    CAN_GetPDO_fn GetPDO;
    CAN_Disconnect_fn Disconnect;
};

// The bound library, binding it on first use; null when it is not available (the
// reason was printed once, at the first attempt).
const BusLibrary *bus() noexcept;

// For the layer's own tests: every call goes to table instead of the module (null
// gives the module back). The bus library is the one component outside the system;
// tests that need exact control of its answers (a status, an abort code, a count of
// transfers) stand in for it here, and the end-to-end tests use the real module.
void use_bus_for_tests(const BusLibrary *table) noexcept;

}  // namespace vx::can

#endif
