// The PMAC controller family: opening and closing a board, and the operations
// of the back-end table over the board's variables.
//
// Decisions worth knowing:
// - The board number comes from the device specification; anything that is not
//   a number after the prefix is refused (ERR_INVALID_PARAM) rather than read
//   as board 0.
// - The cached position of an axis becomes unknown after a stop, a homing, or a
//   failed move, and whenever its joystick is switched on.
// - Joystick switches are checked on the motors' status (6 while the joystick
//   drives the motor), as the wrapper family checks them on the library's
//   answer.
// - The priority class of the process is left alone around the interrupt
//   registration: the platform layer does not change it, so there is nothing to
//   restore.
#include "motion/backend_pmac.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/errors.h"
#include "core/hooks.h"
#include "core/print.h"
#include "motion/axis_model.hpp"
#include "motion/backend.hpp"
#include "motion/backend_stubs.hpp"
#include "motion/move_target.hpp"
#include "motion/pmac_backend.hpp"
#include "motion/pmac_library.hpp"
#include "platform/clock.hpp"
#include "platform/events.hpp"

namespace {

namespace pmac = vx::motion::pmac;
using vx::motion::check_state;
using vx::motion::forget_positions;
using vx::motion::now_seconds;

// The timeout passed to mc_pmac_run_action for both actions that mc_stop_pmac may run after a
// stop.
constexpr int kActionTimeoutMs = 5000;
// The value of action variable 0 after a stop that makes mc_stop_pmac clear the limit latches of
// the affected motors before it runs the stop-done action.
constexpr int kStopReasonLimit = 11;
// Cleared from a motor's flags (kMotorFlags) for each axis that has a limit switch and whose motor
// bit is set in the limit mask.
constexpr std::int32_t kLimitLatch = 0x20000;
// Cleared from action variable 1 once the stopped mask equals the limit mask, just before the
// clear-limits action runs.
constexpr std::int32_t kBusyLimitLatch = 0x800;
// The bit of a motor's flags that mc_home_state_pmac reads as homed.
constexpr std::int32_t kHomedBit = 0x400;
// A position value that is treated as no position; it equals the lowest int32, which the range
// test beside each use also rejects, so those casts to int32 stay defined.
constexpr double kNoPosition = -2147483648.0;
// Position-report events that arrive within this many seconds of mc_enable_pos_report_pmac
// recording pos_report_start are dropped without reading positions.
constexpr double kReportQuietSeconds = 3.0;
// Homing poll limit. With kHomePollMs = 500, the loop stops the axes on round 99 after 99 sleeps,
// so homing gets about 50 s, plus the status reads.
constexpr int kHomeRounds = 100;
// Used when the homed list includes z_axis, which gives about 120 s of polling before the axes are
// stopped with ERR_MC_CANT_FIND_HOME.
constexpr int kHomeRoundsWithZ = 240;
constexpr std::uint32_t kHomePollMs = 500;
// The pause after mc_stop_pmac when homing is aborted or runs out of rounds, before the error is
// returned.
constexpr std::uint32_t kSettleMs = 250;
// The pause after a successful release of the hold (mc_delay_motion_pmac with 0). Setting the hold
// does not wait.
constexpr std::uint32_t kReleaseMs = 100;

// General ids of the board programs' switches.
constexpr int kControllerStatus = 1;
// Set to 0 when a board is opened and back to 1 when it is closed.
constexpr int kStandAlone = 2;
// The bit mask of motors that mc_stop_pmac reads after a limit stop. Bits follow motor_bit, so
// motor n is bit n-1.
constexpr int kLimitMask = 19;
// Accumulates the motors stopped since the limit stop. Limits are cleared only when it equals
// kLimitMask.
constexpr int kStoppedMask = 20;
// Written with the motor bits of the axes being homed, before each axis gets its kHomeRequest.
constexpr int kHomeMask = 21;
constexpr int kHold = 25;
// The switch for all position reports. Which motors report is set separately in kReportAxes as a
// motor-bit mask.
constexpr int kReports = 31;
constexpr int kReportAxes = 32;
// Read live by mc_get_revision_pmac, and once at open into fw_major and fw_minor.
constexpr int kFirmwareMajor = 33;
constexpr int kFirmwareMinor = 34;
constexpr int kFunctionKeys = 35;
constexpr int kVectorMotion = 36;
constexpr int kClamp = 37;
constexpr int kAutoClamp = 39;
constexpr int kAutoFocus = 40;
constexpr int kFocusZero = 41;

// Motor ids.
constexpr int kMotorFlags = 25;
// A move writes the target counts here first and then sets kGo to 1. mc_cancel_delayed_motion_pmac
// writes kGo 0 on every motor.
constexpr int kTarget = 50;
constexpr int kVelocity = 51;
constexpr int kAcceleration = 52;
constexpr int kMoveMode = 53;
constexpr int kMotorError = 58;
// Read by get_status and by the joystick checks, and polled during homing until no listed motor
// reads MC_STATUS_MOVING.
constexpr int kMotorStatus = 59;
// The coordinate system a single-axis stop reads. A nonzero value stops only that system, while 0
// or a failed read stops everything.
constexpr int kCoordinateSystem = 62;
constexpr int kGo = 63;
// Set to 1 per axis after kHomeMask is written. The board programs take over from there and the
// loop polls kMotorStatus.
constexpr int kHomeRequest = 64;
constexpr int kPosition = 67;

// Actions of the board programs.
constexpr int kActionClearLimits = 5;
// Always the last step of a successful mc_stop_pmac, after any limit clearing.
constexpr int kActionStopDone = 6;

// The single link record that pmac::link() hands out. open_board copies the record's comm and
// interrupt event into it, and mc_close_comm_pmac clears them again. comm -1 means no board is
// open.
dev_mc_link g_link = {2, 0, nullptr, -1, nullptr};

// The node id of an axis is its board motor number. Out-of-range axes, kNoAxis included, give 0,
// which has_motor reads as no motor.
int motor(const mc_info *mc, std::uint16_t axis)
{
    return axis < MC_MAX_AXES ? mc->axis[axis].node_id : 0;
}

bool has_motor(const mc_info *mc, std::uint16_t axis)
{
    return motor(mc, axis) > 0;
}

// Motor m maps to bit m-1, so motor 3 gives 0x4. Motors outside 1..32 give 0 and so never appear
// in any mask this file builds.
std::uint32_t motor_bit(const mc_info *mc, std::uint16_t axis)
{
    const int m = motor(mc, axis);
    return m >= 1 && m <= 32 ? 1u << (m - 1) : 0u;
}

// The failure prefix is printed only for a nonzero code, and the code is passed through.
int say(const char *message, int rc)
{
    return vx::motion::report(message, rc);
}

// MC_ALL_AXES selects every axis. Any other value matches only itself, so an invalid axis matches
// none.
bool concerned(std::uint16_t axis, std::uint16_t a)
{
    return axis == MC_ALL_AXES || axis == a;
}

// A motor variable read twice when the first read gives 0 (the board programs
// may be between two updates).
int motor_value(mc_info *mc, std::uint16_t axis, int id, std::uint16_t &out)
{
    // A read of 0 is taken again once, and the second read is final even if it is also 0. The
    // value is cut to 16 bits for the caller's status word.
    std::int32_t v = 0;
    int rc = pmac::motor_long(mc, axis, id, v);
    if (rc == 0 && v == 0)
        rc = pmac::motor_long(mc, axis, id, v);
    out = static_cast<std::uint16_t>(v);
    return rc;
}

// get_status and get_error.
int axis_query(mc_info *mc, std::uint16_t axis, std::uint16_t *out, bool status)
{
    // Slots that have no motor, or whose axis is inactive during an all-axes query, keep this
    // value. Status and error use different placeholders.
    const std::uint16_t none = status ? MC_STATUS_UNAVAILABLE : MC_STATUS_UNKNOWN;
    const int id = status ? kMotorStatus : kMotorError;
    int rc = check_state(mc);
    // Valid axes run up to MC_CONTROLLER, so a single axis, MC_ALL_AXES (out[0..7]) and the
    // controller (out[0]) all pass.
    if (rc == 0 && axis > MC_CONTROLLER)
        rc = ERR_MC_INVALID_AXIS;
    if (rc == 0 && out == nullptr)
        rc = ERR_INVALID_PARAM;
    if (rc != 0)
        return rc;
    // The controller status is a general variable, not a motor variable, and it fills only out[0].
    if (axis == MC_CONTROLLER) {
        std::int32_t v = 0;
        rc = pmac::general(mc, kControllerStatus, v);
        out[0] = static_cast<std::uint16_t>(v);
        return rc;
    }
    // A single inactive axis answers MC_STATUS_INACTIVE with success, even for the error query,
    // and the board is not read.
    if (axis < MC_MAX_AXES && mc->axis[axis].active == 0) {
        out[0] = MC_STATUS_INACTIVE;
        return 0;
    }
    // The loop stops at the first failed read. Slots after that point are left as the caller
    // passed them.
    for (std::uint16_t a = 0; a < MC_MAX_AXES && rc == 0; ++a) {
        if (!concerned(axis, a))
            continue;
        std::uint16_t &slot = axis == MC_ALL_AXES ? out[a] : out[0];
        slot = none;
        if (mc->axis[a].active != 0 && has_motor(mc, a))
            rc = motor_value(mc, a, id, slot);
    }
    return rc;
}

// Joystick control is one motor-bit mask that is written whole, so the new mask is rebuilt from
// the cached joy_on flags plus or minus the requested axes. For example, motors 1 and 2 already on
// give 0x3, and switching on an axis with motor 5 writes 0x13. Each affected motor's status is
// then checked, and the cached flags change only when every check passes.
int switch_joystick(mc_info *mc, std::uint16_t axis, bool on)
{
    const char *fail = on ? "mc_enable_joy() failed - " : "mc_disable_joy() failed - ";
    int rc = check_state(mc);
    // An invalid axis still runs the mask loops, where it matches nothing. The error only stops
    // the board write below.
    if (rc == 0 && axis >= MC_MAX_AXES && axis != MC_ALL_AXES)
        rc = ERR_MC_INVALID_AXIS;
    std::uint32_t mask = 0;
    for (std::uint16_t a = 0; a < MC_MAX_AXES; ++a) {
        if (concerned(axis, a) && mc->axis[a].active != 0)
            mask |= motor_bit(mc, a);
    }
    std::uint32_t now = 0;
    for (std::uint16_t a = 0; a < MC_MAX_AXES; ++a) {
        if (mc->axis[a].joy_on != 0 && mc->axis[a].active != 0)
            now |= motor_bit(mc, a);
    }
    // Turning the joystick off clears only the requested bits. Motors of other axes keep their
    // current state on the board.
    now = on ? (now | mask) : (now & ~mask);
    if (rc == 0)
        rc = mc_pmac_put_joy_var_long(mc, 0, static_cast<std::int32_t>(now));
    if (rc != 0)
        return say(fail, rc);
    // The board mask has already been written here. A failed check returns the error but leaves
    // joy_on and joystick_state as they were.
    for (std::uint16_t a = 0; a < MC_MAX_AXES; ++a) {
        if (!concerned(axis, a) || mc->axis[a].active == 0 || !has_motor(mc, a))
            continue;
        std::int32_t status = 0;
        const int query = pmac::motor_long(mc, a, kMotorStatus, status);
        if (query != 0) {
            say(fail, query);
            rc = rc != 0 ? rc : query;
        } else if ((status == MC_STATUS_JOYSTICK) != on) {
            u_print_hook()(on ? "Axis %c failed to enable joystick\n" : "Axis %c failed to disable joystick\n",
                           mc->axis[a].label);
            rc = rc != 0 ? rc : ERR_MC_JOYSTICK_ENABLE;
        }
    }
    if (rc != 0)
        return rc;
    for (std::uint16_t a = 0; a < MC_MAX_AXES; ++a) {
        if (!concerned(axis, a) || mc->axis[a].active == 0)
            continue;
        // The position is unknown once the joystick can move the axis. Switching off leaves pos as
        // it is.
        mc->axis[a].joy_on = on ? 1 : 0;
        if (on)
            mc->axis[a].pos = MC_POS_UNKNOWN;
    }
    // joystick_state keeps one bit per axis. All-axes sets MC_JOYSTICK_ALL or 0, and a single axis
    // toggles 1 << axis, which fits the byte for axes 0..7.
    if (axis == MC_ALL_AXES)
        mc->joystick_state = on ? MC_JOYSTICK_ALL : 0;
    else if (on)
        mc->joystick_state = static_cast<std::uint8_t>(mc->joystick_state | (1u << axis));
    else
        mc->joystick_state = static_cast<std::uint8_t>(mc->joystick_state & ~(1u << axis));
    return 0;
}

// The all-axes or single-axis setting of a motor variable from a controller
// value (acceleration, velocity, move mode).
template <typename Set>
int each_axis(mc_info *mc, std::uint16_t axis, Set set)
{
    // A single inactive axis is refused, while all-axes skips inactive ones. The set callback runs
    // per active axis and stops at the first nonzero code.
    int rc = check_state(mc);
    if (rc == 0 && axis >= MC_MAX_AXES && axis != MC_ALL_AXES)
        rc = ERR_MC_INVALID_AXIS;
    if (rc == 0 && axis != MC_ALL_AXES && mc->axis[axis].active == 0)
        rc = ERR_MC_AXIS_INACTIVE;
    for (std::uint16_t a = 0; a < MC_MAX_AXES && rc == 0; ++a) {
        if (concerned(axis, a) && mc->axis[a].active != 0)
            rc = set(mc->axis[a], a);
    }
    return rc;
}

int flag_general(mc_info *mc, int id, int on, const char *format)
{
    int rc = check_state(mc);
    // Any nonzero on is written as 1. The format is only the failure prefix for report.
    if (rc == 0)
        rc = pmac::set_general(mc, id, on != 0 ? 1 : 0);
    return say(format, rc);
}

int read_general_flag(mc_info *mc, int id, int *on, const char *format)
{
    // *on is zeroed first, so any failure leaves 0. On success it gets the raw general value, not
    // 0 or 1.
    if (on != nullptr)
        *on = 0;
    int rc = check_state(mc);
    if (rc == 0 && on == nullptr)
        rc = ERR_INVALID_PARAM;
    std::int32_t v = 0;
    if (rc == 0)
        rc = pmac::general(mc, id, v);
    if (rc == 0)
        *on = v;
    return say(format, rc);
}

// The board number of a device specification: the number after a leading
// "pmac" (any case; none: 0), or the whole specification as a number.
bool board_number(const char *device, std::int32_t &board)
{
    // The prefix test lower-cases the first four characters and compares them with "pmac".
    // Examples: "PMAC2" gives 2, "pmac" gives 0, "3" gives 3. "pmacX", "pmac-1" and "2 " are
    // refused because the whole remainder must parse as a non-negative number.
    std::string text(device);
    if (text.size() >= 4 && std::equal(text.begin(), text.begin() + 4, "pmac", [](char a, char b) {
            return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
        }))
        text.erase(0, 4);
    board = 0;
    if (text.empty())
        return true;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), board);
    return ec == std::errc() && end == text.data() + text.size() && board >= 0;
}

