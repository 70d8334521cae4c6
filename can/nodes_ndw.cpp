// The focus & ND wheel node (64) and the composite operations that move motors and
// wait for them: ND wheel homing, the ring/spot selector, the auxiliary motor.
#include "can/activity.hpp"
#include "can/can_events.h"
#include "can/driver.hpp"
#include "can/events.hpp"
#include "core/print.h"
#include "platform/events.hpp"

using namespace vx::can;
using namespace vx::can::driver;

namespace {

constexpr std::uint8_t kHomeSearching = 8;
constexpr std::uint8_t kHomeFailed = 0x10;
constexpr std::int32_t kHomeCommand = 3;
constexpr std::uint32_t kHomePollMs = 100;
constexpr std::uint32_t kMotorPollMs = 250;
constexpr int kRsPolls = 500;
constexpr int kAuxPolls = 21;
constexpr std::int32_t kAuxCurrent = 500;
constexpr std::uint8_t kKeypressMoves = 0x02;

// The keypress mode of the focus & ND wheel node reports with its own code.
constexpr Node kFocus{CAN_NODE_ID_FOCUS_NDW, &can_node_flags::focusNdWheel, kNdw.label,
                      ERR_CAN_SDO_FZM_ERROR};

// Waits every 100 ms (plus the idle hook) while busy() holds, refreshing the wheel's
// state from its status or from its PDOs, until timeout_ms has passed.
template <typename Busy>
int wait_wheel(sysInfo *si, bool use_status, int32_t timeout_ms, const char *what, Busy busy)
{
    int32_t elapsed = 0;
    while (busy(ndw_state())) {
        if (elapsed >= timeout_ms) {
            u_print_hook()("%s: timeout waiting for %s, time=%d ms\n", "can_home_ndw", what, elapsed);
            return ERR_CAN_NDW_HOME_ERROR;
        }
        pause_ms(kHomePollMs);
        u_idle();
        elapsed += static_cast<int32_t>(kHomePollMs);
        if (use_status) {
            uint8_t status = 0;
            if (const int rc = can_read_ndw_status(si, &status))
                return rc;
            set_ndw_state(status);
        } else {
            can_event_pump(si);
        }
    }
    return 0;
}

bool moving_bit(std::uint8_t status)
{
    return (status & kMoving) != 0;
}

}  // namespace

