// The instrument-board link's reply reader: frames (count byte, payload,
// additive checksum) as they come from a board, judged by the reply kind the
// caller waits for. ur_readUZ runs it on the board's port; the span form runs it
// on bytes in memory, for fuzzing and for tests of the decoding alone.
#ifndef VEXA_DEVICES_BOARD_REPLY_HPP
#define VEXA_DEVICES_BOARD_REPLY_HPP

#include <cstddef>
#include <cstdint>
#include <span>

#include "devices/reply_source.hpp"

namespace vx::devices {

// Board types that talk over this link.
bool uses_board_link(std::int32_t board_type);

// The sum of the bytes modulo 256: a frame's checksum over its payload.
std::uint8_t frame_checksum(const std::uint8_t *bytes, std::int32_t count);

// Reads one reply of the given kind (UR_RESP_ACK, UR_RESP_DATA,
// UR_RESP_UNSOLICITED) from a board of board_type, exactly as ur_readUZ: up to
// two unsolicited frames are skipped, the frame goes to buffer (UR_MAX_FRAME
// bytes) and length gets its size after the count byte, checksum included.
// Returns 0, UR_CHECKSUM_ERROR, UR_REFUSED or a catalogue code, printing the
// link's messages.
int read_board_reply(ReplySource &source, std::int32_t board_type, std::int32_t kind,
                     std::uint8_t *buffer, std::int32_t &length);

// The same on the bytes a board sent.
int decode_board_reply(std::span<const std::uint8_t> wire, std::int32_t board_type,
                       std::int32_t kind, std::uint8_t *buffer, std::int32_t &length);

}  // namespace vx::devices

#endif