// The order matters. The record must already be typed PMAC (select_backend), a board still open on
// it is closed first, and only then is the new board opened and the firmware versions read.
// Stand-alone mode is cleared, interrupt variables 8 and 9 are set, an interrupt event is
// registered, and the link is filled last.
int open_board(sysInfo *, mc_info *mc, const char *device)
{
    if (mc->mc_type != MC_TYPE_PMAC)
        return ERR_MC_WRONG_MC;
    // A reopen on an open record closes the previous board first, so its interrupt registration
    // and event are released before the new board is opened.
    if (mc->comm != -1)
        mc_close_comm_pmac(nullptr, mc);
    std::int32_t board = 0;
    if (!board_number(device, board))
        return ERR_INVALID_PARAM;
    if (const int rc = pmac::open_board(board)) {
        u_print_hook()("mc_open_comm_pmac() error opening %s err=%d\n", device, rc);
        // A missing library is said as such: no board was ever reached.
        return rc == ERR_PMAC_NO_DLL || rc == ERR_PMAC_FUNCTION_MAP ? rc : ERR_MC_COMM;
    }
    // comm holds the board combined by XOR with MC_PMAC_COMM_KEY. The rest of this file only tests
    // it against -1 and leaves decoding to pmac::board_of.
    mc->comm = board ^ MC_PMAC_COMM_KEY;
    std::int32_t v = 0;
    if (const int rc = pmac::general(mc, kFirmwareMajor, v)) {
        u_print_hook()("mc_open_comm_pmac() error getting major version number for PMAC board %s err=%d\n", device,
                       rc);
        return ERR_MC_COMM;
    }
    mc->fw_major = static_cast<std::uint16_t>(v);
    if (const int rc = pmac::general(mc, kFirmwareMinor, v)) {
        u_print_hook()("mc_open_comm_pmac() error getting minor version number for PMAC board %s err=%d\n", device,
                       rc);
        return ERR_MC_COMM;
    }
    mc->fw_minor = static_cast<std::uint16_t>(v);
    if (const int rc = pmac::set_general(mc, kStandAlone, 0)) {
        u_print_hook()("mc_open_comm_pmac() error setting stand alone mode for PMAC board %s err=%d\n", device, rc);
        return ERR_MC_COMM;
    }
    // A board that answers ERR_MC_WRONG_VERSION still opens. Any other failure ends the open with
    // that code.
    for (const auto &[id, value] : {std::pair{8, 0}, std::pair{9, 1}}) {
        const int rc = pmac::set_interrupt(mc, id, value);
        if (rc != 0 && rc != ERR_MC_WRONG_VERSION)
            return rc;
    }
    // The event is created outside the lock. Under the library lock, any earlier interrupt
    // registration of this board is ended, then the event is registered. A nonzero answer keeps
    // the event on the record, and otherwise the event is closed and the open still succeeds.
    vx::platform::EventHandle event = vx::platform::create_event(true, false, nullptr);
    if (event != nullptr) {
        std::lock_guard<std::recursive_mutex> guard(pmac::lock());
        const pmac::Entries &lib = pmac::library();
        lib.intr_terminate(static_cast<std::uint32_t>(board));
        if (lib.intr_event(static_cast<std::uint32_t>(board), event, MC_PMAC_INTERRUPT_MASK) != 0) {
            mc->interrupt_event = event;
        } else {
            vx::platform::close_event(event);
        }
    }
    g_link.dataReadyEvent = mc->interrupt_event;
    g_link.comm = mc->comm;
    return 0;
}