extern "C" {

int can_read_ndw_llcLevel(sysInfo *si, int32_t *level, int invert)
{
    return wrapped(si, kNdw, __func__,
                   [&](const char *op) { return level_read(kNdw.id, level, invert, op); });
}

int can_write_ndw_llcLevel(sysInfo *si, int32_t level, int invert)
{
    if (const int rc = guard(si, kNdw, __func__))
        return rc;
    if (!within(level, 0, 0xFFFF))
        return ERR_PARAM_OUT_OF_RANGE;
    // Take in what the wheel reported so far, so that a stop reported for an earlier
    // move cannot be taken for the end of this one.
    can_event_pump(si);
    vx::platform::EventHandle stopped = vx::platform::create_event(true, true, CAN_NDWHEEL_STOPPED_EVENT);
    vx::platform::reset_event(stopped);
    // The automatic gain control's own level changes are not the user's activity.
    const bool signal = !agc_thread_running();
    const int rc = remap(level_write(kNdw.id, level, invert, signal, __func__), driver::kCode, kNdw.code);
    if (rc != 0)
        vx::platform::set_event(stopped);
    vx::platform::close_event(stopped);
    return rc;
}

int can_write_ndw_control(sysInfo *si, int32_t command)
{
    return wrapped(si, kNdw, __func__,
                   [&](const char *op) { return byte_write(motor2_control(kNdw.id), command, op); });
}

int can_read_ndw_status(sysInfo *si, uint8_t *status)
{
    return wrapped(si, kNdw, __func__,
                   [&](const char *op) { return read_into(motor2_status(kNdw.id), status, op); });
}

int can_read_focus_keypress_mode(sysInfo *si, uint8_t *mode)
{
    return wrapped(si, kFocus, __func__,
                   [&](const char *op) { return read_into(keypress_mode(kFocus.id), mode, op); });
}

int can_write_focus_keypress_mode(sysInfo *si, int32_t mode)
{
    return wrapped(si, kFocus, __func__,
                   [&](const char *op) { return byte_write(keypress_mode(kFocus.id), mode, op); });
}

int can_home_ndw(sysInfo *si, int useStatus, int32_t timeoutMs)
{
    if (const int rc = guard(si, kNdw, __func__))
        return rc;
    set_ndw_home_status(kHomeSearching);
    if (const int rc = can_write_ndw_control(si, kHomeCommand))
        return rc;
    if (const int rc = wait_wheel(si, useStatus != 0, timeoutMs, "home search",
                                  [](NdwState s) { return s.home == kHomeSearching; }))
        return rc;
    if (const std::uint8_t home = ndw_state().home; home == kHomeFailed) {
        u_print_hook()("%s: llcHomeStatus=%d\n", "can_home_ndw", home);
        return ERR_CAN_NDW_HOME_ERROR;
    }
    return wait_wheel(si, useStatus != 0, timeoutMs, "move to initial position",
                      [](NdwState s) { return moving_bit(s.move); });
}

int can_rs_move(sysInfo *si, int32_t position, int wait)
{
    if (si == nullptr)
        return ERR_SYS_INFO_NOT_AVAIL;
    if (position != 0 && position != 1)
        return ERR_INVALID_PARAM;
    const int32_t type = si->sysType;
    if (si->can.required.rsDiffuserDisk != 1 || si->can.available.rsDiffuserDisk != 1 ||
        (type != 23 && type != 30 && type != 32))
        return 0;
    uint8_t now = 0;
    if (const int rc = can_read_rs_position(si, &now))
        return rc;
    // Position bytes 1 and 2 are selector positions 0 and 1.
    if ((now == 1 && position == 0) || (now == 2 && position == 1))
        return 0;
    // The keypad must not move the selector while the library does; its setting comes
    // back at the end, whatever happened.
    uint8_t keypress = 0;
    if (const int rc = can_read_rs_keypress_mode(si, &keypress))
        return rc;
    const bool restore = (keypress & kKeypressMoves) != 0;
    if (restore) {
        if (const int rc = can_write_rs_keypress_mode(si, keypress & ~kKeypressMoves))
            return rc;
    }
    int32_t max = 0;
    int rc = can_read_rs_maxCurrent(si, &max);
    if (rc == 0)
        rc = can_write_rs_current(si, position == 1 ? -max : max);
    if (rc == 0 && wait) {
        rc = poll_until(kRsPolls, kMotorPollMs, true, ERR_RS_TIMEOUT, [si](bool &stopped) {
            uint8_t status = 0;
            const int r = can_read_rs_status(si, &status);
            stopped = !moving_bit(status);
            return r;
        });
    }
    if (restore) {
        const int restored = can_write_rs_keypress_mode(si, keypress);
        if (rc == 0)
            rc = restored;
    }
    return rc;
}

int can_aux_motor_move(sysInfo *si, int forward)
{
    if (const int rc = check_board(si))
        return rc;
    if (si->sysType != 26)
        return ERR_WRONG_SYSTEM_TYPE;
    constexpr std::uint8_t node = CAN_NODE_ID_AUX_MOTOR;
    const int rc = current_write(node, forward ? kAuxCurrent : -kAuxCurrent, __func__);
    if (rc != 0)
        return remap(rc, driver::kCode, ERR_CAN_AUX_MOTOR_ERROR);
    return poll_until(kAuxPolls, kMotorPollMs, true, ERR_AV_TIMEOUT, [](bool &stopped) {
        uint8_t status = 0;
        const int r = read_into(motor2_status(node), &status, "can_aux_motor_move");
        stopped = !moving_bit(status);
        return remap(r, driver::kCode, ERR_CAN_SDO_AUX_MOTOR_ERROR);
    });
}

}  // extern "C"
