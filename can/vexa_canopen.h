/*
 * The entry points of the CAN bus library, "VexaCANopen".
 *
 * The instrument's nodes sit on a CAN bus behind a network-attached bridge; the
 * library reaches them only through this module, which it loads by name at run
 * time (can/can_library.h) and never links. The module is a CANopen master: it
 * finds bridges on the network, connects to one, and then carries SDO transfers
 * to the nodes, delivers their PDOs and emergency messages through two handlers
 * called on its own threads, and reports node states.
 *
 * Every function returns a signed 32-bit status: 1 is success, -1 to -6 are
 * failure kinds, any other value an unexpected failure (can/can_sdo.h maps them
 * to catalogue codes). The exceptions are CAN_EnumerateBridges, which returns
 * the number of bridges found (0 none, -1 failure), and CAN_Disconnect, whose
 * result nobody reads.
 *
 * This header serves both sides: the binding declares its function pointers with
 * the types below, and the simulator's stand-in module exports these functions.
 */
#ifndef VEXA_CAN_VEXA_CANOPEN_H
#define VEXA_CAN_VEXA_CANOPEN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The module's file name as the library asks for it; on POSIX the loader looks
 * for libVexaCANopen.so. */
#define VEXA_CANOPEN_MODULE "VexaCANopen.dll"

#define CAN_MAX_BRIDGES 127
#define CAN_BRIDGE_ENTRY_BYTES 10  /* 4-byte IPv4 address, then the 6-byte MAC */
#define CAN_NODE_TABLE_SIZE 128    /* one byte per node ID 0-127 */
#define CAN_NODE_PRESENT 2         /* node table, CAN_FindNode */
#define CAN_NODE_OPERATIONAL 2     /* CAN_GetNodeState */

/* The configuration pair a bridge must run: CAN_SetBridgeConfiguration takes
 * effect after a pause and a new CAN_Connect. */
#define CAN_BRIDGE_CONFIG_NODE_ID 127
#define CAN_BRIDGE_CONFIG_BIT_RATE 1000

/* A PDO as the module delivers it, and the subscription record of
 * CAN_RegisterPDO (only cobId is read there). 20 bytes. */
typedef struct PdoRecord {
    uint32_t cobId;     /* bits 0-6 node ID, bits 7-10 function code */
    uint32_t word1;     /* filled by the module; not interpreted by the library */
    uint32_t word2;
    uint8_t data[8];    /* the PDO payload */
} PdoRecord;

/* The outcome of one SDO transfer. */
typedef struct SdoResult {
    uint32_t reserved;  /* not read */
    uint32_t result;    /* 1 = the node carried out the transfer */
    uint32_t abortCode; /* the node's SDO abort code when it refused */
} SdoResult;

/* Handlers, called on the module's own threads. */
typedef void (*CAN_PdoHandler)(int32_t waiting, int32_t overrun);
typedef void (*CAN_EmcyHandler)(uint32_t first, uint32_t second, const uint8_t *data12, uint8_t flag);

typedef int32_t (*CAN_EnumerateBridges_fn)(uint8_t *entries, int32_t capacity);
typedef int32_t (*CAN_Connect_fn)(uint32_t address);
typedef int32_t (*CAN_GetFirmwareVersion_fn)(uint8_t *major, uint8_t *minor);
typedef int32_t (*CAN_GetBridgeConfiguration_fn)(uint8_t *node_id, uint32_t *bit_rate);
typedef int32_t (*CAN_SetBridgeConfiguration_fn)(uint8_t node_id, uint32_t bit_rate);
typedef int32_t (*CAN_GetLastBridgeError_fn)(uint32_t *error);
typedef int32_t (*CAN_ResetBridge_fn)(void);
typedef int32_t (*CAN_EnumerateNodes_fn)(uint8_t *table);
typedef int32_t (*CAN_FindNode_fn)(uint8_t node, uint8_t *state);
typedef int32_t (*CAN_GetNodeState_fn)(uint8_t node, uint8_t *state);
typedef int32_t (*CAN_SDORead_fn)(uint8_t node, uint16_t index, uint8_t subindex, void *data,
                                  uint32_t count, SdoResult *result);
typedef int32_t (*CAN_SDOWrite_fn)(uint8_t node, uint16_t index, uint8_t subindex, void *data,
                                   uint32_t count, SdoResult *result);
typedef int32_t (*CAN_RegisterEvents_fn)(CAN_PdoHandler pdo, CAN_EmcyHandler emcy);
typedef int32_t (*CAN_RegisterPDO_fn)(PdoRecord *subscription);
typedef int32_t (*CAN_UnregisterPDOs_fn)(void);
typedef int32_t (*CAN_GetPDO_fn)(PdoRecord *next);
typedef int32_t (*CAN_Disconnect_fn)(void);

#ifdef __cplusplus
}
#endif

#endif
