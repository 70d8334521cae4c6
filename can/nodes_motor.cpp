// Node operations of the dual motor driver (any node), the wrappers of the nodes
// built on it (ring-of-fire & diffuser disk 68, focus & ND wheel 64, zoom & diffuser
// disk 70, auxiliary motor 66), and the identity object that every node has.
#include "can/driver.hpp"
#include "core/print.h"

using namespace vx::can;

namespace vx::can::driver {

// Byte-sized objects such as control and keypress mode accept only 0 to 0xFF.
int byte_write(const Object &o, int32_t value, const char *caller)
{
    return write_in_range(o, value, 0, 0xFF, caller);
}

// A mode outside the bounds 0 and 4 is printed with the caller's name and refused. A valid mode
// goes to motor 1's mode object as an unsigned value.
int mode_write(std::uint8_t node, int32_t mode, const char *caller)
{
    if (!within(mode, 0, 4)) {
        u_print_hook()("%s: invalid mode=%d\n", caller, mode);
        return ERR_INVALID_PARAM;
    }
    return write_value(motor1_mode(node), static_cast<std::uint32_t>(mode), caller);
}

// A velocity outside the bounds 10 and 10000 is refused without a message. Otherwise it is
// narrowed to a float for motor 1.
int velocity_write(std::uint8_t node, double velocity, const char *caller)
{
    if (!within(velocity, 10, 10000))
        return ERR_INVALID_PARAM;
    return write_float(motor1_velocity(node), static_cast<float>(velocity), caller);
}

int max_current_read(std::uint8_t node, int32_t *current, const char *caller)
{
    return read_into(motor2_max_current(node), current, caller);
}

// The current must fit a signed 16-bit value. The max current read here is discarded, but if that
// read fails the current is never written.
int current_write(std::uint8_t node, int32_t current, const char *caller)
{
    if (!within(current, -32768, 32767))
        return ERR_PARAM_OUT_OF_RANGE;
    // The driver wants its limit read before a current is set.
    int32_t max = 0;
    if (const int rc = max_current_read(node, &max, caller))
        return rc;
    // Two's complement in the low 16 bits: -500 is sent as 0xFE0C.
    return write_value(motor2_current(node), static_cast<std::uint32_t>(current) & 0xFFFFu, caller);
}

int level_read(std::uint8_t node, int32_t *level, int invert, const char *caller)
{
    return read_level(motor2_level(node), level, invert, caller);
}

// The signal flag is passed through unchanged. can_write_ndw_llcLevel clears it while
// agc_thread_running() is true.
int level_write(std::uint8_t node, int32_t level, int invert, bool signal, const char *caller)
{
    return write_level(motor2_level(node), level, invert, signal, caller);
}

// Checks the board first, then reads the node's availability flag through the member pointer
// n.available. The label and operation go to check_available.
int guard(const sysInfo *si, const Node &n, const char *operation)
{
    if (const int rc = check_board(si))
        return rc;
    return check_available(si->can.available.*n.available, n.label, operation);
}

}  // namespace vx::can::driver

using namespace vx::can::driver;

