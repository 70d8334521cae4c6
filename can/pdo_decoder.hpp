// Inside the CAN layer: decoding one PDO into event codes, per system type.
//
// A PDO belongs to a decoder when its COB-ID's node bits (0-6) and function bits
// (7-10) match; the first transmit PDO of node N has COB-ID 0x180 + N, the second
// 0x280 + N. The decoders:
//   dual brush motor (node 63; system types 11, 13, 22, 29, 31, 35):
//     turret (first PDO, encoded turret only): byte 0 differs from the stored
//       position -> TURRET_POSITION, and it is stored;
//     zoom (second PDO), flags = byte 0: settling and bit 5 clear -> ZOOM_STOPPED
//       and idle; else moving and bit 3 clear -> settling; then bit 3 set ->
//       ZOOM_MOVING and moving; then byte 1 through the zoom table, a position other
//       than the last -> ZOOM_POSITION. A byte 1 beyond the table is no position.
//   HVS family (23, 25, 26, 30, 32, 33), in this order:
//     wand (nodes 72, 73, first PDO): byte 0 1, 2, 3 -> WAND_1, WAND_2, WAND_3;
//     ND wheel (node 64, second PDO): no code; keeps the home-status (0x18) and
//       move-state (0x02) bits of byte 0, and reports the end of a move;
//     ring-of-fire (node 68, second PDO; not 26): at rest (byte 0 bit 1 clear),
//       byte 2 1 or 2 -> RS_POSITION_1 or RS_POSITION_2;
//     focus (node 64, first PDO; 23, 30, 32, 33) -> FOCUS.
// The decoder runs under the event lock; it never waits.
#ifndef VEXA_CAN_PDO_DECODER_HPP
#define VEXA_CAN_PDO_DECODER_HPP

#include <cstdint>

#include "can/vexa_canopen.h"
#include "core/sysinfo_fwd.h"

namespace vx::can {

constexpr std::uint8_t kNoZoomPosition = 255;

// Which decoders a system type runs; the PDO subscriptions follow the same rules.
constexpr bool brush_motor_family(std::int32_t sys_type) noexcept
{
    return sys_type == 11 || sys_type == 13 || sys_type == 22 || sys_type == 29 || sys_type == 31 ||
           sys_type == 35;
}
constexpr bool hvs_family(std::int32_t sys_type) noexcept
{
    return sys_type == 23 || sys_type == 25 || sys_type == 26 || sys_type == 30 || sys_type == 32 ||
           sys_type == 33;
}
// Within the HVS family.
constexpr bool has_ring_of_fire(std::int32_t sys_type) noexcept
{
    return sys_type != 26;
}
constexpr bool has_focus(std::int32_t sys_type) noexcept
{
    return sys_type != 25 && sys_type != 26;
}

struct DecoderState {
    std::uint8_t ndw_home = 0;       // home-status bits of the ND wheel
    std::uint8_t ndw_move = 0;       // move-state bit
    bool wheel_moving = false;       // a move was seen and has not ended yet
    std::uint8_t zoom_state = 0;     // 0 idle, 1 moving, 2 settling
    std::uint8_t last_zoom = kNoZoomPosition;
};

struct Decoded {
    std::int32_t codes[3];
    int count = 0;
    bool wheel_stopped = false;      // the ND wheel reported the end of a move
};

// Decodes pdo for the instrument si (NULL or not a CAN instrument: nothing),
// updating state and the stored turret position of si.
Decoded decode_pdo(const PdoRecord &pdo, DecoderState &state, sysInfo *si) noexcept;

}  // namespace vx::can

#endif
