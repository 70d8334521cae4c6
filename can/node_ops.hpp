// Inside the CAN layer: the steps every node operation shares (can/can_nodes.h).
#ifndef VEXA_CAN_NODE_OPS_HPP
#define VEXA_CAN_NODE_OPS_HPP

#include <cstdint>

#include "can/can_library.h"
#include "can/can_sdo.h"
#include "core/errors.h"
#include "instrument/sysinfo.h"

namespace vx::can {

// One object of one node: where it lives, how wide it is, and the code its node
// group reports when the node refuses a transfer.
struct Object {
    std::uint8_t node;
    std::uint16_t index;
    std::uint8_t sub;
    std::uint8_t bytes;
    int code;
};

// NULL record: ERR_SYS_INFO_NOT_AVAIL; not a CAN instrument: wrong_board.
int check_board(const sysInfo *si, int wrong_board = ERR_WRONG_INSTR_BOARD) noexcept;

// NaN lies outside every range.
constexpr bool within(double value, double low, double high) noexcept
{
    return value >= low && value <= high;
}

// A value for a message: the nearest int (0 for NaN).
int printable_int(double value) noexcept;

// The object index of ramp slot 0-3 (0x2003 + slot); false for any other slot.
bool slot_index(std::int32_t slot, std::uint16_t &index) noexcept;

// Frame number of a ramp trigger: floor(start x cameraRate / (rate x 1000) + 0.5).
double trigger_frame(std::int32_t start, float camera_rate, float rate) noexcept;

// Firmware of the instrument's bridge is newer than major.minor (no bridge record:
// version 0.0).
bool bridge_firmware_above(const sysInfo *si, int major, int minor) noexcept;
bool digital_scanner(const sysInfo *si) noexcept;

// The KR systems of the ramp generator (node 127): their ramps play there and
// they carry a pifoc offset (system types 11, 13, 22, 28, 31, 34).
constexpr bool ramp_generator_family(std::int32_t sys_type) noexcept
{
    return sys_type == 11 || sys_type == 13 || sys_type == 22 || sys_type == 28 || sys_type == 31 ||
           sys_type == 34;
}

// The value in the object's width, little-endian; unsigned values only (callers
// check and convert signed ones first). signal false: not bus activity.
int write_value(const Object &o, std::uint32_t value, const char *caller, bool signal = true);
int read_value(const Object &o, std::uint32_t &value, const char *caller);
int write_float(const Object &o, float value, const char *caller);
// value, which must lie in [low, high] (else ERR_PARAM_OUT_OF_RANGE and nothing is
// sent), in the object's width.
int write_in_range(const Object &o, std::int32_t value, std::int32_t low, std::int32_t high,
                   const char *caller);
// The object's value into *out (NULL: ERR_INVALID_PARAM), stored only on success.
template <typename T>
int read_into(const Object &o, T *out, const char *caller)
{
    if (out == nullptr)
        return ERR_INVALID_PARAM;
    std::uint32_t v;
    const int rc = read_value(o, v, caller);
    if (rc == 0)
        *out = static_cast<T>(v);
    return rc;
}
// The object's bytes as they come (o.bytes of them).
int read_bytes(const Object &o, void *buffer, const char *caller);
int read_float(const Object &o, float &value, const char *caller);

// check_board, then write_in_range / read_into.
int board_write(const sysInfo *si, const Object &o, std::int32_t value, std::int32_t low, std::int32_t high,
                const char *caller);
template <typename T>
int board_read(const sysInfo *si, const Object &o, T *out, const char *caller)
{
    if (const int rc = check_board(si))
        return rc;
    return read_into(o, out, caller);
}

// A 16-bit light level, 0 to 65535, bit-inverted on the wire when invert is set.
int write_level(const Object &o, std::int32_t level, int invert, bool signal, const char *caller);
int read_level(const Object &o, std::int32_t *level, int invert, const char *caller);

// from becomes to, any other result stands.
constexpr int remap(int rc, int from, int to) noexcept
{
    return rc == from ? to : rc;
}

// The node-availability guard: ERR_CAN_NODE_NOT_AVAIL with a time-stamped
// "<operation>: CAN <label> node is not available" unless flag is 1.
int check_available(std::uint8_t flag, const char *label, const char *operation);

// The layer's pauses: sleeps ms on the time scale and adds the time it took to
// the calling thread's pause total, which power-on reports as the part of its
// time that its own pauses took.
void pause_ms(std::uint32_t ms) noexcept;
std::int64_t paused_microseconds() noexcept;

// Asks done(finished) at most polls times, period_ms apart (on the time scale, the
// idle hook after every wait). wait_first: the first poll also comes after a wait,
// for a motor that was just told to move. Returns 0 once finished, done's own error
// when it fails, or timeout_code.
template <typename Done>
int poll_until(int polls, std::uint32_t period_ms, bool wait_first, int timeout_code, Done done);

}  // namespace vx::can

#include "core/hooks.h"
template <typename Done>
int vx::can::poll_until(int polls, std::uint32_t period_ms, bool wait_first, int timeout_code, Done done)
{
    for (int i = 0; i < polls; ++i) {
        if (wait_first || i > 0) {
            pause_ms(period_ms);
            u_idle();
        }
        bool finished = false;
        if (const int rc = done(finished); rc != 0)
            return rc;
        if (finished)
            return 0;
    }
    return timeout_code;
}

#endif