extern "C" {

// The dmd_ functions take any node from the caller. They run only the board check, with
// ERR_INVALID_PARAM as its second argument, and do no availability check.
int can_read_dmd_motor1_control(sysInfo *si, uint8_t node, uint8_t *control)
{
    if (const int rc = check_board(si, ERR_INVALID_PARAM))
        return rc;
    return read_into(motor1_control(node), control, __func__);
}

int can_write_dmd_motor1_control(sysInfo *si, uint8_t node, int32_t control)
{
    if (const int rc = check_board(si, ERR_INVALID_PARAM))
        return rc;
    return byte_write(motor1_control(node), control, __func__);
}

// The bounds on the mode are checked inside mode_write.
int can_write_dmd_motor1_mode(sysInfo *si, uint8_t node, int32_t mode)
{
    if (const int rc = check_board(si, ERR_INVALID_PARAM))
        return rc;
    return mode_write(node, mode, __func__);
}

// A velocity outside 10 to 10000 yields ERR_INVALID_PARAM from velocity_write.
int can_write_dmd_motor1_targetVel(sysInfo *si, uint8_t node, double velocity)
{
    if (const int rc = check_board(si, ERR_INVALID_PARAM))
        return rc;
    return velocity_write(node, velocity, __func__);
}

int can_write_dmd_motor2_control(sysInfo *si, uint8_t node, int32_t command)
{
    if (const int rc = check_board(si, ERR_INVALID_PARAM))
        return rc;
    return byte_write(motor2_control(node), command, __func__);
}

int can_read_dmd_motor2_status(sysInfo *si, uint8_t node, uint8_t *status)
{
    if (const int rc = check_board(si, ERR_INVALID_PARAM))
        return rc;
    return read_into(motor2_status(node), status, __func__);
}

// invert is handed to read_level unchanged; the write counterpart passes it the same way.
int can_read_dmd_motor2_llcLevel(sysInfo *si, uint8_t node, int32_t *level, int invert)
{
    if (const int rc = check_board(si, ERR_INVALID_PARAM))
        return rc;
    return level_read(node, level, invert, __func__);
}

int can_write_dmd_motor2_llcLevel(sysInfo *si, uint8_t node, int32_t level, int invert)
{
    if (const int rc = check_board(si, ERR_INVALID_PARAM))
        return rc;
    return level_write(node, level, invert, true, __func__);
}

// Reads the node's max current before writing, as current_write requires.
int can_write_dmd_motor2_current(sysInfo *si, uint8_t node, int32_t current)
{
    if (const int rc = check_board(si, ERR_INVALID_PARAM))
        return rc;
    return current_write(node, current, __func__);
}

int can_read_dmd_motor2_maxCurrent(sysInfo *si, uint8_t node, int32_t *current)
{
    if (const int rc = check_board(si, ERR_INVALID_PARAM))
        return rc;
    return max_current_read(node, current, __func__);
}

int can_read_dmd_motor2_position(sysInfo *si, uint8_t node, uint8_t *position)
{
    if (const int rc = check_board(si, ERR_INVALID_PARAM))
        return rc;
    return read_into(motor2_position(node), position, __func__);
}

int can_read_dmd_keypress_mode(sysInfo *si, uint8_t node, uint8_t *mode)
{
    if (const int rc = check_board(si, ERR_INVALID_PARAM))
        return rc;
    return read_into(keypress_mode(node), mode, __func__);
}

int can_write_dmd_keypress_mode(sysInfo *si, uint8_t node, int32_t mode)
{
    if (const int rc = check_board(si, ERR_INVALID_PARAM))
        return rc;
    return byte_write(keypress_mode(node), mode, __func__);
}

/* Ring-of-fire & diffuser disk. */

int can_read_rs_dd_control(sysInfo *si, uint8_t *control)
{
    // Each rs_ function hands wrapped the kRs descriptor, its own name, and a lambda that receives
    // the operation name and addresses node kRs.id.
    return wrapped(si, kRs, __func__,
                   [&](const char *op) { return read_into(motor1_control(kRs.id), control, op); });
}

int can_write_rs_dd_control(sysInfo *si, int32_t control)
{
    return wrapped(si, kRs, __func__,
                   [&](const char *op) { return byte_write(motor1_control(kRs.id), control, op); });
}

int can_write_rs_dd_mode(sysInfo *si, int32_t mode)
{
    return wrapped(si, kRs, __func__, [&](const char *op) { return mode_write(kRs.id, mode, op); });
}

int can_read_rs_status(sysInfo *si, uint8_t *status)
{
    return wrapped(si, kRs, __func__,
                   [&](const char *op) { return read_into(motor2_status(kRs.id), status, op); });
}

// can_rs_move passes the max current, negated for selector position 1, so the sign sets the
// direction there.
int can_write_rs_current(sysInfo *si, int32_t current)
{
    return wrapped(si, kRs, __func__, [&](const char *op) { return current_write(kRs.id, current, op); });
}

// can_rs_move reads this to get the size of the current it writes.
int can_read_rs_maxCurrent(sysInfo *si, int32_t *current)
{
    return wrapped(si, kRs, __func__, [&](const char *op) { return max_current_read(kRs.id, current, op); });
}

// can_rs_move takes position bytes 1 and 2 as selector positions 0 and 1.
int can_read_rs_position(sysInfo *si, uint8_t *position)
{
    return wrapped(si, kRs, __func__,
                   [&](const char *op) { return read_into(motor2_position(kRs.id), position, op); });
}

int can_read_rs_keypress_mode(sysInfo *si, uint8_t *mode)
{
    return wrapped(si, kRs, __func__,
                   [&](const char *op) { return read_into(keypress_mode(kRs.id), mode, op); });
}

int can_write_rs_keypress_mode(sysInfo *si, int32_t mode)
{
    return wrapped(si, kRs, __func__,
                   [&](const char *op) { return byte_write(keypress_mode(kRs.id), mode, op); });
}

/* Zoom & diffuser disk. */

int can_read_zoom_dd_control(sysInfo *si, uint8_t *control)
{
    return wrapped(si, kZoom, __func__,
                   [&](const char *op) { return read_into(motor1_control(kZoom.id), control, op); });
}

int can_write_zoom_dd_control(sysInfo *si, int32_t control)
{
    return wrapped(si, kZoom, __func__,
                   [&](const char *op) { return byte_write(motor1_control(kZoom.id), control, op); });
}

int can_write_zoom_dd_mode(sysInfo *si, int32_t mode)
{
    return wrapped(si, kZoom, __func__, [&](const char *op) { return mode_write(kZoom.id, mode, op); });
}

int can_write_zoom_dd_targetVel(sysInfo *si, double velocity)
{
    // Only a successful write is cached in zoomDiffuserVelocity, stored as the float that was
    // sent.
    const int rc = wrapped(si, kZoom, __func__,
                           [&](const char *op) { return velocity_write(kZoom.id, velocity, op); });
    if (rc == 0)
        si->can.zoomDiffuserVelocity = static_cast<float>(velocity);
    return rc;
}

int can_read_zoom_keypress_mode(sysInfo *si, uint8_t *mode)
{
    return wrapped(si, kZoom, __func__,
                   [&](const char *op) { return read_into(keypress_mode(kZoom.id), mode, op); });
}

int can_write_zoom_keypress_mode(sysInfo *si, int32_t mode)
{
    return wrapped(si, kZoom, __func__,
                   [&](const char *op) { return byte_write(keypress_mode(kZoom.id), mode, op); });
}

/* Identity. */

int can_read_productID(sysInfo *si, uint8_t node, uint32_t *productId)
{
    if (const int rc = check_board(si))
        return rc;
    if (productId == nullptr)
        return ERR_INVALID_PARAM;
    // Reads the four-byte product ID at subindex 2 of object 0x1018 on any node. It uses the
    // generic ERR_CAN_ERROR because the node is not fixed.
    return read_value({node, 0x1018, 2, 4, ERR_CAN_ERROR}, *productId, __func__);
}

int can_read_version(sysInfo *si, uint8_t node, int32_t *major, int32_t *minor)
{
    if (const int rc = check_board(si))
        return rc;
    if (major == nullptr || minor == nullptr)
        return ERR_INVALID_PARAM;
    std::uint32_t v;
    // Subindex 3 packs the major number in the upper 16 bits and the minor in the lower 16. For
    // example, 0x00020005 gives major 2 and minor 5. On failure the outputs are left untouched.
    const int rc = read_value({node, 0x1018, 3, 4, ERR_CAN_ERROR}, v, __func__);
    if (rc == 0) {
        *major = static_cast<int32_t>(v >> 16);
        *minor = static_cast<int32_t>(v & 0xFFFFu);
    }
    return rc;
}

}  // extern "C"