// The table starts from the closed stubs, so the slot it never assigns (unused13) keeps the closed
// behaviour. Every other slot gets a PMAC operation or a stub from stubs::set.
vx::motion::Backend make_pmac()
{
    namespace stubs = vx::motion::stubs;
    vx::motion::Backend b = vx::motion::closed_backend();
    b.get_axis_config = &mc_get_axis_config_pmac;
    b.set_accel = &mc_set_accel_pmac;
    b.set_velocity = &mc_set_velocity_pmac;
    stubs::set(b.set_ss_vel, stubs::Nothing{});
    b.set_mode = &mc_set_mode_pmac;
    b.enable_fkey = &mc_enable_fkey_pmac;
    b.disable_fkey = &mc_disable_fkey_pmac;
    b.enable_joy = &mc_enable_joystick_pmac;
    b.disable_joy = &mc_disable_joystick_pmac;
    b.enable_pos_report = &mc_enable_pos_report_pmac;
    b.disable_pos_report = &mc_disable_pos_report_pmac;
    b.move = &mc_move_pmac;
    b.stop = &mc_stop_pmac;
    b.get_status = &mc_get_status_pmac;
    b.get_error = &mc_get_error_pmac;
    b.get_ipos = &mc_get_ipos_pmac;
    b.get_revision = &mc_get_revision_pmac;
    b.fkey_label = &mc_fkey_label_pmac;
    b.z_home = &mc_z_home_pmac;
    b.find_home = &mc_find_home_pmac;
    b.get_event = &mc_get_event_pmac;
    // Reads and acknowledges at most one pending interrupt per call and discards the kind and the
    // value. The state changes that mc_get_event_pmac makes still happen.
    b.process_events = [](mc_info *mc) noexcept {
        std::int32_t kind = 0;
        std::int32_t value = 0;
        mc_get_event_pmac(mc, &kind, &value);
    };
    b.get_config = &mc_get_config_pmac;
    b.home_state = &mc_home_state_pmac;
    b.axis_pos_report = &mc_axis_pos_report_pmac;
    b.get_type = [](mc_info *) noexcept { return int{MC_TYPE_PMAC}; };
    b.vect_motion = &mc_vect_motion_pmac;
    b.get_vect_motion = &mc_get_vect_motion_pmac;
    b.queue_joystick = &mc_queue_joystick;
    b.delay_motion = &mc_delay_motion_pmac;
    b.get_delay_motion = &mc_get_delay_motion_pmac;
    b.home_multiple_axes = &mc_home_multiple_axes_pmac;
    b.cancel_delayed_motion = &mc_cancel_delayed_motion_pmac;
    b.clamp_stage = [](mc_info *mc) noexcept { return mc_clamp_stage(mc, 1); };
    b.unclamp_stage = [](mc_info *mc) noexcept { return mc_clamp_stage(mc, 0); };
    b.enable_auto_clamp = &mc_enable_auto_clamp;
    b.disable_auto_clamp = &mc_disable_auto_clamp;
    b.enable_auto_focus = &mc_enable_auto_focus;
    b.disable_auto_focus = &mc_disable_auto_focus;
    b.auto_focus_zero_set = &mc_auto_focus_zero_set_pmac;
    b.auto_focus_zero_clear = &mc_auto_focus_zero_clear_pmac;
    b.is_auto_focus_enabled = &mc_is_auto_focus_enabled_pmac;
    b.is_auto_focus_zero_set = &mc_is_auto_focus_zero_set_pmac;
    b.is_stage_clamped = &mc_is_stage_clamped_pmac;
    // Every axis slot can be put under the joystick on this family.
    b.get_joystick_axes = [](mc_info *) noexcept { return int{MC_MAX_AXES}; };
    b.get_supports_external_closed_loop = &mc_get_supports_external_closed_loop_pmac;
    b.get_external_closed_loop_enabled = &mc_get_external_closed_loop_enabled_pmac;
    b.set_external_closed_loop_enabled = &mc_set_external_closed_loop_enabled_pmac;
    b.get_external_closed_loop_amp_fault = &mc_get_external_closed_loop_amp_fault_pmac;
    stubs::set(b.set_align_view_indicator, stubs::Nothing{});
    b.close_comm = &mc_close_comm_pmac;
    b.open_comm = &mc_open_comm_pmac;
    b.flush = &mc_flush_pmac;
    return b;
}

}  // namespace

