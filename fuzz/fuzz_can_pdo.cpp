// PDO payloads from the nodes, through the queues, the pump and the decoders of
// every system type. Each input picks an instrument (system type, turret and zoom
// kinds) and then carries PDOs of 10 bytes: an 11-bit COB-ID (2 bytes) and the 8
// data bytes. Checks: only the event codes the decoders know come out, at most
// three per PDO, each carrying the PDO that caused it, in order.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "can/can_defaults.h"
#include "can/can_events.h"
#include "fuzz_input.hpp"
#include "instrument/sysinfo.h"

namespace {

constexpr std::int32_t kSystemTypes[] = {11, 13, 22, 29, 31, 35, 23, 25, 26, 30, 32, 33, 28, 4};

bool known(std::int32_t code)
{
    switch (code) {
    case CAN_EVENT_ZOOM_STOPPED:
    case CAN_EVENT_ZOOM_POSITION:
    case CAN_EVENT_WAND_1:
    case CAN_EVENT_RS_POSITION_1:
    case CAN_EVENT_RS_POSITION_2:
    case CAN_EVENT_WAND_2:
    case CAN_EVENT_WAND_3:
    case CAN_EVENT_ZOOM_MOVING:
    case CAN_EVENT_FOCUS:
    case CAN_EVENT_TURRET_POSITION:
        return true;
    default:
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    vx::fuzz::quiet_library();
    if (size < 2)
        return 0;
    sysInfo si;
    sys_info_init(&si);
    BridgeInfo bridge;
    can_bridge_info_init(&bridge);
    si.can.bridge = &bridge;
    si.instrBdType = (data[0] & 0x80) ? 1 : INSTR_BD_CAN;
    si.sysType = kSystemTypes[(data[0] & 0x7F) % (sizeof kSystemTypes / sizeof kSystemTypes[0])];
    si.can.turretType = data[1] & 3;
    si.can.zoomType = (data[1] >> 2) & 3;
    si.can.turretPosition = data[1] >> 4;
    if (data[1] & 0x40)
        can_reset_zoom_decoder();
    data += 2;
    size -= 2;

    std::vector<PdoRecord> sent;
    for (; size >= 10; data += 10, size -= 10) {
        PdoRecord r{};
        r.cobId = static_cast<std::uint32_t>(data[0] | (data[1] << 8)) & 0x7FFu;
        std::memcpy(r.data, data + 2, 8);
        sent.push_back(r);
        can_motion_pdo_entry(r.cobId, 0, r.data);
    }
    can_event_pump(&si);

    // sent[next] is the PDO the last event came from; from_this counts its events.
    std::size_t next = 0;
    int from_this = 0;
    PdoEventRecord e;
    while (can_read_pdo_event(&e)) {
        if (!known(e.code))
            std::abort();
        // Events follow their PDOs in order, at most three to a PDO.
        const bool same = next < sent.size() && std::memcmp(&sent[next], &e.pdo, sizeof e.pdo) == 0;
        if (!same || from_this == 3) {
            do
                ++next;
            while (next < sent.size() && std::memcmp(&sent[next], &e.pdo, sizeof e.pdo) != 0);
            if (next == sent.size())
                std::abort();
            from_this = 0;
        }
        ++from_this;
    }
    CanEventRecord c;
    if (can_read_can_event(&c))
        std::abort();
    return 0;
}
