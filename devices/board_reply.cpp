/*
 * Reads one reply frame from a ReplySource (count byte, then payload and checksum), checks its
 * checksum and judges its first payload byte against the reply kind the caller waits for. Unwanted
 * frames are skipped until the frame limit is reached. decode_board_reply wraps bytes in memory in
 * a SpanSource and runs the same reader.
 */
#include "devices/board_reply.hpp"

#include "core/errors.h"
#include "core/print.h"
#include "devices/board_link.h"

namespace vx::devices {
namespace {

// Frames read per call at most, so two unwanted frames are skipped and the third ends the read
// with ERR_UZ_RECV_FAILED.
constexpr int kMaxFrames = 3;

// The reply codes a board sends on its own; a reader waiting for an unsolicited
// message also takes 0x81 and 0x8B from the boards other than type 1.
bool is_unsolicited(std::int32_t board_type, std::uint8_t code, bool waiting_for_one)
{
    // Board type 1 sends only these two codes unsolicited, even when the reader waits for one.
    if (board_type == 1)
        return code == 0x9B || code == 0x9C;
    if (code == 0x87 || code == 0x9B || code == 0x9D)
        return true;
    return waiting_for_one && (code == 0x81 || code == 0x8B);
}

}  // namespace

bool uses_board_link(std::int32_t board_type)
{
    return board_type == 1 || board_type == 3 || board_type == 6 || board_type == 7;
}

std::uint8_t frame_checksum(const std::uint8_t *bytes, std::int32_t count)
{
    unsigned sum = 0;
    for (std::int32_t i = 0; i < count; ++i)
        sum += bytes[i];
    // Truncation keeps the sum modulo 256: 0x80 + 0x90 = 0x110 gives 0x10.
    return static_cast<std::uint8_t>(sum);
}

int read_board_reply(ReplySource &source, std::int32_t board_type, std::int32_t kind,
                     std::uint8_t *buffer, std::int32_t &length)
{
    length = 0;
    for (int frame = 1;; ++frame) {
        std::uint8_t count_byte = 0;
        if (source.first(count_byte) != 0) {
            u_print_hook()("ur_readUZ: timed out on first byte, respType=%d\n", kind);
            return ERR_UZ_RECV_TIMEOUT;
        }
        // Only 1 to 127 are frame lengths; the rest ends the read quietly.
        const std::int32_t count = static_cast<std::int8_t>(count_byte);
        // For example, 0x90 reads as -112. The result is 0 with length still 0, so the caller can
        // tell this from a reply only by the length.
        if (count <= 0)
            return 0;
        if (!source.next(buffer, count)) {
            u_print_hook()("ur_readUZ: sio_read_data failed\n");
            return ERR_UZ_RECV_TIMEOUT;
        }
        // The last of the count bytes is the checksum. With count 1 the payload is empty, so the
        // checksum must be 0, and code below is that checksum byte.
        const std::uint8_t received = buffer[count - 1];
        const std::uint8_t computed = frame_checksum(buffer, count - 1);
        if (received != computed) {
            u_print_hook()("ur_readUZ: checksum err recv %d calc %d\n", received, computed);
            return UR_CHECKSUM_ERROR;
        }
        const std::uint8_t code = buffer[0];
        switch (kind) {
        case UR_RESP_ACK:
        case UR_RESP_DATA:
            // A refusal is recognised before the unsolicited check, on every board type.
            if (code == 0xFE)
                return UR_REFUSED;
            if (is_unsolicited(board_type, code, false)) {
                if (frame < kMaxFrames)
                    continue;
                u_print_hook()("ur_readUZ: received unsolicited info\n");
                return ERR_UZ_RECV_FAILED;
            }
            // A data reply takes any other code; its echo of the command code is not checked here.
            if (kind == UR_RESP_ACK && code != 0xFF)
                return ERR_UZ_RECV_FAILED;
            break;
        case UR_RESP_UNSOLICITED:
            if (!is_unsolicited(board_type, code, true)) {
                if (frame < kMaxFrames)
                    continue;
                return ERR_UZ_RECV_FAILED;
            }
            break;
        default:
            // An unknown kind returns 0 with length 0 after consuming the frame.
            return 0;
        }
        length = count;
        return 0;
    }
}

int decode_board_reply(std::span<const std::uint8_t> wire, std::int32_t board_type,
                       std::int32_t kind, std::uint8_t *buffer, std::int32_t &length)
{
    SpanSource source(wire);
    return read_board_reply(source, board_type, kind, buffer, length);
}

}  // namespace vx::devices