namespace vx::motion {

const Backend &pmac_backend() noexcept
{
    // Built on the first call. The function-local static makes that initialisation happen once,
    // even with concurrent first callers.
    static const Backend table = make_pmac();
    return table;
}

const dev_mc_link &pmac::link() noexcept
{
    return g_link;
}

}  // namespace vx::motion

extern "C" {

// The C entry points below pass straight through to the pmac library layer, with no record
// involved.
int mc_bind_pmac(void)
{
    return pmac::bind();
}

int mc_pmac_open_board(int32_t board)
{
    return pmac::open_board(board);
}

int mc_pmac_close_board(int32_t board)
{
    return pmac::close_board(board);
}

int mc_pmac_open_boards(void)
{
    return pmac::open_boards();
}

// The two trailing flags are ignored. A null record or device is refused before open_board, which
// does the work.
int mc_open_comm_pmac(sysInfo *si, mc_info *mc, const char *device, int, int)
{
    if (mc == nullptr)
        return ERR_MC_NOT_AVAIL;
    if (device == nullptr)
        return ERR_INVALID_PARAM;
    return open_board(si, mc, device);
}

// Closing undoes open_board in reverse order: interrupt variable 9 off, stand-alone mode back on,
// the interrupt registration ended while the library is bound, the event closed, and finally the
// board closed. Only the first failure is reported here. The results of stand-alone mode and the
// terminate call are not checked.
int mc_close_comm_pmac(sysInfo *, mc_info *mc)
{
    if (mc == nullptr)
        return ERR_MC_NOT_AVAIL;
    if (mc->mc_type != MC_TYPE_PMAC)
        return ERR_MC_WRONG_MC;
    if (mc->comm == -1)
        return 0;
    const std::int32_t board = pmac::board_of(mc);
    const int off = pmac::set_interrupt(mc, 9, 0);
    if (off != 0 && off != ERR_MC_WRONG_VERSION)
        vx::motion::report("mc_close_comm_pmac() failed - ", off);
    pmac::set_general(mc, kStandAlone, 1);
    {
        std::lock_guard<std::recursive_mutex> guard(pmac::lock());
        if (pmac::bound())
            pmac::library().intr_terminate(static_cast<std::uint32_t>(board));
    }
    if (mc->interrupt_event != nullptr) {
        g_link.dataReadyEvent = nullptr;
        vx::platform::close_event(static_cast<vx::platform::EventHandle>(mc->interrupt_event));
        mc->interrupt_event = nullptr;
    }
    // comm goes back to -1 only when the board closes, so after a failed close the record still
    // counts as open and the close can be retried.
    const int rc = pmac::close_board(board);
    if (rc == 0) {
        mc->comm = -1;
        g_link.comm = -1;
    }
    return vx::motion::report("mc_close_comm_pmac() failed - ", rc);
}

int mc_get_axis_config_pmac(mc_info *mc, uint16_t axis, int32_t *config)
{
    int rc = check_state(mc);
    // A null config is reported as ERR_MC_INVALID_AXIS, not ERR_INVALID_PARAM. The answer comes
    // from the record's home_type, and the board is not read.
    if (rc == 0 && (axis >= MC_MAX_AXES || config == nullptr))
        rc = ERR_MC_INVALID_AXIS;
    if (rc == 0)
        *config = mc->axis[axis].home_type;
    return rc;
}

int mc_set_accel_pmac(mc_info *mc, uint16_t axis, uint16_t value)
{
    // 0 and any value with the top bit set are refused, so the value fits the signed 16-bit accel
    // field. The conversion to counts per second squared uses the axis's rate_mult.
    if (value == 0 || (value & 0x8000u) != 0)
        return vx::motion::report("mc_set_accel_pmac() failed - ", ERR_PARAM_OUT_OF_RANGE);
    return vx::motion::report("mc_set_accel_pmac() failed - ", each_axis(mc, axis, [&](mc_axis &x, std::uint16_t a) {
                   int rc = 0;
                   // An active axis without a motor still gets the cached accel, with no board
                   // write.
                   if (has_motor(mc, a))
                       rc = pmac::set_motor(mc, a, kAcceleration,
                                            vx::motion::counts_per_second2(value, x.rate_mult), true);
                   if (rc == 0)
                       x.accel = static_cast<std::int16_t>(value);
                   return rc;
               }));
}

int mc_set_velocity_pmac(mc_info *mc, uint16_t axis, uint16_t value)
{
    // The accepted range is 1 to 0x3FFF (16383). As with acceleration, motorless axes only update
    // the cached rate.
    if (value == 0 || value > 0x3FFF)
        return vx::motion::report("mc_set_velocity_pmac() failed - ", ERR_PARAM_OUT_OF_RANGE);
    return vx::motion::report("mc_set_velocity_pmac() failed - ", each_axis(mc, axis, [&](mc_axis &x, std::uint16_t a) {
                   int rc = 0;
                   if (has_motor(mc, a))
                       rc = pmac::set_motor(mc, a, kVelocity, vx::motion::counts_per_second(value, x.rate_mult),
                                            true);
                   if (rc == 0)
                       x.rate = value;
                   return rc;
               }));
}

int mc_set_mode_pmac(mc_info *mc, uint16_t axis, uint16_t mode)
{
    if (mode > MC_MODE_ABSOLUTE)
        return vx::motion::report("mc_set_mode_pmac() failed - ", ERR_PARAM_OUT_OF_RANGE);
    return vx::motion::report("mc_set_mode_pmac() failed - ", each_axis(mc, axis, [&](mc_axis &x, std::uint16_t a) {
                   // A single axis already in the mode skips the board write. All-axes always
                   // writes every active motor.
                   if (x.mode == mode && axis != MC_ALL_AXES)
                       return 0;
                   const int rc = has_motor(mc, a) ? pmac::set_motor(mc, a, kMoveMode, mode, false) : 0;
                   if (rc == 0)
                       x.mode = mode;
                   return rc;
               }));
}

int mc_enable_fkey_pmac(mc_info *mc)
{
    return flag_general(mc, kFunctionKeys, 1, "mc_enable_fkey_pmac() failed - ");
}

int mc_disable_fkey_pmac(mc_info *mc)
{
    return flag_general(mc, kFunctionKeys, 0, "mc_disable_fkey_pmac() failed - ");
}

int mc_enable_joystick_pmac(mc_info *mc, uint16_t axis)
{
    return switch_joystick(mc, axis, true);
}

int mc_disable_joystick_pmac(mc_info *mc, uint16_t axis)
{
    return switch_joystick(mc, axis, false);
}

// Only actions 0 and 1 reach the board, and they switch the joystick at once. Actions 2 and 3 have
// no queue to act on and only run the state check. MC_ALL_AXES is refused because it is not below
// MC_MAX_AXES.
int mc_queue_joystick(mc_info *mc, uint16_t axis, int action)
{
    if (axis >= MC_MAX_AXES)
        return ERR_MC_INVALID_AXIS;
    if (action == 0)
        return mc_enable_joystick_pmac(mc, axis);
    if (action == 1)
        return mc_disable_joystick_pmac(mc, axis);
    return check_state(mc);
}

int mc_enable_pos_report_pmac(mc_info *mc)
{
    int rc = check_state(mc);
    // While reports are already on nothing is written and pos_report_start is kept, so a repeat
    // enable does not restart the quiet window.
    if (rc == 0 && mc->pos_report_state != 1) {
        rc = pmac::set_general(mc, kReports, 1);
        if (rc == 0) {
            mc->pos_report_start = now_seconds();
            mc->pos_report_state = 1;
        }
    }
    return vx::motion::report("mc_enable_pos_report_pmac() failed - ", rc);
}

int mc_disable_pos_report_pmac(mc_info *mc)
{
    int rc = check_state(mc);
    // The board is written even when the record already shows reports off.
    if (rc == 0)
        rc = pmac::set_general(mc, kReports, 0);
    if (rc == 0)
        mc->pos_report_state = 0;
    return vx::motion::report("mc_disable_pos_report_pmac() failed - ", rc);
}

int mc_axis_pos_report_pmac(mc_info *mc, uint16_t axis, int on)
{
    int rc = check_state(mc);
    if (rc == 0 && axis >= MC_MAX_AXES && axis != MC_ALL_AXES)
        rc = ERR_MC_INVALID_AXIS;
    // Read-modify-write of the report-axes mask, which keeps the bits of motors outside the
    // request. An axis without a motor is always recorded as off, even when on is requested.
    std::int32_t mask = 0;
    if (rc == 0)
        rc = pmac::general(mc, kReportAxes, mask);
    if (rc == 0) {
        auto bits = static_cast<std::uint32_t>(mask);
        for (std::uint16_t a = 0; a < MC_MAX_AXES; ++a) {
            if (!concerned(axis, a))
                continue;
            const bool set = on != 0 && has_motor(mc, a);
            bits = set ? (bits | motor_bit(mc, a)) : (bits & ~motor_bit(mc, a));
            mc->axis[a].pos_report_on = set ? 1 : 0;
        }
        rc = pmac::set_general(mc, kReportAxes, static_cast<std::int32_t>(bits));
    }
    return vx::motion::report("mc_axis_pos_report_pmac() failed - ", rc);
}

// A move needs a valid, active axis without the joystick. The value is turned into target counts
// by move_counts, the target is written and then kGo is set. note_move records the outcome on the
// axis, whether it succeeded or failed.
int mc_move_pmac(mc_info *mc, uint16_t axis, float value)
{
    int rc = check_state(mc);
    if (rc == 0 && axis >= MC_MAX_AXES)
        rc = ERR_MC_INVALID_AXIS;
    if (rc == 0 && mc->axis[axis].active == 0)
        rc = ERR_MC_AXIS_INACTIVE;
    if (rc == 0 && mc->axis[axis].joy_on != 0) {
        u_print_hook()("mc_move_pmac failed: joy_on\n");
        // This refusal prints its own message and returns without the report prefix.
        return ERR_MC_MISC;
    }
    std::int32_t counts = 0;
    if (rc == 0)
        rc = vx::motion::move_counts(mc, axis, value, counts);
    if (rc == 0)
        rc = pmac::set_motor(mc, axis, kTarget, counts, true);
    if (rc == 0)
        rc = pmac::set_motor(mc, axis, kGo, 1, false);
    // The guard keeps note_move away from an invalid axis, for which no axis record exists.
    if (axis < MC_MAX_AXES)
        vx::motion::note_move(mc->axis[axis], rc, counts);
    return vx::motion::report("mc_move_pmac() failed - ", rc);
}

int mc_stop_pmac(mc_info *mc, uint16_t axis)
{
    int rc = check_state(mc);
    if (rc == 0 && axis >= MC_MAX_AXES && axis != MC_ALL_AXES)
        rc = ERR_MC_INVALID_AXIS;
    if (rc != 0)
        return vx::motion::report("mc_stop_pmac() failed - ", rc);
    // A single axis is stopped through its coordinate system. If that cannot be read, the stop
    // widens to all axes rather than failing.
    std::uint16_t target = axis;
    std::int32_t cs = 0;
    if (target != MC_ALL_AXES) {
        const int got = pmac::motor_long(mc, target, kCoordinateSystem, cs);
        if (got != 0) {
            u_print_hook()("mc_stop_pmac() warning - Failed to get C.S. for axis %c.  Stopping all axes.  Error: "
                           "%s\n",
                           mc->axis[target].label, err_name(got));
            target = MC_ALL_AXES;
            cs = 0;
        }
    }
    // The default command stops everything. It is replaced only for a single axis with a nonzero
    // coordinate system, and "&%d A" fits the 24 bytes for any int32 value.
    char command[24] = "\x01";
    if (target != MC_ALL_AXES && cs != 0)
        std::snprintf(command, sizeof command, "&%d A", static_cast<int>(cs));
    std::string answer;
    // A failed command still records the board state and forgets the positions of the targeted
    // axes before returning ERR_MC_COMM.
    if (!pmac::respond(pmac::board_of(mc), command, answer))
        rc = ERR_MC_COMM;
    pmac::note_state(mc);
    forget_positions(mc, target);
    std::int32_t reason = 0;
    if (rc == 0)
        rc = pmac::action_var(mc, 0, reason);
    // After a limit stop, the latch is cleared on each targeted motor that has a limit switch and
    // its bit in kLimitMask. The stopped mask grows until it equals kLimitMask. For example,
    // limits 0x5 (motors 1 and 3): stopping motor 1 leaves stopped 0x1 and nothing more; stopping
    // motor 3 then makes 0x5, which clears the busy latch, zeroes the reason and runs the
    // clear-limits action.
    if (rc == 0 && reason == kStopReasonLimit) {
        std::int32_t limits = 0;
        std::int32_t stopped = 0;
        rc = pmac::general(mc, kLimitMask, limits);
        for (std::uint16_t a = 0; a < MC_MAX_AXES && rc == 0; ++a) {
            if (!concerned(target, a) || mc->axis[a].limit_sw == 0 ||
                (static_cast<std::uint32_t>(limits) & motor_bit(mc, a)) == 0)
                continue;
            std::int32_t flags = 0;
            rc = pmac::motor_long(mc, a, kMotorFlags, flags);
            if (rc == 0)
                rc = pmac::set_motor(mc, a, kMotorFlags, flags & ~kLimitLatch, false);
        }
        if (rc == 0 && target != MC_ALL_AXES)
            rc = pmac::general(mc, kStoppedMask, stopped);
        if (rc == 0) {
            // An all-axes stop counts every limited motor as stopped at once. A single axis adds
            // its own bit to the mask already on the board.
            stopped = target == MC_ALL_AXES
                          ? limits
                          : static_cast<std::int32_t>(static_cast<std::uint32_t>(stopped) | motor_bit(mc, target));
            rc = pmac::set_general(mc, kStoppedMask, stopped);
        }
        if (rc == 0 && stopped == limits) {
            std::int32_t busy = 0;
            rc = pmac::action_var(mc, 1, busy);
            if (rc == 0)
                rc = pmac::set_action_var(mc, 1, busy & ~kBusyLimitLatch);
            if (rc == 0)
                rc = pmac::set_action_var(mc, 0, 0);
            if (rc == 0)
                rc = mc_pmac_run_action(mc, kActionClearLimits, 0, 1, kActionTimeoutMs);
        }
    }
    if (rc == 0)
        rc = mc_pmac_run_action(mc, kActionStopDone, 0, 0, kActionTimeoutMs);
    return vx::motion::report("mc_stop_pmac() failed - ", rc);
}

int mc_get_status_pmac(mc_info *mc, uint16_t axis, uint16_t *status)
{
    return vx::motion::report("mc_get_status_pmac failed: ", axis_query(mc, axis, status, true));
}

int mc_get_error_pmac(mc_info *mc, uint16_t axis, uint16_t *error)
{
    return vx::motion::report("mc_get_error_pmac failed: ", axis_query(mc, axis, error, false));
}

int mc_get_ipos_pmac(mc_info *mc, uint16_t axis, int32_t *counts)
{
    int rc = check_state(mc);
    // A null counts pointer is reported as ERR_MC_INVALID_AXIS. A single axis must be active and
    // homed. All-axes reads every motor without those checks.
    if (rc == 0 && ((axis >= MC_MAX_AXES && axis != MC_ALL_AXES) || counts == nullptr))
        rc = ERR_MC_INVALID_AXIS;
    if (rc == 0 && axis != MC_ALL_AXES && mc->axis[axis].active == 0)
        rc = ERR_MC_AXIS_INACTIVE;
    if (rc == 0 && axis != MC_ALL_AXES && mc->axis[axis].home == 0)
        rc = ERR_MC_NO_HOME;
    for (std::uint16_t a = 0; a < MC_MAX_AXES && rc == 0; ++a) {
        if (!concerned(axis, a))
            continue;
        std::int32_t &slot = axis == MC_ALL_AXES ? counts[a] : counts[0];
        // Each slot starts as MC_POS_UNKNOWN and stays that way for motorless axes, a failed read,
        // kNoPosition or a value outside int32. The cast truncates toward zero, so 1234.7 gives
        // 1234.
        slot = MC_POS_UNKNOWN;
        if (!has_motor(mc, a))
            continue;
        double v = 0;
        rc = pmac::motor_double(mc, a, kPosition, v);
        if (rc == 0 && v != kNoPosition && v > -2147483648.0 && v < 2147483648.0)
            slot = static_cast<std::int32_t>(v);
    }
    return vx::motion::report("mc_get_ipos_pmac() failed: ", rc);
}

// The versions are read live from the board, not taken from the fw_major and fw_minor cached at
// open.
int mc_get_revision_pmac(mc_info *mc, uint16_t *major, uint16_t *minor)
{
    int rc = check_state(mc);
    if (rc == 0 && (major == nullptr || minor == nullptr))
        rc = ERR_INVALID_PARAM;
    std::int32_t ma = 0;
    std::int32_t mi = 0;
    if (rc == 0)
        rc = pmac::general(mc, kFirmwareMajor, ma);
    if (rc == 0)
        rc = pmac::general(mc, kFirmwareMinor, mi);
    if (rc == 0) {
        *major = static_cast<std::uint16_t>(ma);
        *minor = static_cast<std::uint16_t>(mi);
    }
    return vx::motion::report("mc_get_revision_pmac() failed - ", rc);
}

int mc_fkey_label_pmac(mc_info *mc, const char *text)
{
    int rc = check_state(mc);
    if (rc == 0 && text == nullptr)
        rc = ERR_INVALID_PARAM;
    if (rc == 0 && mc->comm == -1)
        rc = ERR_MC_NOT_AVAIL;
    std::string answer;
    // The text is sent inside a DISPLAY command in double quotes. The board state is noted
    // whenever the record is open, even if the command failed.
    if (rc == 0 && !pmac::respond(pmac::board_of(mc), ("DISPLAY \"" + std::string(text) + "\"").c_str(), answer))
        rc = ERR_MC_COMM;
    if (mc != nullptr && mc->comm != -1)
        pmac::note_state(mc);
    return vx::motion::report("mc_fkey_label_pmac() failed - ", rc);
}

int mc_get_config_pmac(mc_info *mc, char *name, uint16_t *major, uint16_t *minor)
{
    int rc = check_state(mc);
    if (rc == 0 && (name == nullptr || major == nullptr || minor == nullptr))
        rc = ERR_INVALID_PARAM;
    std::int32_t ma = 0;
    std::int32_t mi = 0;
    // Config string variable 2 fills name (16 characters), and variables 0 and 1 give the major
    // and minor numbers. Unlike its neighbours, this query prints nothing on failure.
    if (rc == 0)
        rc = mc_pmac_get_config_var_string(mc, 2, name, 16);
    if (rc == 0)
        rc = mc_pmac_get_config_var_long(mc, 0, &ma);
    if (rc == 0)
        rc = mc_pmac_get_config_var_long(mc, 1, &mi);
    if (rc == 0) {
        *major = static_cast<std::uint16_t>(ma);
        *minor = static_cast<std::uint16_t>(mi);
    }
    return rc;
}

int mc_home_state_pmac(mc_info *mc, uint16_t axis, uint8_t *homed)
{
    if (homed != nullptr)
        *homed = 0;
    int rc = check_state(mc);
    if (rc == 0 && (axis >= MC_MAX_AXES || homed == nullptr))
        rc = ERR_MC_INVALID_AXIS;
    std::int32_t flags = 0;
    // An axis without a motor keeps flags 0, so it reads as not homed and its cached home is
    // cleared.
    if (rc == 0 && has_motor(mc, axis))
        rc = pmac::motor_long(mc, axis, kMotorFlags, flags);
    if (rc == 0) {
        *homed = (flags & kHomedBit) != 0 ? 1 : 0;
        mc->axis[axis].home = *homed;
    }
    return vx::motion::report("mc_home_state_pmac() failed - ", rc);
}

int mc_z_home_pmac(mc_info *mc, uint32_t)
{
    if (mc == nullptr)
        return ERR_MC_NOT_AVAIL;
    // The system id is ignored. z_axis is homed alone through mc_home_multiple_axes_pmac, and
    // kNoAxis there is refused as ERR_MC_AXIS_INACTIVE.
    const std::uint16_t z = mc->z_axis;
    return vx::motion::report("mc_z_home_pmac failed: ", mc_home_multiple_axes_pmac(mc, &z, 1, 0));
}

int mc_find_home_pmac(mc_info *mc, uint16_t axis)
{
    return vx::motion::report("mc_find_home_pmac failed: ", mc_home_multiple_axes_pmac(mc, &axis, 1, 0));
}

// Homing runs in order: validate the axes, turn the joysticks off, write kHomeMask, request each
// axis, and forget every cached position. The motors are then polled every 500 ms until none is
// moving, with a stop on abort or when the rounds run out. Each axis's home flag is checked, and
// the joysticks are switched back on. The first error is kept throughout.
int mc_home_multiple_axes_pmac(mc_info *mc, const uint16_t *axes, int count, uint32_t)
{
    int rc = check_state(mc);
    if (rc == 0 && (axes == nullptr || count < 0))
        rc = ERR_INVALID_PARAM;
    std::uint32_t mask = 0;
    int limit = kHomeRounds;
    for (int i = 0; i < count && rc == 0; ++i) {
        const std::uint16_t a = axes[i];
        // The first bad entry ends validation. Entries before it have already had home cleared.
        // count 0 leaves mask 0 and returns success without touching the board.
        if (a >= MC_MAX_AXES || mc->axis[a].active == 0 || !has_motor(mc, a)) {
            rc = ERR_MC_AXIS_INACTIVE;
            break;
        }
        mc->axis[a].home = 0;
        mask |= motor_bit(mc, a);
        if (a == mc->z_axis)
            limit = kHomeRoundsWithZ;
    }
    if (rc != 0 || mask == 0)
        return rc;
    // The joystick would hold the axes: it is off while they home, as in the
    // wrapper family, and back on afterwards.
    const bool joysticks = mc->joystick_state != 0;
    // If any joystick was on, every axis is switched off, and afterwards every axis is switched
    // back on with MC_ALL_AXES, not just the ones that were on before.
    if (joysticks)
        rc = mc_disable_joystick_pmac(mc, MC_ALL_AXES);
    if (rc == 0)
        rc = pmac::set_general(mc, kHomeMask, static_cast<std::int32_t>(mask));
    for (int i = 0; i < count && rc == 0; ++i)
        rc = pmac::set_motor(mc, axes[i], kHomeRequest, 1, false);
    // Positions are forgotten for all axes, not only the homed ones, and before polling starts,
    // even if a request failed.
    forget_positions(mc, MC_ALL_AXES);
    for (int round = 0; rc == 0; ++round) {
        bool moving = false;
        for (int i = 0; i < count && rc == 0; ++i) {
            std::int32_t status = 0;
            rc = pmac::motor_long(mc, axes[i], kMotorStatus, status);
            // A duplicate axis is simply polled twice. The round ends as soon as no listed motor
            // reads MC_STATUS_MOVING.
            moving = moving || status == MC_STATUS_MOVING;
        }
        if (rc != 0 || !moving)
            break;
        if (u_abort_check(mc) != 0) {
            mc_stop_pmac(mc, MC_ALL_AXES);
            vx::platform::sleep_ms(kSettleMs);
            rc = ERR_DUNEPORT_ABORTED;
            break;
        }
        if (round + 1 >= limit) {
            mc_stop_pmac(mc, MC_ALL_AXES);
            vx::platform::sleep_ms(kSettleMs);
            rc = ERR_MC_CANT_FIND_HOME;
            break;
        }
        vx::platform::sleep_ms(kHomePollMs);
        u_idle();
    }
    for (int i = 0; i < count && rc == 0; ++i) {
        std::uint8_t homed = 0;
        // A stop that was not a timeout can still leave an axis unhomed, and that is reported as
        // ERR_MC_CANT_FIND_HOME here.
        rc = mc_home_state_pmac(mc, axes[i], &homed);
        if (rc == 0 && homed == 0)
            rc = ERR_MC_CANT_FIND_HOME;
    }
    if (joysticks) {
        const int again = mc_enable_joystick_pmac(mc, MC_ALL_AXES);
        // The enable result is returned only when homing itself succeeded.
        rc = rc != 0 ? rc : again;
    }
    return rc;
}

// One call handles at most one pending interrupt. It resets the record's event, reads interrupt
// variable 2, acknowledges it by writing 0 back, acts on the kind, and returns the kind in *kind.
// value stays 0 except for function keys.
int mc_get_event_pmac(mc_info *mc, int32_t *kind, int32_t *value)
{
    if (const int rc = vx::motion::begin_event_query(mc, kind, value); rc != 0)
        return rc;
    if (mc->interrupt_event != nullptr)
        vx::platform::reset_event(static_cast<vx::platform::EventHandle>(mc->interrupt_event));
    std::int32_t pending = 0;
    int rc = pmac::interrupt(mc, 2, pending);
    if (rc == 0 && pending != 0)
        rc = pmac::set_interrupt(mc, 2, 0);
    if (rc != 0)
        return vx::motion::report("mc_get_event_pmac() failed - ", rc);
    switch (pending) {
    case MC_EVENT_ESTOP:
        mc->mc_state = MC_STATE_ESTOP;
        break;
    case MC_EVENT_RESET:
        mc->mc_state = MC_STATE_RESET;
        break;
    case MC_EVENT_POS_REPORT:
        // A report that arrives within 3 s of enabling reports is ignored, so a report 2 s after
        // enabling returns MC_EVENT_POS_REPORT with pos_rep unchanged.
        if (now_seconds() - mc->pos_report_start < kReportQuietSeconds)
            break;
        for (std::uint16_t a = 0; a < MC_MAX_AXES && rc == 0; ++a) {
            // pos_rep is set to FLT_MAX before the motor test, so motorless axes and unreadable
            // positions read as no report.
            mc->axis[a].pos_rep = FLT_MAX;
            double counts = 0;
            if (!has_motor(mc, a))
                continue;
            rc = pmac::motor_double(mc, a, kPosition, counts);
            if (rc == 0 && counts != kNoPosition && counts > -2147483648.0 && counts < 2147483648.0)
                mc->axis[a].pos_rep = mc_counts_to_units(mc, a, static_cast<std::int32_t>(counts));
        }
        break;
    case MC_EVENT_FKEY: {
        std::int32_t key = 0;
        rc = pmac::interrupt(mc, 3, key);
        // Only keys 1 to 6 are accepted. The key read is still passed out, and the kind is still
        // set when the check fails.
        if (rc == 0 && (key < 1 || key > 6))
            rc = ERR_MC_RECV_FAILED;
        *value = key;
        break;
    }
    default:
        break;
    }
    *kind = pending;
    return vx::motion::report("mc_get_event_pmac() failed - ", rc);
}

int mc_vect_motion_pmac(mc_info *mc, int on)
{
    return flag_general(mc, kVectorMotion, on, "mc_vect_motion_pmac() failed - ");
}

int mc_get_vect_motion_pmac(mc_info *mc, int *on)
{
    return read_general_flag(mc, kVectorMotion, on, "mc_get_vect_motion_pmac() failed - ");
}

int mc_delay_motion_pmac(mc_info *mc, int hold)
{
    // Any nonzero hold holds motion. A successful release waits 100 ms before returning.
    const int rc = flag_general(mc, kHold, hold, "mc_delay_motion_pmac() failed - ");
    if (rc == 0 && hold == 0)
        vx::platform::sleep_ms(kReleaseMs);
    return rc;
}

int mc_get_delay_motion_pmac(mc_info *mc, int *hold)
{
    return read_general_flag(mc, kHold, hold, "mc_get_delay_motion_pmac() failed - ");
}

int mc_cancel_delayed_motion_pmac(mc_info *mc)
{
    int rc = check_state(mc);
    // Go is cleared on every axis with a motor, active or not, before the hold is released. This
    // path has no pause.
    for (std::uint16_t a = 0; a < MC_MAX_AXES && rc == 0; ++a) {
        if (has_motor(mc, a))
            rc = pmac::set_motor(mc, a, kGo, 0, false);
    }
    if (rc == 0)
        rc = pmac::set_general(mc, kHold, 0);
    return vx::motion::report("mc_cancel_delayed_motion_pmac() failed - ", rc);
}

int mc_clamp_stage(mc_info *mc, int clamp)
{
    return flag_general(mc, kClamp, clamp, "mc_clamp_stage() failed - ");
}

int mc_enable_auto_clamp(mc_info *mc)
{
    return flag_general(mc, kAutoClamp, 1, "mc_enable_auto_clamp() failed - ");
}

int mc_disable_auto_clamp(mc_info *mc)
{
    return flag_general(mc, kAutoClamp, 0, "mc_disable_auto_clamp() failed - ");
}

int mc_enable_auto_focus(mc_info *mc)
{
    return flag_general(mc, kAutoFocus, 1, "mc_enable_auto_focus() failed - ");
}

int mc_disable_auto_focus(mc_info *mc)
{
    return flag_general(mc, kAutoFocus, 0, "mc_disable_auto_focus() failed - ");
}

int mc_auto_focus_zero_set_pmac(mc_info *mc)
{
    return flag_general(mc, kFocusZero, 1, "mc_auto_focus_zero_set_pmac() failed - ");
}

int mc_auto_focus_zero_clear_pmac(mc_info *mc)
{
    return flag_general(mc, kFocusZero, 0, "mc_auto_focus_zero_clear_pmac() failed - ");
}

int mc_is_auto_focus_enabled_pmac(mc_info *mc, int *on)
{
    return read_general_flag(mc, kAutoFocus, on, "mc_is_auto_focus_enabled_pmac() failed - ");
}

int mc_is_auto_focus_zero_set_pmac(mc_info *mc, int *on)
{
    return read_general_flag(mc, kFocusZero, on, "mc_is_auto_focus_zero_set_pmac() failed - ");
}

int mc_is_stage_clamped_pmac(mc_info *mc, int *on)
{
    return read_general_flag(mc, kClamp, on, "mc_is_stage_clamped_pmac() failed - ");
}

// The boards this family drives close no axis through an external loop: the
// queries answer 0 and the rest is not supported.
int mc_get_supports_external_closed_loop_pmac(mc_info *mc, uint16_t axis, uint8_t *out)
{
    if (out != nullptr)
        *out = 0;
    // The output is zeroed first. A null output is reported as ERR_MC_INVALID_AXIS.
    int rc = check_state(mc);
    if (rc == 0 && (axis >= MC_MAX_AXES || out == nullptr))
        rc = ERR_MC_INVALID_AXIS;
    return rc;
}

int mc_get_external_closed_loop_enabled_pmac(mc_info *mc, uint16_t axis, uint8_t *out)
{
    return mc_get_supports_external_closed_loop_pmac(mc, axis, out);
}

int mc_set_external_closed_loop_enabled_pmac(mc_info *mc, uint16_t, uint8_t)
{
    const int rc = check_state(mc);
    // A valid record always gets ERR_MC_NOT_SUPPORTED_IN_DLL_VERSION, whatever axis or value is
    // given.
    return rc != 0 ? rc : ERR_MC_NOT_SUPPORTED_IN_DLL_VERSION;
}

int mc_get_external_closed_loop_amp_fault_pmac(mc_info *mc, uint16_t axis, uint8_t *out)
{
    // This uses the same checks and zeroed output as the support query, then answers not
    // supported.
    const int rc = mc_get_supports_external_closed_loop_pmac(mc, axis, out);
    return rc != 0 ? rc : ERR_MC_NOT_SUPPORTED_IN_DLL_VERSION;
}

int mc_flush_pmac(mc_info *mc)
{
    // A flush needs an open record and a bound library, and the library check is made under the
    // library lock. The library's flush result is not checked, so a bound library always gives 0.
    if (mc == nullptr || mc->comm == -1)
        return ERR_MC_NOT_AVAIL;
    std::lock_guard<std::recursive_mutex> guard(pmac::lock());
    if (!pmac::bound())
        return ERR_MC_NOT_AVAIL;
    pmac::library().flush(static_cast<std::uint32_t>(pmac::board_of(mc)));
    return 0;
}

}  // extern "C"
