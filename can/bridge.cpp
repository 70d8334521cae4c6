// The bridge: discovery by MAC address, connection, its configuration pair, its
// errors and resets, and its status report (can/can_power.h).
//
// Decisions:
// - The error clearing asks once more after the tenth reset: a bridge that the
//   tenth reset cleans is a good bridge, and one that still reports an error
//   after it fails with that error.
// - Every pause is followed by the idle hook.
#include <cstdio>
#include <cstring>

#include "can/can_library.h"
#include "can/can_library.hpp"
#include "can/can_nodes.h"
#include "can/can_sdo.h"
#include "can/node_ops.hpp"
#include "can/power.hpp"
#include "core/errors.h"
#include "core/hooks.h"
#include "core/print.h"
#include "core/print_stamped.h"

namespace vx::can {
namespace {

// The routine name that prefixes find_bridge's failure lines.
constexpr const char *kFind = "find_bridge";

std::uint32_t address_of(const BridgeInfo &bridge)
{
    // CAN_Connect takes the entry's four address bytes as they lie in memory.
    std::uint32_t address;
    // memcpy reads the four bytes without any alignment or aliasing requirement, and it keeps
    // their memory order as the integer's byte layout.
    std::memcpy(&address, bridge.ipAddress, sizeof address);
    return address;
}

int connect(const BusLibrary &b, const BridgeInfo &bridge)
{
    const std::int32_t status = b.Connect(address_of(bridge));
    // The bus calls report success as 1. Any other value is an error code, which is printed here
    // and mapped to ERR_CAN_FINDING_BRIDGE.
    if (status == 1)
        return 0;
    u_print_stamped("%s: CAN_Connect canErr = %d\n", kPowerOn, status);
    return ERR_CAN_FINDING_BRIDGE;
}

// A bridge call that failed: its line, and the code power-on gives for it.
int bridge_call_failed(const char *call, std::int32_t status)
{
    // The line goes out through the print hook with no timestamp, and every bridge call that fails
    // maps to the same ERR_CAN_BRIDGE_ERROR.
    u_print_hook()("%s: %s canErr = %d\n", kPowerOn, call, status);
    return ERR_CAN_BRIDGE_ERROR;
}

int check_configuration(const BusLibrary &b, const BridgeInfo &bridge)
{
    std::uint8_t node = 0;
    std::uint32_t bit_rate = 0;
    if (const std::int32_t status = b.GetBridgeConfiguration(&node, &bit_rate); status != 1)
        return bridge_call_failed("CAN_GetBridgeConfiguration", status);
    // When the bridge already holds the wanted node id and bit rate, nothing is written and there
    // is no reconnect.
    if (node == CAN_BRIDGE_CONFIG_NODE_ID && bit_rate == CAN_BRIDGE_CONFIG_BIT_RATE)
        return 0;
    if (const std::int32_t status = b.SetBridgeConfiguration(CAN_BRIDGE_CONFIG_NODE_ID, CAN_BRIDGE_CONFIG_BIT_RATE);
        status != 1)
        return bridge_call_failed("CAN_SetBridgeConfiguration", status);
    // The new pair takes effect with the next connection.
    pause_ms(CAN_BRIDGE_PAUSE_MS);
    u_idle();
    // If the reconnect fails, the result is ERR_CAN_FINDING_BRIDGE rather than a bridge error.
    return connect(b, bridge);
}

int clear_errors(const BusLibrary &b, const BridgeInfo &bridge)
{
    // resets counts the resets already done. Each pass queries the error, returns on zero, and
    // otherwise resets, pauses and reconnects before querying again. That allows at most
    // CAN_BRIDGE_MAX_RESETS resets and one more query than that.
    for (int resets = 0;; ++resets) {
        std::uint32_t error = 0;
        if (const std::int32_t status = b.GetLastBridgeError(&error); status != 1)
            return bridge_call_failed("CAN_GetLastBridgeError", status);
        if (error == 0)
            return 0;
        if (resets == CAN_BRIDGE_MAX_RESETS) {
            u_print_stamped("%s: Unable to reset bridge with no errors after %d tries: ", kPowerOn,
                            CAN_BRIDGE_MAX_RESETS);
            u_print_hook()("CAN_GetLastBridgeError = %d\n", static_cast<int>(error));
            return ERR_CAN_BRIDGE_ERROR;
        }
        // A failed reset returns its own code (ERR_CAN_NOT_AVAIL or ERR_HW_FAIL) rather than a
        // bridge error.
        if (const int rc = can_reset_bridge())
            return rc;
        pause_ms(CAN_BRIDGE_PAUSE_MS);
        u_idle();
        if (const int rc = connect(b, bridge))
            return rc;
    }
}

}  // namespace

// Connects to bridge.ipAddress, so find_bridge must have filled it. It then stores the firmware
// version in bridge, prints the library version, settles the configuration pair and clears the
// bridge errors. The first failure ends the sequence.
int connect_bridge(BridgeInfo &bridge)
{
    const BusLibrary *b = bus();
    if (b == nullptr)
        return ERR_CAN_NOT_AVAIL;
    if (const int rc = connect(*b, bridge))
        return rc;
    if (const std::int32_t status = b->GetFirmwareVersion(&bridge.firmwareMajor, &bridge.firmwareMinor);
        status != 1)
        return bridge_call_failed("CAN_GetFirmwareVersion", status);
    u_print_hook()("Bridge firmware version: major = %hu, minor = %hu\n",
                   static_cast<unsigned short>(bridge.firmwareMajor),
                   static_cast<unsigned short>(bridge.firmwareMinor));
    std::int32_t major = 0, minor = 0;
    can_library_version(&major, &minor);
    u_print_hook()("DLL version: major = %d, minor = %d\n", major, minor);
    if (const int rc = check_configuration(*b, bridge))
        return rc;
    return clear_errors(*b, bridge);
}

}  // namespace vx::can

