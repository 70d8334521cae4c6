// The PDO decoders (see pdo_decoder.hpp).
#include "can/pdo_decoder.hpp"

#include "can/can_events.h"
#include "can/can_nodes.h"
#include "instrument/sysinfo.h"

namespace vx::can {
namespace {

// Function bases for the first and second transmit PDO; is() adds the node ID, so node 63's second
// PDO is 0x280 + 63 = 0x2BF.
constexpr std::uint32_t kFirstTransmit = 0x180;
constexpr std::uint32_t kSecondTransmit = 0x280;
// Maps byte 1 of the brush motor's second PDO to a stored zoom position: a code of 1 gives 6, 7
// gives 7.
constexpr std::uint8_t kZoomTable[8] = {0, 6, 5, 4, 3, 2, 1, 7};

enum ZoomState : std::uint8_t { kIdle = 0, kZoomMoving = 1, kSettling = 2 };

bool is(const PdoRecord &pdo, std::uint32_t function, std::uint32_t node)
{
    // Only the 11-bit identifier is compared, so any bits of cobId above bit 10 do not affect the
    // match.
    return (pdo.cobId & 0x7FFu) == function + node;
}

void add(Decoded &out, std::int32_t code)
{
    // Once the codes array is full (three entries) further codes are dropped and count stays at
    // its capacity.
    if (out.count < static_cast<int>(sizeof out.codes / sizeof out.codes[0]))
        out.codes[out.count++] = code;
}

void brush_motor(const PdoRecord &pdo, DecoderState &state, sysInfo &si, Decoded &out)
{
    if (is(pdo, kFirstTransmit, CAN_NODE_ID_BRUSHMOTOR) && si.can.turretType == CAN_TURRET_ENCODED) {
        if (pdo.data[0] != si.can.turretPosition) {
            add(out, CAN_EVENT_TURRET_POSITION);
            si.can.turretPosition = pdo.data[0];
        }
        return;
    }
    if (!is(pdo, kSecondTransmit, CAN_NODE_ID_BRUSHMOTOR))
        return;
    const std::uint8_t flags = pdo.data[0];
    // Stopping takes two PDOs: moving with bit 3 clear goes to settling, and only a later PDO with
    // bit 5 clear reports ZOOM_STOPPED. If that PDO also has bit 3 set, ZOOM_STOPPED and
    // ZOOM_MOVING both come out.
    if (state.zoom_state == kSettling && (flags & 0x20) == 0) {
        add(out, CAN_EVENT_ZOOM_STOPPED);
        state.zoom_state = kIdle;
    } else if (state.zoom_state == kZoomMoving && (flags & 0x08) == 0) {
        state.zoom_state = kSettling;
    }
    // Bit 3 set reports ZOOM_MOVING on every PDO, from any state.
    if (flags & 0x08) {
        add(out, CAN_EVENT_ZOOM_MOVING);
        state.zoom_state = kZoomMoving;
    }
    // A code beyond the table names no position: no event, the last one stands.
    if (pdo.data[1] < sizeof kZoomTable) {
        const std::uint8_t position = kZoomTable[pdo.data[1]];
        if (position != state.last_zoom) {
            add(out, CAN_EVENT_ZOOM_POSITION);
            state.last_zoom = position;
        }
    }
}

void wand(const PdoRecord &pdo, Decoded &out)
{
    if (!is(pdo, kFirstTransmit, CAN_NODE_ID_WAND) && !is(pdo, kFirstTransmit, CAN_NODE_ID_WAND2))
        return;
    switch (pdo.data[0]) {
    case 1:
        add(out, CAN_EVENT_WAND_1);
        break;
    case 2:
        add(out, CAN_EVENT_WAND_2);
        break;
    case 3:
        add(out, CAN_EVENT_WAND_3);
        break;
    default:
        break;
    }
}

void nd_wheel(const PdoRecord &pdo, DecoderState &state, Decoded &out)
{
    if (!is(pdo, kSecondTransmit, CAN_NODE_ID_FOCUS_NDW))
        return;
    // The bits are kept in place, not shifted: byte 0 = 0x1A stores ndw_home 0x18 and ndw_move
    // 0x02.
    state.ndw_home = pdo.data[0] & 0x18;
    state.ndw_move = pdo.data[0] & 0x02;
    // wheel_stopped is raised once per move, on the first PDO with the move bit clear after one
    // with it set.
    if (state.ndw_move != 0) {
        state.wheel_moving = true;
    } else if (state.wheel_moving) {
        out.wheel_stopped = true;
        state.wheel_moving = false;
    }
}

void ring_of_fire(const PdoRecord &pdo, Decoded &out)
{
    // Skipped while bit 1 of byte 0 is set; a byte 2 other than 1 or 2 gives no code.
    if (!is(pdo, kSecondTransmit, CAN_NODE_ID_DD_RS) || (pdo.data[0] & 0x02) != 0)
        return;
    if (pdo.data[2] == 1)
        add(out, CAN_EVENT_RS_POSITION_1);
    else if (pdo.data[2] == 2)
        add(out, CAN_EVENT_RS_POSITION_2);
}

void focus(const PdoRecord &pdo, Decoded &out)
{
    if (is(pdo, kFirstTransmit, CAN_NODE_ID_FOCUS_NDW))
        add(out, CAN_EVENT_FOCUS);
}

}  // namespace

Decoded decode_pdo(const PdoRecord &pdo, DecoderState &state, sysInfo *si) noexcept
{
    Decoded out;
    if (si == nullptr || si->instrBdType != INSTR_BD_CAN)
        return out;
    // The two families are exclusive; a type in neither yields an empty result. Within the HVS
    // family each decoder sees every PDO and filters by COB-ID itself.
    if (brush_motor_family(si->sysType)) {
        brush_motor(pdo, state, *si, out);
    } else if (hvs_family(si->sysType)) {
        wand(pdo, out);
        nd_wheel(pdo, state, out);
        if (has_ring_of_fire(si->sysType))
            ring_of_fire(pdo, out);
        if (has_focus(si->sysType))
            focus(pdo, out);
    }
    return out;
}

}  // namespace vx::can
