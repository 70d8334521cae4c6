/*
 * Opens, drives and closes the serial link to an instrument board, registering it with the system
 * and device tables. ur_initUZ opens the port at 38400 baud and adds the instrument and device,
 * undoing finished steps if a later one fails; ur_closeUZ undoes them in reverse. ur_writeUZ sends
 * a frame and reads its reply through ur_readUZ, which takes the board type from the instrument
 * registered for the port, so reads and writes need a port set up by ur_initUZ.
 */
#include "devices/board_link.h"

#include <cstdio>
#include <cstring>

#include "core/errors.h"
#include "core/print.h"
#include "devices/board_reply.hpp"
#include "devices/device_table.h"
#include "devices/serial_setup.hpp"
#include "instrument/sysinfo.h"

namespace {

using vx::devices::frame_checksum;

constexpr int32_t kBoardBaud = 38400;
constexpr int32_t kFirstByteTimeoutSeconds = 10;
constexpr int kMaxAttempts = 3;

}  // namespace

extern "C" {

int ur_initUZ(sysInfo *instrument)
{
    if (instrument == nullptr)
        return ERR_INVALID_PARAM;
    // Stays ERR_WRONG_INSTR_BOARD when the board type does not use this link; every failure is
    // logged by its own name and then returned as ERR_UZ_COMM.
    int rc = ERR_WRONG_INSTR_BOARD;
    if (vx::devices::uses_board_link(instrument->instrBdType)) {
        sio_port &port = instrument->board.port;
        rc = vx::devices::open_device_port(port, instrument->board.portName, kBoardBaud);
        if (rc == 0) {
            rc = sys_add_instrument(instrument);
            if (rc == 0) {
                rc = dev_add_device(DEV_TYPE_INSTR_BOARD, port.handle, instrument);
                // Undoes the registration so a failed device add leaves no instrument tied to the
                // port.
                if (rc != 0)
                    sys_remove_instrument(instrument);
            }
            if (rc != 0)
                sio_close(&port);
        }
    }
    if (rc == 0)
        return 0;
    u_print_hook()("ur_initUZ: error initializing %s: %s\n", instrument->board.portName,
                   err_name(rc));
    return ERR_UZ_COMM;
}

int ur_closeUZ(sio_port *port)
{
    if (port == nullptr || port->handle == VX_INVALID_HANDLE)
        return ERR_INVALID_PARAM;
    // The owner is looked up first and removed only after the device and port are closed; a
    // failing step skips the later ones and returns its error.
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
    // A null length is allowed; the length then goes to a local and is dropped.
    int32_t &out_length = length != nullptr ? *length : ignored;
    out_length = 0;
    const sysInfo *instrument =
        port != nullptr ? sys_find_instrument_by_port(port->handle) : nullptr;
    if (instrument == nullptr)
        return ERR_SYS_INFO_NOT_AVAIL;
    const int32_t board = instrument->instrBdType;
    if (!vx::devices::uses_board_link(board))
        return ERR_WRONG_INSTR_BOARD;
    if (buffer == nullptr)
        return ERR_INVALID_PARAM;
    vx::devices::PortSource source(port, kFirstByteTimeoutSeconds);
    return vx::devices::read_board_reply(source, board, kind, buffer, out_length);
}

int ur_writeUZ(sio_port *port, int32_t position, uint8_t *frame, int32_t expects_data,
               int32_t checksum_present)
{
    if (port == nullptr || frame == nullptr || position < 2 || position > 255)
        return ERR_INVALID_PARAM;
    const uint8_t command = frame[1];
    int32_t send_length = position;
    if (!checksum_present) {
        // The checksum covers frame[1] onward, not frame[0]: with position 5 it covers
        // frame[1..4], lands in frame[5], and six bytes are sent, so the frame needs room for
        // position + 1 bytes.
        frame[position] = frame_checksum(frame + 1, position - 1);
        send_length = position + 1;
    }

    uint8_t reply[UR_MAX_FRAME + 1] = {};
    int32_t reply_length = 0;
    int rc = 0;
    // Only a checksum error or a refusal resends, at most three times; a send failure stops at
    // once, and any other result, success included, is final.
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
    // A checksum error or refusal still standing after the last attempt is reported as a receive
    // failure.
    if (rc == UR_CHECKSUM_ERROR || rc == UR_REFUSED)
        rc = ERR_UZ_RECV_FAILED;
    if (rc == 0 && expects_data) {
        // A data reply holds the echo and the checksum at least. One without
        // them (no frame at all, or an empty one) is no answer, whatever the
        // buffer still holds from an earlier attempt.
        if (reply_length < 2) {
            u_print_hook()("ur_writeUZ: recvd no data  wanted %d\n", command);
            rc = ERR_UZ_RECV_FAILED;
        } else if (reply[0] == command) {
            std::memcpy(frame, reply, static_cast<std::size_t>(reply_length));
        } else {
            u_print_hook()("ur_writeUZ: recvd invalid resp  wanted %d  got %d\n", command, reply[0]);
            rc = ERR_UZ_RECV_FAILED;
        }
    }
    if (rc != 0) {
        const char *name = ur_cmd_str(port->handle, command);
        // Commands with no name are logged by their number.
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
