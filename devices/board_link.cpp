#include "devices/board_link.h"

#include <cstdio>
#include <cstring>

#include "core/errors.h"
#include "core/print.h"
#include "instrument/sysinfo.h"
#include "devices/device_table.h"

namespace {

constexpr int32_t kFirstByteTimeoutSeconds = 10;
constexpr int kMaxAttempts = 3;

bool uses_board_link(int32_t board_type)
{
    return board_type == 1 || board_type == 3 || board_type == 6 || board_type == 7;
}

// The reply codes a board sends on its own; a reader waiting for an unsolicited
// message also takes 0x81 and 0x8B from the boards other than type 1.
bool is_unsolicited(int32_t board_type, uint8_t code, bool waiting_for_one)
{
    if (board_type == 1)
        return code == 0x9B || code == 0x9C;
    if (code == 0x87 || code == 0x9B || code == 0x9D)
        return true;
    return waiting_for_one && (code == 0x81 || code == 0x8B);
}

uint8_t sum_of(const uint8_t *bytes, int32_t count)
{
    unsigned sum = 0;
    for (int32_t i = 0; i < count; ++i)
        sum += bytes[i];
    return static_cast<uint8_t>(sum);
}

// The count byte, under the long first-byte time-out; false on any failure.
bool read_count_byte(sio_port *port, uint8_t &count)
{
    int32_t saved = 0;
    if (sio_get_read_timeout(port, &saved) != 0)
        return false;
    if (sio_set_read_timeout(port, kFirstByteTimeoutSeconds) != 0)
        return false;
    int32_t got = 0;
    const int rc = sio_read_data(port, &count, 1, &got);
    const int restored = sio_set_read_timeout(port, saved);
    return rc == 0 && restored == 0;
}

}  // namespace

