// The stand-in bus library's exported entry points (can/vexa_canopen.h): each
// one hands over to the module's one CanopenMaster.
//
// Build variants (compile definitions, each built into its own directory under
// the same file name) serve the binding's tests: VEXA_STANDIN_NO_GETPDO leaves
// out CAN_GetPDO, VEXA_STANDIN_NO_VERSION the module version.
#include <new>

#include "can/vexa_canopen.h"
#include "sim/canopen/canopen_master.hpp"
#include "sim/standin_export.hpp"

namespace {

// Made on first use and never destroyed: the delivery threads may still run
// when the process ends, and must not find the master gone.
vx::sim::CanopenMaster &master()
{
    static auto *m = new vx::sim::CanopenMaster;
    return *m;
}

}  // namespace

STANDIN_EXPORT int32_t CAN_EnumerateBridges(uint8_t *entries, int32_t capacity)
{
    return master().enumerate_bridges(entries, capacity);
}

STANDIN_EXPORT int32_t CAN_Connect(uint32_t address)
{
    return master().connect(address);
}

STANDIN_EXPORT int32_t CAN_GetFirmwareVersion(uint8_t *major, uint8_t *minor)
{
    return master().firmware_version(major, minor);
}

STANDIN_EXPORT int32_t CAN_GetBridgeConfiguration(uint8_t *node_id, uint32_t *bit_rate)
{
    return master().get_configuration(node_id, bit_rate);
}

STANDIN_EXPORT int32_t CAN_SetBridgeConfiguration(uint8_t node_id, uint32_t bit_rate)
{
    return master().set_configuration(node_id, bit_rate);
}

STANDIN_EXPORT int32_t CAN_GetLastBridgeError(uint32_t *error)
{
    return master().last_error(error);
}

STANDIN_EXPORT int32_t CAN_ResetBridge(void)
{
    return master().reset_bridge();
}

STANDIN_EXPORT int32_t CAN_EnumerateNodes(uint8_t *table)
{
    return master().enumerate_nodes(table);
}

STANDIN_EXPORT int32_t CAN_FindNode(uint8_t node, uint8_t *state)
{
    return master().find_node(node, state);
}

STANDIN_EXPORT int32_t CAN_GetNodeState(uint8_t node, uint8_t *state)
{
    return master().node_state(node, state);
}

STANDIN_EXPORT int32_t CAN_SDORead(uint8_t node, uint16_t index, uint8_t subindex, void *data, uint32_t count,
                                   SdoResult *result)
{
    return master().sdo_read(node, index, subindex, data, count, result);
}

STANDIN_EXPORT int32_t CAN_SDOWrite(uint8_t node, uint16_t index, uint8_t subindex, void *data, uint32_t count,
                                    SdoResult *result)
{
    return master().sdo_write(node, index, subindex, data, count, result);
}

STANDIN_EXPORT int32_t CAN_RegisterEvents(CAN_PdoHandler pdo, CAN_EmcyHandler emcy)
{
    return master().register_events(pdo, emcy);
}

STANDIN_EXPORT int32_t CAN_RegisterPDO(PdoRecord *subscription)
{
    return master().register_pdo(subscription);
}

STANDIN_EXPORT int32_t CAN_UnregisterPDOs(void)
{
    return master().unregister_pdos();
}

#if !defined(VEXA_STANDIN_NO_GETPDO)
STANDIN_EXPORT int32_t CAN_GetPDO(PdoRecord *next)
{
    return master().get_pdo(next);
}
#endif

STANDIN_EXPORT int32_t CAN_Disconnect(void)
{
    return master().disconnect();
}

#if !defined(VEXA_STANDIN_NO_VERSION) && !defined(_WIN32)
// The module version on POSIX, where modules carry no version resource: major,
// minor, build, revision; returns 1. Windows builds carry the same numbers in
// their version resource (vexa_canopen.rc).
STANDIN_EXPORT int32_t VexaModuleVersion(uint16_t words[4])
{
    if (words == nullptr)
        return 0;
    words[0] = VEXA_STANDIN_VERSION_MAJOR;
    words[1] = VEXA_STANDIN_VERSION_MINOR;
    words[2] = VEXA_STANDIN_VERSION_BUILD;
    words[3] = VEXA_STANDIN_VERSION_REVISION;
    return 1;
}
#endif