using namespace vx::can;

extern "C" {

int find_bridge(BridgeInfo *bridge)
{
    if (bridge == nullptr)
        return ERR_INVALID_PARAM;
    const std::uint8_t *mac = bridge->macAddress;
    // Six two-digit hex bytes with five separating spaces make 17 characters, so 18 bytes hold the
    // text and its terminator.
    char text[18];
    std::snprintf(text, sizeof text, "%2.2X %2.2X %2.2X %2.2X %2.2X %2.2X", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    // Every address byte is set to 255 first, so a bridge that is not found leaves that all-255
    // address behind.
    std::memset(bridge->ipAddress, 255, sizeof bridge->ipAddress);
    std::uint8_t entries[CAN_MAX_BRIDGES * CAN_BRIDGE_ENTRY_BYTES];
    // Each attempt enumerates the network anew. A failed enumeration or an empty one returns at
    // once; only a MAC address missing from a non-empty list leads to another attempt.
    for (int attempt = 1; attempt <= CAN_BRIDGE_FIND_TRIES; ++attempt) {
        std::int32_t found = 0;
        const int rc = can_enumerate_bridges(entries, CAN_MAX_BRIDGES, &found);
        if (rc == ERR_CAN_NOT_AVAIL)
            return rc;
        if (rc != 0) {
            u_print_hook()("%s: CAN_EnumerateBridges failed\n", kFind);
            return ERR_CAN_FINDING_BRIDGE;
        }
        if (found == 0) {
            u_print_hook()("%s: CAN_EnumerateBridges found no CAN bridges\n", kFind);
            return ERR_CAN_FINDING_BRIDGE;
        }
        for (std::int32_t i = 0; i < found; ++i) {
            // Each entry is CAN_BRIDGE_ENTRY_BYTES long: its first four bytes are the address that
            // is copied out, and bytes 4 to 9 are the MAC address that is compared.
            const std::uint8_t *entry = entries + i * CAN_BRIDGE_ENTRY_BYTES;
            if (std::memcmp(entry + 4, mac, 6) != 0)
                continue;
            std::memcpy(bridge->ipAddress, entry, 4);
            const std::uint8_t *ip = bridge->ipAddress;
            u_print_hook()("Found CAN bridge\n");
            u_print_hook()("MAC address: %s\n", text);
            u_print_hook()("IP  address: %d.%d.%d.%d\n", ip[0], ip[1], ip[2], ip[3]);
            return 0;
        }
        // There is no pause after the final attempt; the not-found line follows directly.
        if (attempt < CAN_BRIDGE_FIND_TRIES) {
            pause_ms(CAN_BRIDGE_PAUSE_MS);
            u_idle();
        }
    }
    u_print_stamped("CAN bridge with MAC address %s not found on network\n", text);
    return ERR_CAN_MACADDRESS_ERROR;
}

int can_reset_bridge(void)
{
    const BusLibrary *b = bus();
    if (b == nullptr)
        return ERR_CAN_NOT_AVAIL;
    const std::int32_t status = b->ResetBridge();
    if (status == 1)
        return 0;
    u_print_hook()("CAN_ResetBridge canErr %d\n", status);
    return ERR_HW_FAIL;
}

// The bridge status bits are checked in order: bit 3 clear means an external power fault, then bit
// 2 is the -12V trip and bit 1 the +12V trip. The first match is the one reported.
int can_check_bridge_status(sysInfo *si)
{
    if (const int rc = check_board(si))
        return rc;
    std::uint8_t status = 0;
    if (const int rc = can_read_bridge_status(si, &status))
        return rc;
    const char *fault = nullptr;
    if ((status & 0x08) == 0)
        fault = "Bridge Status: External 12V power fault\n";
    else if ((status & 0x04) != 0)
        fault = "Bridge Status: -12V power trip\n";
    else if ((status & 0x02) != 0)
        fault = "Bridge Status: +12V power trip\n";
    // The PZT amplifier faults are read only when the bridge itself reported no fault and a triple
    // PZT or large aperture node is available.
    if (fault == nullptr && (si->can.available.triplePzt == 1 || si->can.available.largeAperture == 1)) {
        std::uint8_t faults = 0;
        if (const int rc = can_read_pztramp_errchk(si, &faults))
            return rc;
        static constexpr struct {
            std::uint8_t bit;
            const char *line;
        } kPztFaults[] = {
            {0x01, "Triple PZT node: Large aperture channel A fault\n"},
            {0x02, "Triple PZT node: Large aperture channel B fault\n"},
            {0x04, "Triple PZT node: Large aperture channel C fault\n"},
            {0x10, "Triple PZT node: High voltage supply under-voltage fault\n"},
            {0x20, "Triple PZT node: High voltage supply over-voltage fault\n"},
            {0x40, "Triple PZT node: VSync lost\n"},
        };
        // The table order gives the priority, so only the lowest listed bit that is set is
        // reported. Bit 0x08 is not in the table and is ignored.
        for (const auto &f : kPztFaults) {
            if ((faults & f.bit) != 0) {
                fault = f.line;
                break;
            }
        }
    }
    if (fault == nullptr)
        return 0;
    // At most one fault line is printed, and every fault returns ERR_INST_POWER.
    u_print_stamped("%s", fault);
    return ERR_INST_POWER;
}

}  // extern "C"