extern "C" {

int ur_initUZ(sysInfo *instrument)
{
    if (instrument == nullptr)
        return ERR_INVALID_PARAM;
    int rc = ERR_WRONG_INSTR_BOARD;
    if (uses_board_link(instrument->instrBdType)) {
        sio_port &port = instrument->board.port;
        rc = sio_open(instrument->board.portName, &port);
        if (rc == 0)
            rc = sio_init(&port, nullptr, 1);
        if (rc == 0)
            rc = sio_set_baud(&port, 38400);
        if (rc == 0)
            rc = sio_xon_xoff_off(&port);
        if (rc == 0)
            rc = sys_add_instrument(instrument);
        if (rc == 0) {
            rc = dev_add_device(DEV_TYPE_INSTR_BOARD, port.handle, instrument);
            if (rc != 0)
                sys_remove_instrument(instrument);
        }
    }
    if (rc == 0)
        return 0;
    u_print_hook()("ur_initUZ: error initializing %s: %s\n", instrument->board.portName,
                   err_name(rc));
    if (rc != ERR_CANT_OPEN_SERIAL && rc != ERR_WRONG_INSTR_BOARD)
        sio_close(&instrument->board.port);
    return ERR_UZ_COMM;
}

int ur_closeUZ(sio_port *port)
{
    if (port == nullptr || port->handle == VX_INVALID_HANDLE)
        return ERR_INVALID_PARAM;
    sysInfo *owner = sys_find_instrument_by_port(port->handle);
    int rc = dev_remove_device(port->handle);
    if (rc == 0)
        rc = sio_close(port);
    if (rc == 0 && owner != nullptr)
        sys_remove_instrument(owner);
    return rc;
}

int ur_clearUZ(sio_port *port)
{
    if (sio_clear_buffer(port) == 0)
        return 0;
    u_print_hook()("sio_clear_buffer failed.");
    return ERR_UZ_COMM;
}

int ur_readUZ(sio_port *port, uint8_t *buffer, int32_t kind, int32_t *length)
{
    int32_t ignored = 0;
    int32_t &out_length = length != nullptr ? *length : ignored;
    out_length = 0;
    const sysInfo *instrument =
        port != nullptr ? sys_find_instrument_by_port(port->handle) : nullptr;
    if (instrument == nullptr)
        return ERR_SYS_INFO_NOT_AVAIL;
    const int32_t board = instrument->instrBdType;
    if (!uses_board_link(board))
        return ERR_WRONG_INSTR_BOARD;
    if (buffer == nullptr)
        return ERR_INVALID_PARAM;

    for (int attempt = 1;; ++attempt) {
        uint8_t count_byte = 0;
        if (!read_count_byte(port, count_byte)) {
            u_print_hook()("ur_readUZ: timed out on first byte, respType=%d\n", kind);
            return ERR_UZ_RECV_TIMEOUT;
        }
        // Only 1 to 127 are frame lengths; the rest ends the read quietly.
        const int32_t count = static_cast<int8_t>(count_byte);
        if (count <= 0)
            return 0;
        int32_t got = 0;
        if (sio_read_data(port, buffer, count, &got) != 0) {
            u_print_hook()("ur_readUZ: sio_read_data failed\n");
            return ERR_UZ_RECV_TIMEOUT;
        }
        const uint8_t received = buffer[count - 1];
        const uint8_t computed = sum_of(buffer, count - 1);
        if (received != computed) {
            u_print_hook()("ur_readUZ: checksum err recv %d calc %d\n", received, computed);
            return UR_CHECKSUM_ERROR;
        }
        const uint8_t code = buffer[0];
        bool next_frame = false;
        switch (kind) {
        case UR_RESP_ACK:
        case UR_RESP_DATA:
            if (code == 0xFE)
                return UR_REFUSED;
            if (is_unsolicited(board, code, false)) {
                if (attempt < kMaxAttempts) {
                    next_frame = true;
                    break;
                }
                u_print_hook()("ur_readUZ: received unsolicited info\n");
                return ERR_UZ_RECV_FAILED;
            }
            if (kind == UR_RESP_ACK && code != 0xFF)
                return ERR_UZ_RECV_FAILED;
            break;
        case UR_RESP_UNSOLICITED:
            if (!is_unsolicited(board, code, true)) {
                if (attempt < kMaxAttempts) {
                    next_frame = true;
                    break;
                }
                return ERR_UZ_RECV_FAILED;
            }
            break;
        default:
            return 0;
        }
        if (next_frame)
            continue;
        out_length = count;
        return 0;
    }
}

int ur_writeUZ(sio_port *port, int32_t position, uint8_t *frame, int32_t expects_data,
               int32_t checksum_present)
{
    if (port == nullptr || frame == nullptr || position < 2 || position > 255)
        return ERR_INVALID_PARAM;
    const uint8_t command = frame[1];
    int32_t send_length = position;
    if (!checksum_present) {
        frame[position] = sum_of(frame + 1, position - 1);
        send_length = position + 1;
    }

    // Zeroed, so that a reply without a frame never passes for the echo of the
    // command.
    uint8_t reply[UR_MAX_FRAME + 1] = {};
    int32_t reply_length = 0;
    int rc = 0;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        int32_t written = 0;
        if (sio_send_data(port, frame, send_length, &written) != 0) {
            u_print_hook()("ur_writeUZ: sio_send_data failed  i=%d  len=%d\n", attempt, send_length);
            rc = ERR_UZ_SEND_FAILED;
            break;
        }
        rc = ur_readUZ(port, reply, expects_data ? UR_RESP_DATA : UR_RESP_ACK, &reply_length);
        if (rc != UR_CHECKSUM_ERROR && rc != UR_REFUSED)
            break;
    }
    if (rc == UR_CHECKSUM_ERROR || rc == UR_REFUSED)
        rc = ERR_UZ_RECV_FAILED;
    if (rc == 0 && expects_data) {
        if (reply[0] == command) {
            std::memcpy(frame, reply, static_cast<std::size_t>(reply_length));
        } else {
            u_print_hook()("ur_writeUZ: recvd invalid resp  wanted %d  got %d\n", command, reply[0]);
            rc = ERR_UZ_RECV_FAILED;
        }
    }
    if (rc != 0) {
        const char *name = ur_cmd_str(port->handle, command);
        if (name[0] != '\0') {
            u_print_hook()("ur_writeUZ failed: cmd=%s\n", name);
        } else {
            char number[16];
            std::snprintf(number, sizeof number, "%d", command);
            u_print_hook()("ur_writeUZ failed: cmd=%s\n", number);
        }
    }
    return rc;
}

}  // extern "C"
