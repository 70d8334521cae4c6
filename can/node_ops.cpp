// The shared steps of the node operations: checks, value placement, transfers.
#include "can/node_ops.hpp"

#include <cmath>
#include <limits>

#include "can/can_library.h"
#include "can/can_sdo.h"
#include "core/byte_order.hpp"
#include "core/print_stamped.h"
#include "core/timing.h"
#include "platform/clock.hpp"

namespace vx::can {

int check_board(const sysInfo *si, int wrong_board) noexcept
{
    if (si == nullptr)
        return ERR_SYS_INFO_NOT_AVAIL;
    // Any board type other than INSTR_BD_CAN yields wrong_board, which callers may set to a code
    // of their own; a CAN board yields 0.
    return si->instrBdType == INSTR_BD_CAN ? 0 : wrong_board;
}

int printable_int(double value) noexcept
{
    // The limits are checked before the cast because converting NaN or an out-of-range double to
    // int is undefined. Values in range are truncated toward zero, so 300.7 gives 300 and -1e12
    // gives INT_MIN.
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

bool slot_index(std::int32_t slot, std::uint16_t &index) noexcept
{
    if (slot < 0 || slot > 3)
        return false;
    // Slot 2, for example, gives index 0x2005.
    index = static_cast<std::uint16_t>(0x2003 + slot);
    return true;
}

double trigger_frame(std::int32_t start, float camera_rate, float rate) noexcept
{
    // Worked in double and rounded half up. For example, start 1000, camera_rate 30 and rate 2
    // give 30000 / 2000 = 15, plus 0.5, floored to 15. A rate of 0 gives an infinite or NaN frame,
    // which the caller's within check then rejects.
    return std::floor(static_cast<double>(start) * static_cast<double>(camera_rate) /
                          (static_cast<double>(rate) * 1000.0) +
                      0.5);
}

bool bridge_firmware_above(const sysInfo *si, int major, int minor) noexcept
{
    const BridgeInfo *b = si->can.bridge;
    if (b == nullptr)
        return false;
    // Strictly newer, so a bridge at exactly major.minor returns false, as does an instrument with
    // no bridge record.
    return can_version_compare(b->firmwareMajor, b->firmwareMinor, major, minor) > 0;
}

bool digital_scanner(const sysInfo *si) noexcept
{
    return si->can.scanner.kind == CAN_SCANNER_DIGITAL_DDL ||
           si->can.scanner.kind == CAN_SCANNER_DIGITAL_AMPLITUDE;
}

int write_value(const Object &o, std::uint32_t value, const char *caller, bool signal)
{
    unsigned char bytes[4];
    // All four bytes are filled low byte first, but only o.bytes of them are sent. So 0x1234 in a
    // 2-byte object goes out as 34 12, and any higher bytes are cut off.
    for (unsigned i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    return can_sdo_write2(o.node, o.index, o.sub, bytes, o.bytes, signal, o.code, caller);
}

int read_value(const Object &o, std::uint32_t &value, const char *caller)
{
    unsigned char bytes[4] = {};
    const int rc = can_sdo_read2(o.node, o.index, o.sub, bytes, o.bytes, 1, o.code, caller);
    if (rc != 0)
        return rc;
    std::uint32_t v = 0;
    // Rebuilds the value from the first o.bytes bytes, low byte first. The out value is written
    // only on success, so callers keep their old value when the transfer fails.
    for (unsigned i = 0; i < o.bytes; ++i)
        v |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    value = v;
    return 0;
}

int write_in_range(const Object &o, std::int32_t value, std::int32_t low, std::int32_t high,
                   const char *caller)
{
    if (!within(value, low, high))
        return ERR_PARAM_OUT_OF_RANGE;
    return write_value(o, static_cast<std::uint32_t>(value), caller);
}

int board_write(const sysInfo *si, const Object &o, std::int32_t value, std::int32_t low, std::int32_t high,
                const char *caller)
{
    if (const int rc = check_board(si))
        return rc;
    return write_in_range(o, value, low, high, caller);
}

int write_level(const Object &o, std::int32_t level, int invert, bool signal, const char *caller)
{
    if (!within(level, 0, 0xFFFF))
        return ERR_PARAM_OUT_OF_RANGE;
    const auto v = static_cast<std::uint32_t>(level);
    // XOR with 0xFFFF flips all 16 bits: level 100 goes out as 0xFF9B. read_level applies the same
    // XOR, so the two round-trip.
    return write_value(o, invert ? v ^ 0xFFFFu : v, caller, signal);
}

int read_level(const Object &o, std::int32_t *level, int invert, const char *caller)
{
    if (level == nullptr)
        return ERR_INVALID_PARAM;
    std::uint32_t v = 0;
    const int rc = read_into(o, &v, caller);
    if (rc == 0)
        *level = static_cast<std::int32_t>(invert ? v ^ 0xFFFFu : v);
    return rc;
}

int read_bytes(const Object &o, void *buffer, const char *caller)
{
    return can_sdo_read2(o.node, o.index, o.sub, buffer, o.bytes, 1, o.code, caller);
}

int write_float(const Object &o, float value, const char *caller)
{
    unsigned char bytes[4];
    store_le<float>(bytes, value);
    // Always a four-byte transfer, whatever o.bytes says.
    return can_sdo_write2(o.node, o.index, o.sub, bytes, 4, 1, o.code, caller);
}

int read_float(const Object &o, float &value, const char *caller)
{
    unsigned char bytes[4] = {};
    const int rc = can_sdo_read2(o.node, o.index, o.sub, bytes, 4, 1, o.code, caller);
    if (rc == 0)
        value = load_le<float>(bytes);
    return rc;
}

namespace {

// One total per thread, never reset here. paused_microseconds therefore reports the sum of every
// pause the calling thread has made.
thread_local std::int64_t t_paused_us = 0;

}  // namespace

void pause_ms(std::uint32_t ms) noexcept
{
    const std::int64_t before = u_hires_ticks();
    platform::sleep_ms(ms);
    // Adds the measured elapsed time rather than ms, so oversleeping is counted too.
    t_paused_us += u_hires_diff_us(before, u_hires_ticks());
}

std::int64_t paused_microseconds() noexcept
{
    return t_paused_us;
}

int check_available(std::uint8_t flag, const char *label, const char *operation)
{
    // Only exactly 1 passes; 0 or any other flag value fails with the message.
    if (flag == 1)
        return 0;
    u_print_stamped("%s: CAN %s node is not available\n", operation, label);
    return ERR_CAN_NODE_NOT_AVAIL;
}

}  // namespace vx::can
