// The serial text-protocol controller family.
//
// Decisions worth knowing:
// - Reading: the receive takes the first byte with the port's read time-out and
//   then everything already queued, and cuts lines from its own buffer. Every
//   receive has one deadline (the read time-out, 2 s) fixed when it starts; the
//   unsolicited lines that it skips do not move it, so a controller that keeps
//   reporting cannot hold an exchange open.
// - A line longer than serial::kMaxLine is not a line of this protocol: the port
//   is flushed and the receive fails.
// - Unsolicited lines seen during an exchange are kept (up to kMaxKept, the
//   oldest dropped first) and handed out by mc_get_event_nova before anything
//   new is read; the device worker counts them as input.
// - The cached position of an axis becomes unknown after a stop, a homing, or a
//   failed move: only a fresh read makes it known again.
#include "motion/backend_serial.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "core/errors.h"
#include "core/hooks.h"
#include "core/print.h"
#include "devices/device_table.h"
#include "devices/serial_port.h"
#include "motion/axis_model.hpp"
#include "motion/backend.hpp"
#include "motion/backend_serial.hpp"
#include "motion/backend_stubs.hpp"
#include "motion/closed_loop.hpp"
#include "motion/motion_config.h"
#include "motion/move_target.hpp"
#include "motion/serial_protocol.hpp"
#include "platform/clock.hpp"
#include "platform/time_scale.hpp"

namespace {

namespace proto = vx::motion::serial;
using vx::motion::axis_active;
using vx::motion::check_state;
using vx::motion::forget_positions;
using vx::motion::now_seconds;
using vx::motion::report;

// send() writes the framed command again each time the reply is a negative acknowledgement. After
// the fifth negative reply it returns ERR_MC_RECV_FAILED. Any other result ends the loop at once.
constexpr int kSendAttempts = 5;
// mc_get_status_nova retries a failed RS send or receive up to this many times, sleeping
// mc->poll_interval_ms before every retry but the first, and then reports ERR_MC_CANT_GET_STATUS.
constexpr int kStatusAttempts = 5;
// receive() scales this through vx::platform::scaled_ms and turns it into one absolute deadline,
// so a scaled clock stretches every exchange alike.
constexpr std::uint32_t kReceiveMs = 2000;
// keep() drops the front entry once the deque holds this many, so with 33 unsolicited lines in one
// exchange the first one is lost.
constexpr std::size_t kMaxKept = 32;
// mc_process_events_nova handles at most this many events per call even if input keeps arriving.
constexpr int kMaxEventsPerCall = 64;
// mc_find_home_nova waits up to this many receive deadlines for the FH reply, sleeping 500 ms
// after each one that times out.
constexpr int kHomeRounds = 100;
// stop_and_settle sleeps this long after the stop, whatever the stop returned.
constexpr std::uint32_t kAbortSettleMs = 250;
constexpr std::uint16_t kAxes = 6;        // the controller's axes 0 to 5
// Equal in value to kAxes but used as a wire code. wire_axis maps both 6 and MC_ALL_AXES to it,
// and for_axes then visits axes 0 to 5.
constexpr std::uint16_t kAllAxes = 6;     // "all" on the wire
// Multiplied by vx::platform::time_scale() and compared with the time since mc->pos_report_start.
// Reports inside that window are consumed and return 0 without the position-report kind.
constexpr double kReportQuietSeconds = 3.0;

// The open port of the controller that owns the back-end table (there is at most
// one). The device worker reads the atomics; everything else is used on the
// application's thread.
struct Session {
    // fill() appends here and read_line() cuts from the front. Bytes after the last terminator
    // stay for the next receive, so one read may serve several lines.
    std::string rx;                 // read from the port, not yet a whole line
    // Filled by receive() in modes 0 and 1, and drained ahead of any new read by
    // mc_get_event_nova.
    std::deque<std::string> kept;   // unsolicited lines seen during exchanges
    // Mirrors kept.size() after every change so that has_input, on the worker thread, never
    // touches the deque.
    std::atomic<int> kept_count{0};
    // Mirrors rx.size(); note_rx() must run after every change to rx or has_input sees a stale
    // count.
    std::atomic<int> rx_bytes{0};
    // The port handle as an integer, -1 while closed. It is set by mc_open_comm_nova and cleared
    // by mc_close_comm_nova before the port is closed.
    std::atomic<std::intptr_t> port{-1};
};
Session g_session;

// Rebuilds the platform handle from mc->comm. The result is only meaningful while comm is not -1.
sio_port port_of(const mc_info *mc)
{
    sio_port p;
    p.handle = reinterpret_cast<vx_handle>(static_cast<std::intptr_t>(mc->comm));
    return p;
}

void note_rx()
{
    g_session.rx_bytes = static_cast<int>(g_session.rx.size());
}

// Appends one unsolicited line, evicting the oldest first when kMaxKept are already held, and
// republishes the count.
void keep(const std::string &text)
{
    if (g_session.kept.size() >= kMaxKept)
        g_session.kept.pop_front();
    g_session.kept.push_back(text);
    g_session.kept_count = static_cast<int>(g_session.kept.size());
}

// Called on open and on close, so no bytes or kept lines from one connection are seen by the next.
void reset_session()
{
    g_session.rx.clear();
    g_session.kept.clear();
    g_session.kept_count = 0;
    note_rx();
}

// The local buffer is emptied even when the port is closed. In that case it returns
// ERR_SERIAL_NOT_OPEN; otherwise it clears the port's own buffers and maps a failure to
// ERR_MC_RECV_FAILED.
int flush_port(mc_info *mc)
{
    g_session.rx.clear();
    note_rx();
    if (mc->comm == -1)
        return ERR_SERIAL_NOT_OPEN;
    sio_port port = port_of(mc);
    return sio_clear_buffer(&port) == 0 ? 0 : ERR_MC_RECV_FAILED;
}

// More bytes into the buffer: the first with the port's read time-out, then
// whatever is already queued.
int fill(mc_info *mc)
{
    // The one-byte read blocks up to the port's read time-out and is what waits for input. The
    // later bulk read takes at most 512 of the queued bytes, and the rest wait for the next call.
    // A failed in-count still returns 0, since one byte arrived.
    sio_port port = port_of(mc);
    char first = 0;
    std::int32_t got = 0;
    sio_read_data(&port, &first, 1, &got);
    if (got != 1)
        return ERR_MC_RECV_TIMEOUT;
    g_session.rx.push_back(first);
    std::int32_t waiting = 0;
    if (sio_in_count(&port, &waiting) == 0 && waiting > 0) {
        char chunk[512];
        const std::int32_t n = waiting < static_cast<std::int32_t>(sizeof chunk)
                                   ? waiting
                                   : static_cast<std::int32_t>(sizeof chunk);
        sio_read_data(&port, chunk, n, &got);
        if (got > 0)
            g_session.rx.append(chunk, static_cast<std::size_t>(got));
    }
    note_rx();
    return 0;
}

// One line without its terminator. ERR_MC_RECV_TIMEOUT when the deadline passes
// or the line goes quiet; kTooLong for a line beyond the bound.
constexpr int kTooLong = -1;
// A line already in the buffer is returned without any I/O. The deadline is checked only before
// each fill, so a fill blocked in its read can end slightly past it. Example with kMaxLine 80: a
// terminator at index 80 gives an accepted 80-byte line, while 81 buffered bytes with no
// terminator give kTooLong.
int read_line(mc_info *mc, double deadline, std::string &line)
{
    for (;;) {
        // Either CR or LF ends a line.
        const std::size_t end = g_session.rx.find_first_of("\r\n");
        if (end != std::string::npos) {
            if (end > proto::kMaxLine)
                return kTooLong;
            line.assign(g_session.rx, 0, end);
            // The erase removes the terminator byte together with the line.
            g_session.rx.erase(0, end + 1);
            note_rx();
            return 0;
        }
        // Without this bound a stream that never sends a terminator would grow rx until the
        // deadline.
        if (g_session.rx.size() > proto::kMaxLine)
            return kTooLong;
        if (now_seconds() >= deadline)
            return ERR_MC_RECV_TIMEOUT;
        const int rc = fill(mc);
        if (rc != 0)
            return rc;
    }
}

// Only EP and EL reports change the state; any other report leaves mc_state as it was.
void note_state(mc_info *mc, const proto::Line &line)
{
    if (line.starts_with("EP"))
        mc->mc_state = MC_STATE_ESTOP;
    else if (line.starts_with("EL"))
        mc->mc_state = MC_STATE_RESET;
}

// mode 0: an acknowledgement; 1: the reply with the mnemonic (its text in
// reply); 2: one unsolicited line (its text in reply).
int receive(mc_info *mc, int mode, const char *mnemonic, std::string *reply)
{
    // Fixed once for the whole receive. Skipped reports loop back without renewing it.
    const double deadline = now_seconds() + vx::platform::scaled_ms(kReceiveMs) / 1000.0;
    for (;;) {
        std::string raw;
        const int rc = read_line(mc, deadline, raw);
        // The flush discards whatever is left of the oversized line, in rx and in the port, before
        // failing.
        if (rc == kTooLong) {
            flush_port(mc);
            return ERR_MC_RECV_FAILED;
        }
        if (rc != 0)
            return rc;
        const proto::Line line = proto::classify(raw);
        if (line.kind == proto::LineKind::Invalid)
            return ERR_MC_RECV_FAILED;
        // In mode 0 only Ack or Nak ends the wait. Any other line goes on to the report handling
        // below.
        if (mode == 0 && line.kind == proto::LineKind::Ack)
            return 0;
        if (mode == 0 && line.kind == proto::LineKind::Nak)
            return ERR_MC_NAK;
        // Mode 1 matches by the mnemonic prefix alone, whatever kind classify gave the line.
        // Callers always pass a mnemonic in this mode.
        if (mode == 1 && line.starts_with(mnemonic)) {
            if (reply != nullptr)
                reply->assign(line.text);
            return 0;
        }
        // Any non-report that reached this point, such as a reply with another mnemonic or an Ack
        // during mode 1, means the stream is out of step. The port is flushed and the receive
        // fails.
        if (line.kind != proto::LineKind::Report) {
            flush_port(mc);
            return ERR_MC_RECV_FAILED;
        }
        // Reports update the controller state even while another reply is awaited, so an EP seen
        // mid-exchange takes effect at once.
        note_state(mc, line);
        if (mode == 2) {
            if (reply != nullptr)
                reply->assign(line.text);
            return 0;
        }
        // In modes 0 and 1 the report is kept for mc_get_event_nova and the wait continues under
        // the same deadline.
        keep(std::string(line.text));
    }
}

// Writes the command and waits for its acknowledgement, repeating it on a
// negative one.
int send(mc_info *mc, const std::string &text)
{
    // The framed line is built once and resent unchanged on every attempt.
    const std::string line = proto::frame(text);
    sio_port port = port_of(mc);
    const auto length = static_cast<std::int32_t>(line.size());
    for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
        std::int32_t written = 0;
        // A short write is a send failure and is not retried.
        if (sio_send_data(&port, line.data(), length, &written) != 0 || written != length)
            return ERR_MC_SEND_FAILED;
        const int rc = receive(mc, 0, nullptr, nullptr);
        // Success, a timeout and any other failure all end the loop. Only ERR_MC_NAK leads to
        // another write.
        if (rc != ERR_MC_NAK)
            return rc;
    }
    return ERR_MC_RECV_FAILED;
}

// The command must be acknowledged before its reply is awaited. Unsolicited lines arriving around
// either step are kept, not lost.
int exchange(mc_info *mc, const std::string &text, const char *mnemonic, std::string &reply)
{
    const int rc = send(mc, text);
    return rc != 0 ? rc : receive(mc, 1, mnemonic, &reply);
}

// "MM 3 1 " and its kin: the mnemonic and unsigned arguments, each followed by a
// blank.
std::string command(const char *mnemonic, std::initializer_list<unsigned> args)
{
    // Example: command("MM", {3, 1}) gives "MM 3 1 ", and command("ST", {6}) gives "ST 6 ".
    std::string text = mnemonic;
    text.push_back(' ');
    for (unsigned a : args) {
        text += std::to_string(a);
        text.push_back(' ');
    }
    return text;
}

// The wire axis of an operation that accepts all axes: 0 to 6, and 8 sent as 6.
bool wire_axis(std::uint16_t axis, std::uint16_t &wire)
{
    // Axis 3 gives wire 3, axis 6 gives wire 6, and MC_ALL_AXES also gives 6. Every other value
    // makes the caller fail with ERR_MC_INVALID_AXIS.
    if (axis <= kAllAxes) {
        wire = axis;
        return true;
    }
    if (axis == MC_ALL_AXES) {
        wire = kAllAxes;
        return true;
    }
    return false;
}

// Single axis 0 to 5 that must be active.
int active_axis(const mc_info *mc, std::uint16_t axis)
{
    // The range check comes first so that mc->axis is never indexed with an out-of-range axis.
    if (axis >= kAxes)
        return ERR_MC_INVALID_AXIS;
    return mc->axis[axis].active != 0 ? 0 : ERR_MC_AXIS_INACTIVE;
}

// Wire 6 visits axes 0 to 5 and wire 3 only axis 3. A wire value above 6 visits nothing.
template <typename Fn>
void for_axes(std::uint16_t wire, Fn fn)
{
    for (std::uint16_t a = 0; a < kAxes; ++a) {
        if (wire == kAllAxes || a == wire)
            fn(a);
    }
}

void sleep_ms(std::uint32_t ms)
{
    vx::platform::sleep_ms(ms);
}

// Stops one axis after an abort or a homing that gave up, and lets it settle.
void stop_and_settle(mc_info *mc, std::uint16_t axis)
{
    // The stop's own result is ignored, because the caller is already failing with its own code.
    mc_stop_nova(mc, axis);
    sleep_ms(kAbortSettleMs);
}

// A per-axis setting: the state check, the axis (all sent as 6), the range of
// the value, the command; store(axis, all) then runs for every axis concerned.
template <typename Store>
int set_axis_value(mc_info *mc, std::uint16_t axis, unsigned value, unsigned lo, unsigned hi,
                   const char *mnemonic, const char *message, Store store)
{
    // Each step runs only while rc is 0, so the first failure is the one reported. store runs only
    // after the controller acknowledged, so the cache never holds an unsent value. Example: value
    // 100 on MC_ALL_AXES sends "AA 6 100 " for acceleration and then calls store for axes 0 to 5
    // with all true.
    int rc = check_state(mc);
    std::uint16_t wire = 0;
    if (rc == 0 && !wire_axis(axis, wire))
        rc = ERR_MC_INVALID_AXIS;
    if (rc == 0 && (value < lo || value > hi))
        rc = ERR_PARAM_OUT_OF_RANGE;
    if (rc == 0)
        rc = send(mc, command(mnemonic, {wire, value}));
    if (rc == 0)
        for_axes(wire, [&](std::uint16_t a) { store(a, wire == kAllAxes); });
    return report(message, rc);
}

// JE / JD on one axis (0 to 5) or all, checked against the axes' status: an
// axis switched on reports joystick control (checked where the firmware gives
// per-axis joystick commands), one switched off no longer does.
int switch_joystick(mc_info *mc, std::uint16_t axis, bool on)
{
    const char *message = on ? "mc_enable_joy() failed - " : "mc_disable_joy() failed - ";
    int rc = check_state(mc);
    std::uint16_t wire = 0;
    if (rc == 0 && !wire_axis(axis, wire))
        rc = ERR_MC_INVALID_AXIS;
    if (rc != 0)
        return report(message, rc);
    // Axis 2 gives bit 0x04. For all axes it is 0, since joystick_state is then set wholesale
    // further down.
    const auto bit = static_cast<std::uint8_t>(wire < kAxes ? 1u << wire : 0u);
    // When the cached joy_on already matches the request for a single axis, no command is sent and
    // only the bitmask is brought into line with it.
    if (wire < kAxes && (mc->axis[wire].joy_on != 0) == on) {
        mc->joystick_state = static_cast<std::uint8_t>(on ? mc->joystick_state | bit : mc->joystick_state & ~bit);
        return 0;
    }
    rc = send(mc, command(on ? "JE" : "JD", {wire}));
    // Disabling is always verified against the status. Enabling is verified only when
    // mc_supports(6, mc, 0) is true; otherwise an acknowledged JE counts as success.
    if (rc == 0 && (!on || mc_supports(6, mc, 0))) {
        // Pauses 50 ms after JD before reading the status for the check.
        if (!on)
            sleep_ms(50);
        std::uint16_t status[MC_MAX_AXES] = {};
        // For all axes the status array gets one entry per axis; for a single axis only status[0]
        // is written, which is why the lambda picks the index by wire.
        rc = mc_get_status_nova(mc, wire == kAllAxes ? MC_ALL_AXES : wire, status);
        for_axes(wire, [&](std::uint16_t a) {
            const bool joystick = (wire == kAllAxes ? status[a] : status[0]) == MC_STATUS_JOYSTICK;
            // Inactive axes are not checked. The first active axis whose joystick status disagrees
            // with the request turns the result into ERR_MC_JOYSTICK_ENABLE.
            if (rc == 0 && mc->axis[a].active != 0 && joystick != on)
                rc = ERR_MC_JOYSTICK_ENABLE;
        });
    }
    if (rc != 0)
        return report(message, rc);
    // The caches change only after the command, and the check where it runs, succeeded. An enable
    // for all axes marks only active axes, and each newly enabled axis gets an unknown cached
    // position.
    for_axes(wire, [&](std::uint16_t a) {
        if (!on) {
            mc->axis[a].joy_on = 0;
        } else if (wire != kAllAxes || mc->axis[a].active != 0) {
            mc->axis[a].joy_on = 1;
            mc->axis[a].pos = MC_POS_UNKNOWN;
        }
    });
    if (wire == kAllAxes)
        mc->joystick_state = on ? MC_JOYSTICK_ALL : 0;
    else
        mc->joystick_state = static_cast<std::uint8_t>(on ? mc->joystick_state | bit : mc->joystick_state & ~bit);
    return 0;
}

// An operation on one active axis 0 to 5: the state check, the axis, an output
// that must be there, then body(); failures printed with message.
template <typename Body>
int on_active_axis(mc_info *mc, std::uint16_t axis, bool output_missing, const char *message, Body body)
{
    // The checks run in order: state, axis, then output pointer. body is skipped on the first
    // failure and its own result is reported the same way.
    int rc = check_state(mc);
    if (rc == 0)
        rc = active_axis(mc, axis);
    if (rc == 0 && output_missing)
        rc = ERR_INVALID_PARAM;
    if (rc == 0)
        rc = body();
    return report(message, rc);
}

int controller_type(mc_info *) noexcept
{
    return MC_TYPE_SERIAL;
}

int joystick_axes(mc_info *) noexcept
{
    return kAxes;
}

// Runs on the device worker thread, so it reads only the atomics and the port handle. Any buffered
// byte counts as input, even without a complete line. The argument is ignored.
int has_input(std::int64_t)
{
    if (g_session.kept_count.load() > 0 || g_session.rx_bytes.load() > 0)
        return 1;
    sio_port port;
    port.handle = reinterpret_cast<vx_handle>(g_session.port.load());
    if (port.handle == VX_INVALID_HANDLE)
        return 0;
    std::int32_t waiting = 0;
    return sio_in_count(&port, &waiting) == 0 && waiting > 0;
}

// Returned by serial_link(). It hands has_input to the device table, which polls it for input.
const dev_mc_link kSerialLink = {3, 0, nullptr, 0, &has_input};

// The Z-stop homing procedure chosen by the system identifier.
struct ZStopPlan {
    bool plain = true;        // home with the plain find-home procedure instead
    int home_type = -1;       // required home type, -1 = any
    double distance = 0;      // default Z-stop distance
    // The sign applied to the distance in counts when the target is formed around 0x7FFFFF.
    int direction = 1;
    // The most one-second status polls drive_to_z_stop makes while the axis is still moving.
    int rounds = 120;
};

// Ranges are inclusive, and an identifier outside all of them keeps the default plain plan.
// Examples: 51000 gives a Z-stop plan with distance 56.584576, direction -1 and home type 5. 65000
// gives a Z-stop plan only when the axis' home type is 1, and the plain procedure otherwise.
ZStopPlan plan_for(std::uint32_t s, int home_type)
{
    auto in = [s](std::uint32_t lo, std::uint32_t hi) { return s >= lo && s <= hi; };
    ZStopPlan p;
    if (in(50000, 52999) || in(501000, 529999)) {
        p = {false, 5, 56.584576, -1, 120};
    } else if (in(59000, 59999) || in(591000, 599999) || in(73000, 73999) ||
               in(731000, 739999) || in(71000, 71999)) {
        p = {false, 5, 50, +1, 120};
    } else if (in(65000, 65999) || in(651000, 659999)) {
        p = {home_type != 1, 1, 812.7616, +1, 200};
    } else if (in(680000, 689999)) {
        p = {false, -1, 150, -1, 120};
    }
    return p;
}

// The Z-stop part of mc_z_home_nova, between the pushes and the pops.
int drive_to_z_stop(mc_info *mc, std::uint16_t z, std::int32_t target, int rounds, bool &moved_here)
{
    // Success requires the whole sequence: the axis must stop with MC_STATUS_NOT_MOVING_ERROR, the
    // error read must be MC_ERR_LIMIT_SIGNAL, and the ZH reply's number must be 0. Every other
    // outcome returns an error, mostly after stopping the axis.
    const char *name = "mc_z_home_nova";
    int rc = 0;
    if (mc->axis[z].mode != MC_MODE_RELATIVE && (rc = mc_set_mode_nova(mc, z, MC_MODE_RELATIVE)) != 0)
        return rc;
    forget_positions(mc, z);
    // Sent in relative mode. The loop below accepts only a stop with MC_STATUS_NOT_MOVING_ERROR
    // and MC_ERR_LIMIT_SIGNAL.
    if ((rc = send(mc, "MV " + std::to_string(z) + " 16777215")) != 0)
        return rc;
    // moved is set only when it was clear, and moved_here tells mc_z_home_nova to clear it again
    // afterwards. A flag already set by someone else is left alone.
    if (mc->axis[z].moved == 0) {
        mc->axis[z].moved = 1;
        moved_here = true;
    }
    std::uint16_t status = MC_STATUS_UNKNOWN;
    int round = 0;
    for (;;) {
        if ((rc = mc_get_status_nova(mc, z, &status)) != 0) {
            u_print_hook()("%s failed: %s\n", name, err_name(rc));
            stop_and_settle(mc, z);
            return ERR_MC_CANT_FIND_Z_HOME;
        }
        if (status != MC_STATUS_MOVING)
            break;
        if (round >= rounds) {
            u_print_hook()("%s: timeout\n", name);
            stop_and_settle(mc, z);
            return ERR_MC_CANT_FIND_Z_HOME;
        }
        // The abort check runs after each one-second sleep, so an abort is seen within about a
        // second and stops the axis.
        sleep_ms(1000);
        if (u_abort_check(nullptr) != 0) {
            stop_and_settle(mc, z);
            return ERR_DUNEPORT_ABORTED;
        }
        ++round;
    }
    if (status != MC_STATUS_NOT_MOVING_ERROR) {
        stop_and_settle(mc, z);
        return ERR_MC_CANT_FIND_Z_HOME;
    }
    std::uint16_t error = 0;
    // A failed error read returns its code without stopping the axis, unlike the other failures
    // here.
    if ((rc = mc_get_error_nova(mc, z, &error)) != 0) {
        u_print_hook()("%s failed: %s\n", name, err_name(rc));
        return rc;
    }
    if (error != MC_ERR_LIMIT_SIGNAL) {
        u_print_hook()("%s: mcErr != MC_ERR_LIMIT_SIGNAL\n", name);
        stop_and_settle(mc, z);
        return ERR_MC_CANT_FIND_Z_HOME;
    }
    std::string reply;
    // The target sent with ZH is the value mc_z_home_nova computed around 0x7FFFFF.
    if ((rc = exchange(mc, "ZH " + std::to_string(target), "ZH", reply)) != 0)
        return rc;
    std::int64_t e = 0;
    if (!proto::parse_numbers(reply, &e, 1, 0, 65535))
        return ERR_MC_RECV_FAILED;
    if (e != 0) {
        u_print_hook()("%s: mcErr != MC_ERR_NO_ERROR\n", name);
        stop_and_settle(mc, z);
        return ERR_MC_CANT_FIND_Z_HOME;
    }
    return 0;
}

// All entries are set before the table is returned. unused13 is copied from the closed back-end,
// and the stage-feature entries and the align-view indicator come from the shared stubs.
vx::motion::Backend make_serial()
{
    using vx::motion::stubs::Nothing;
    namespace stubs = vx::motion::stubs;
    vx::motion::Backend b{};
    b.get_axis_config = &mc_get_axis_config_nova;
    b.set_accel = &mc_set_accel_nova;
    b.set_velocity = &mc_set_velocity_nova;
    b.set_ss_vel = &mc_set_ss_vel_nova;
    b.set_mode = &mc_set_mode_nova;
    b.enable_fkey = &mc_enable_fkey_nova;
    b.disable_fkey = &mc_disable_fkey_nova;
    b.enable_joy = &mc_enable_joystick_nova;
    b.disable_joy = &mc_disable_joystick_nova;
    b.enable_pos_report = &mc_enable_pos_report_nova;
    b.disable_pos_report = &mc_disable_pos_report_nova;
    b.move = &mc_move_nova;
    b.unused13 = vx::motion::closed_backend().unused13;
    b.stop = &mc_stop_nova;
    b.get_status = &mc_get_status_nova;
    b.get_error = &mc_get_error_nova;
    b.get_ipos = &mc_get_ipos_nova;
    b.get_revision = &mc_get_revision_nova;
    b.fkey_label = &mc_fkey_label_nova;
    b.z_home = &mc_z_home_nova;
    b.find_home = &mc_find_home_nova;
    b.get_event = &mc_get_event_nova;
    b.process_events = &mc_process_events_nova;
    b.get_config = &mc_get_config_nova;
    b.home_state = &mc_home_state_nova;
    b.axis_pos_report = &mc_axis_pos_report_nova;
    b.get_type = &controller_type;
    stubs::set_without_stage_features(b);
    b.queue_joystick = &mc_queue_joystick_nova;
    b.home_multiple_axes = &mc_home_multiple_axes_nova;
    b.get_joystick_axes = &joystick_axes;
    b.get_supports_external_closed_loop = &mc_get_supports_external_closed_loop_nova;
    b.get_external_closed_loop_enabled = &mc_get_external_closed_loop_enabled_nova;
    b.set_external_closed_loop_enabled = &mc_set_external_closed_loop_enabled_nova;
    b.get_external_closed_loop_amp_fault = &mc_get_external_closed_loop_amp_fault_nova;
    stubs::set(b.set_align_view_indicator, Nothing{});
    b.close_comm = &mc_close_comm_nova;
    b.open_comm = &mc_open_comm_nova;
    b.flush = &mc_flush_nova;
    return b;
}

}  // namespace

namespace vx::motion {

// Built on the first call; a function-local static is initialised once, even if threads race for
// it.
const Backend &serial_backend() noexcept
{
    static const Backend serial = make_serial();
    return serial;
}

const dev_mc_link &serial_link() noexcept
{
    return kSerialLink;
}

}  // namespace vx::motion

extern "C" {

// Accepts 1 to 0x7FFF. With all axes the value is cached for every axis 0 to 5, active or not.
int mc_set_accel_nova(mc_info *mc, uint16_t axis, uint16_t value)
{
    return set_axis_value(mc, axis, value, 1, 0x7FFF, "AA", "mc_set_accel_nova() failed - ",
                          [&](std::uint16_t a, bool) { mc->axis[a].accel = static_cast<int16_t>(value); });
}

// Accepts 1 to 0x3FFF. With all axes only active axes get the cached rate.
int mc_set_velocity_nova(mc_info *mc, uint16_t axis, uint16_t value)
{
    return set_axis_value(mc, axis, value, 1, 0x3FFF, "AR", "mc_set_velocity_nova() failed - ",
                          [&](std::uint16_t a, bool all) {
                              if (!all || mc->axis[a].active != 0)
                                  mc->axis[a].rate = value;
                          });
}

// Accepts 1 to 5000 and caches nothing.
int mc_set_ss_vel_nova(mc_info *mc, uint16_t axis, uint16_t value)
{
    return set_axis_value(mc, axis, value, 1, 5000, "AS", "mc_set_ss_vel_nova() failed - ",
                          [](std::uint16_t, bool) {});
}

// The shortcut needs a non-null mc, a single axis 0 to 5, a matching cached mode, a good state and
// a valid mode. Anything else goes through the full path, which performs the checks and reports
// failures.
int mc_set_mode_nova(mc_info *mc, uint16_t axis, uint16_t mode)
{
    // A single axis already in the mode needs no command.
    if (mc != nullptr && axis < kAxes && mc->axis[axis].mode == mode && check_state(mc) == 0 &&
        (mode == MC_MODE_RELATIVE || mode == MC_MODE_ABSOLUTE))
        return 0;
    return set_axis_value(mc, axis, mode, MC_MODE_RELATIVE, MC_MODE_ABSOLUTE, "MM",
                          "mc_set_mode_nova() failed - ", [&](std::uint16_t a, bool all) {
                              if (!all || mc->axis[a].active != 0)
                                  mc->axis[a].mode = mode;
                          });
}

// The mnemonic is followed by a blank, as in every command this file builds.
int mc_enable_fkey_nova(mc_info *mc)
{
    int rc = check_state(mc);
    if (rc == 0)
        rc = send(mc, "FE ");
    return report("mc_enable_fkey_nova() failed - ", rc);
}

int mc_disable_fkey_nova(mc_info *mc)
{
    int rc = check_state(mc);
    if (rc == 0)
        rc = send(mc, "FD ");
    return report("mc_disable_fkey_nova() failed - ", rc);
}

int mc_enable_joystick_nova(mc_info *mc, uint16_t axis)
{
    return switch_joystick(mc, axis, true);
}

int mc_disable_joystick_nova(mc_info *mc, uint16_t axis)
{
    return switch_joystick(mc, axis, false);
}

// When reports are already on, it returns 0 without sending anything. On success the start time is
// recorded, which opens mc_get_event_nova's quiet window, and the device table is told to watch
// the port.
int mc_enable_pos_report_nova(mc_info *mc)
{
    int rc = check_state(mc);
    if (rc == 0 && mc->pos_report_state == 1)
        return 0;
    if (rc == 0 && !mc_supports(0, mc, 0))
        rc = ERR_NOT_IMPLEMENTED;
    if (rc == 0)
        rc = send(mc, "PE ");
    if (rc == 0) {
        mc->pos_report_start = now_seconds();
        mc->pos_report_state = 1;
        dev_set_event_state(port_of(mc).handle, 1);
    }
    return report("mc_enable_pos_report_nova() failed - ", rc);
}

// No shortcut here: PD is sent even when reports are already off.
int mc_disable_pos_report_nova(mc_info *mc)
{
    int rc = check_state(mc);
    if (rc == 0)
        rc = send(mc, "PD ");
    if (rc == 0) {
        mc->pos_report_state = 0;
        dev_set_event_state(port_of(mc).handle, 0);
    }
    return report("mc_disable_pos_report_nova() failed - ", rc);
}

// The checks run in order: state, axis, joystick, amplifier, count conversion, send. note_move
// always gets the result code, so the axis' cache is updated after success and after failure
// alike.
int mc_move_nova(mc_info *mc, uint16_t axis, float value)
{
    int rc = check_state(mc);
    if (rc == 0 && axis >= kAxes)
        rc = ERR_MC_INVALID_AXIS;
    if (rc != 0)
        return report("mc_move_nova() failed - ", rc);
    mc_axis &a = mc->axis[axis];
    if (a.joy_on != 0) {
        u_print_hook()("mc_move_nova failed: joy_on\n");
        // This failure is printed with its own message and is not passed through report().
        return ERR_MC_MISC;
    }
    if (a.can_closed_loop != 0) {
        bool faulted = false;
        rc = vx::motion::amp::check(mc, axis, false, faulted, "mc_move_nova");
        if (rc == 0 && faulted)
            rc = ERR_MC_CAN_AMPLIFIER_FAULT;
    }
    std::int32_t counts = 0;
    if (rc == 0)
        rc = vx::motion::move_counts(mc, axis, value, counts);
    if (rc == 0)
        rc = send(mc, "MV " + std::to_string(axis) + " " + std::to_string(counts));
    vx::motion::note_move(a, rc, counts);
    return report("mc_move_nova() failed - ", rc);
}

// The cached positions are dropped even when ST failed, because the axis may have stopped anyway.
int mc_stop_nova(mc_info *mc, uint16_t axis)
{
    int rc = check_state(mc);
    std::uint16_t wire = 0;
    if (rc == 0 && !wire_axis(axis, wire))
        rc = ERR_MC_INVALID_AXIS;
    if (rc == 0) {
        rc = send(mc, command("ST", {wire}));
        forget_positions(mc, wire == kAllAxes ? MC_ALL_AXES : wire);
    }
    return report("mc_stop_nova() failed - ", rc);
}

// With MC_ALL_AXES, status must hold MC_MAX_AXES entries. All of them are set to unknown before
// any check, so a failure leaves unknowns. An inactive axis returns MC_STATUS_INACTIVE, and axes
// kAxes to MC_MAX_AXES-1 return MC_STATUS_UNAVAILABLE, both without I/O.
int mc_get_status_nova(mc_info *mc, uint16_t axis, uint16_t *status)
{
    if (status == nullptr)
        return report("mc_get_status_nova failed: ", ERR_INVALID_PARAM);
    const int outputs = axis == MC_ALL_AXES ? MC_MAX_AXES : 1;
    for (int i = 0; i < outputs; ++i)
        status[i] = MC_STATUS_UNKNOWN;
    int rc = check_state(mc);
    if (rc == 0 && axis > MC_CONTROLLER)
        rc = ERR_MC_INVALID_AXIS;
    if (rc != 0)
        return report("mc_get_status_nova failed: ", rc);
    if (axis < MC_MAX_AXES && mc->axis[axis].active == 0) {
        status[0] = MC_STATUS_INACTIVE;
        return 0;
    }
    if (axis >= kAxes && axis < MC_MAX_AXES) {
        status[0] = MC_STATUS_UNAVAILABLE;
        return 0;
    }
    // The RS reply has seven numbers: axes 0 to 5, then the controller at index 6, which
    // MC_CONTROLLER selects.
    for (int attempt = 0; attempt < kStatusAttempts; ++attempt) {
        if (attempt > 0) {
            u_print_hook()("mc_get_status_nova retry\n");
            sleep_ms(mc->poll_interval_ms);
        }
        int r = send(mc, "RS ");
        if (r != 0) {
            u_print_hook()("mc_get_status_nova: send error %d\n", r);
            continue;
        }
        std::string reply;
        std::int64_t v[7] = {};
        r = receive(mc, 1, "RS", &reply);
        if (r == 0 && !proto::parse_numbers(reply, v, 7, 0, 65535))
            r = ERR_MC_RECV_FAILED;
        if (r != 0) {
            u_print_hook()("mc_get_status_nova: recv error %d\n", r);
            continue;
        }
        if (axis == MC_ALL_AXES) {
            for (int i = 0; i < kAxes; ++i)
                status[i] = static_cast<std::uint16_t>(v[i]);
            // Entries 6 and 7 stand for axes this controller does not have.
            status[6] = status[7] = MC_STATUS_UNAVAILABLE;
        } else {
            status[0] = static_cast<std::uint16_t>(v[axis == MC_CONTROLLER ? 6 : axis]);
        }
        return 0;
    }
    return report("mc_get_status_nova failed: ", ERR_MC_CANT_GET_STATUS);
}

// Has the same shape as mc_get_status_nova but makes one attempt. An inactive axis yields
// MC_STATUS_INACTIVE as its error value, and axes without a controller channel yield 255.
int mc_get_error_nova(mc_info *mc, uint16_t axis, uint16_t *error)
{
    if (error == nullptr)
        return report("mc_get_error_nova() failed - ", ERR_INVALID_PARAM);
    const int outputs = axis == MC_ALL_AXES ? MC_MAX_AXES : 1;
    for (int i = 0; i < outputs; ++i)
        error[i] = 0;
    int rc = check_state(mc);
    if (rc == 0 && axis > MC_CONTROLLER)
        rc = ERR_MC_INVALID_AXIS;
    if (rc != 0)
        return report("mc_get_error_nova() failed - ", rc);
    if (axis < MC_MAX_AXES && mc->axis[axis].active == 0) {
        error[0] = MC_STATUS_INACTIVE;
        return 0;
    }
    if (axis >= kAxes && axis < MC_MAX_AXES) {
        error[0] = 255;
        return 0;
    }
    std::string reply;
    std::int64_t v[7] = {};
    rc = exchange(mc, "RE ", "RE", reply);
    if (rc == 0 && !proto::parse_numbers(reply, v, 7, 0, 65535))
        rc = ERR_MC_RECV_FAILED;
    if (rc == 0) {
        if (axis == MC_ALL_AXES) {
            for (int i = 0; i < kAxes; ++i)
                error[i] = static_cast<std::uint16_t>(v[i]);
            error[6] = error[7] = 255;
        } else {
            error[0] = static_cast<std::uint16_t>(v[axis == MC_CONTROLLER ? 6 : axis]);
        }
    }
    return report("mc_get_error_nova() failed - ", rc);
}

// Both 6 and MC_ALL_AXES mean all axes. The all-axes path skips the active and homed checks. A
// single axis must be active and homed, or the result is ERR_MC_NO_HOME. The RP reply must carry
// six signed 32-bit numbers.
int mc_get_ipos_nova(mc_info *mc, uint16_t axis, int32_t *counts)
{
    if (counts == nullptr)
        return report("mc_get_ipos_nova() failed: ", ERR_INVALID_PARAM);
    const bool all = axis == kAllAxes || axis == MC_ALL_AXES;
    for (int i = 0; i < (all ? MC_MAX_AXES : 1); ++i)
        counts[i] = MC_POS_UNKNOWN;
    int rc = check_state(mc);
    if (rc == 0 && !all) {
        rc = active_axis(mc, axis);
        if (rc == 0 && mc->axis[axis].home == 0)
            rc = ERR_MC_NO_HOME;
    }
    std::string reply;
    std::int64_t v[6] = {};
    if (rc == 0)
        rc = exchange(mc, "RP ", "RP", reply);
    if (rc == 0 && !proto::parse_numbers(reply, v, 6, INT32_MIN, INT32_MAX))
        rc = ERR_MC_RECV_FAILED;
    if (rc == 0) {
        if (all) {
            for (int i = 0; i < kAxes; ++i)
                counts[i] = static_cast<std::int32_t>(v[i]);
        } else {
            counts[0] = static_cast<std::int32_t>(v[axis]);
        }
    }
    return report("mc_get_ipos_nova() failed: ", rc);
}

// The version is also stored in mc->fw_major and fw_minor, and mc_z_home_nova chooses its
// procedure from fw_major.
int mc_get_revision_nova(mc_info *mc, uint16_t *major, uint16_t *minor)
{
    int rc = check_state(mc);
    if (rc == 0 && (major == nullptr || minor == nullptr))
        rc = ERR_INVALID_PARAM;
    std::string reply;
    std::int64_t v[2] = {};
    if (rc == 0)
        rc = exchange(mc, "RR ", "RR", reply);
    if (rc == 0 && !proto::parse_numbers(reply, v, 2, 0, 65535))
        rc = ERR_MC_RECV_FAILED;
    if (rc == 0) {
        mc->fw_major = *major = static_cast<std::uint16_t>(v[0]);
        mc->fw_minor = *minor = static_cast<std::uint16_t>(v[1]);
        u_print_hook()("Motion Controller Firmware version: major = %hu\tminor = %hu\n", *major, *minor);
    }
    return report("mc_get_revision_nova() failed - ", rc);
}

// "%4.4s" keeps at most four characters of text and right-aligns shorter ones. Example: "Go" gives
// "FK   Go ", 9 bytes with the terminator, which fits the 16-byte buffer.
int mc_fkey_label_nova(mc_info *mc, const char *text)
{
    int rc = check_state(mc);
    if (rc == 0 && text == nullptr)
        rc = ERR_INVALID_PARAM;
    if (rc == 0) {
        char line[16];
        std::snprintf(line, sizeof line, "%2s %4.4s ", "FK", text);
        rc = send(mc, line);
    }
    return report("mc_fkey_label_nova() failed - ", rc);
}

int mc_z_home_nova(mc_info *mc, uint32_t system_id)
{
    const char *name = "mc_z_home_nova";
    int rc = check_state(mc);
    // mc is read only when non-null. For a null mc, check_state has already set rc.
    const std::uint16_t z = mc != nullptr ? mc->z_axis : vx::motion::kNoAxis;
    if (rc == 0 && !vx::motion::role_exists(z))
        rc = ERR_MC_INVALID_AXIS;
    if (rc == 0)
        rc = active_axis(mc, z);
    if (rc == 0 && mc->axis[z].can_closed_loop != 0) {
        bool faulted = false;
        rc = vx::motion::amp::check(mc, z, false, faulted, name);
        if (rc == 0 && faulted)
            rc = ERR_MC_CAN_AMPLIFIER_FAULT;
    }
    if (rc != 0) {
        u_print_hook()("%s failed: %s\n", name, err_name(rc));
        return rc;
    }
    mc_axis &a = mc->axis[z];
    // Firmware major 0 or 1 always uses the plain find-home procedure. fw_major is filled by
    // mc_get_revision_nova.
    if (mc->fw_major <= 1)
        return mc_find_home_nova(mc, z);
    const ZStopPlan plan = plan_for(system_id, a.home_type);
    if (plan.plain)
        return mc_find_home_nova(mc, z);
    if (plan.home_type == MC_HOME_TYPE_SPECIAL && a.home_type != MC_HOME_TYPE_SPECIAL) {
        u_print_hook()("%s failed: %s\n", name, err_name(ERR_MC_INVALID_CONFIG));
        return ERR_MC_INVALID_CONFIG;
    }
    // A zstop_distance of FLT_MAX means unset, and the plan's default distance is used instead.
    const double distance = a.zstop_distance == FLT_MAX ? plan.distance : a.zstop_distance;
    // Example: steps 200, pitch 1 and microsteps 10 give k ≈ 78.74, so distance 50 gives d =
    // trunc(3937.0079) = 3937. Direction +1 then gives target 8388607 + 3937 = 8392544.
    const double k = static_cast<double>(a.steps) * static_cast<double>(a.pitch) *
                     static_cast<double>(a.microsteps) * 0.03937007874015748;
    const double d = std::trunc(distance * k);
    // The target must stay a 24-bit controller value on either side of 0x7FFFFF.
    if (!std::isfinite(d) || d < 0 || d > 0x7FFFFF) {
        u_print_hook()("%s failed: %s\n", name, err_name(ERR_MC_INVALID_CONFIG));
        return ERR_MC_INVALID_CONFIG;
    }
    const auto target = static_cast<std::int32_t>(0x7FFFFF + plan.direction * static_cast<std::int32_t>(d));

    // Everything pushed here is popped on every path out.
    const int pushed_joy = mc_push_joystick(mc, 0);
    // The position report is pushed only after the joystick push succeeded. -1 marks "not pushed"
    // so the matching pop is skipped.
    const int pushed_rep = pushed_joy == 0 ? mc_push_pos_report(mc, 0) : -1;
    bool moved_here = false;
    if (pushed_joy != 0)
        rc = pushed_joy;
    else if (pushed_rep != 0)
        rc = pushed_rep;
    else
        rc = drive_to_z_stop(mc, z, target, plan.rounds, moved_here);
    // Positions are dropped on every outcome, because the Z axis may have moved whether or not
    // homing succeeded.
    forget_positions(mc, z);
    if (rc == 0) {
        a.home = 1;
        if (a.can_closed_loop != 0)
            rc = vx::motion::amp::set_home_ok(mc, z, true, name);
        mc_free_axis_corrections(&a);
    }
    // Clears moved only when drive_to_z_stop set it.
    if (moved_here)
        a.moved = 0;
    // Pops run in reverse push order. A pop's failure becomes the result only when nothing failed
    // earlier.
    if (pushed_rep == 0) {
        const int popped = mc_pop_pos_report(mc);
        if (rc == 0)
            rc = popped;
    }
    if (pushed_joy == 0) {
        const int popped = mc_pop_joystick(mc);
        if (rc == 0)
            rc = popped;
    }
    if (rc != 0)
        u_print_hook()("%s failed: %s\n", name, err_name(rc));
    return rc;
}

int mc_find_home_nova(mc_info *mc, uint16_t axis)
{
    int rc = check_state(mc);
    if (rc == 0)
        rc = active_axis(mc, axis);
    if (rc != 0)
        return report("mc_find_home_nova() failed - ", rc);
    mc_axis &a = mc->axis[axis];
    // An axis under joystick control is switched off before homing. A failure there aborts the
    // homing.
    if (a.joy_on != 0 && (rc = mc_disable_joystick_nova(mc, axis)) != 0)
        return report("mc_find_home_nova() failed - ", rc);
    bool rebase = false;
    double user_zero = 0;
    double machine = 0;
    // Example of the rebase: user_zero 2 and a current position of 3 give machine 5. After homing,
    // user_zero becomes 2 - 5 = -3.
    if (a.home_type == MC_HOME_TYPE_SPECIAL && a.home != 0 && a.user_zero_set != 0) {
        float here = 0;
        if ((rc = mc_get_pos(mc, axis, &here)) != 0)
            return report("mc_find_home_nova() failed - ", rc);
        user_zero = a.user_zero;
        machine = double(here) + user_zero;
        rebase = true;
    }
    // Cleared before FH is sent, so any failure from here on leaves the axis marked unhomed.
    a.home = 0;
    forget_positions(mc, axis);
    if ((rc = send(mc, command("FH", {axis}))) != 0)
        return report("mc_find_home_nova() failed - ", rc);
    // Each round spends up to one receive deadline waiting for the FH reply, then checks for an
    // abort and sleeps 500 ms. Unsolicited lines meanwhile are kept.
    for (int round = 0; round < kHomeRounds; ++round) {
        std::string reply;
        rc = receive(mc, 1, "FH", &reply);
        if (rc == 0) {
            std::int64_t v[2] = {};
            if (!proto::parse_numbers(reply, v, 2, 0, 65535))
                return report("mc_find_home_nova() failed - ", ERR_MC_RECV_FAILED);
            // A reply for another axis means the stream is out of step. The port is flushed and
            // the result is ERR_MC_MISC without report().
            if (v[0] != axis) {
                flush_port(mc);
                u_print_hook()("mc_find_home_nova failed\n");
                return ERR_MC_MISC;
            }
            // A second number of 0 is the controller's failure answer, which is returned without
            // stopping the axis.
            if (v[1] == 0)
                return report("mc_find_home_nova() failed - ", ERR_MC_CANT_FIND_HOME);
            a.home = 1;
            forget_positions(mc, axis);
            if (rebase)
                a.user_zero = static_cast<float>(user_zero - machine);
            if (a.home_type == MC_HOME_TYPE_SPECIAL)
                mc_free_axis_corrections(&a);
            return 0;
        }
        // A failure other than a timeout ends the wait at once, without stopping the axis.
        if (rc != ERR_MC_RECV_TIMEOUT)
            return report("mc_find_home_nova() failed - ", rc);
        if (u_abort_check(nullptr) != 0) {
            stop_and_settle(mc, axis);
            return report("mc_find_home_nova() failed - ", ERR_DUNEPORT_ABORTED);
        }
        sleep_ms(500);
    }
    stop_and_settle(mc, axis);
    return report("mc_find_home_nova() failed - ", ERR_MC_CANT_FIND_HOME);
}

int mc_get_event_nova(mc_info *mc, int32_t *kind, int32_t *value)
{
    // begin_event_query runs first, but a closed port is answered with ERR_MC_NOT_AVAIL ahead of
    // its result.
    const int checked = vx::motion::begin_event_query(mc, kind, value);
    if (mc != nullptr && mc->comm == -1)
        return ERR_MC_NOT_AVAIL;
    if (checked != 0)
        return checked;
    // The controller state is what events report: a kill switch or a reset does
    // not keep the next event from being read.
    std::string text;
    if (!g_session.kept.empty()) {
        text = g_session.kept.front();
        g_session.kept.pop_front();
        g_session.kept_count = static_cast<int>(g_session.kept.size());
    } else {
        // Mode 2 waits for one unsolicited line under a fresh deadline. A timeout is returned to
        // the caller as it is.
        const int rc = receive(mc, 2, nullptr, &text);
        if (rc != 0)
            return rc;
    }
    if (text.compare(0, 2, "EP") == 0) {
        mc->mc_state = MC_STATE_ESTOP;
        *kind = MC_EVENT_ESTOP;
        u_print_hook()("mc_get_event_nova *mcState = MC_STATE_ESTOP\n");
        return 0;
    }
    if (text.compare(0, 2, "EL") == 0) {
        mc->mc_state = MC_STATE_RESET;
        *kind = MC_EVENT_RESET;
        u_print_hook()("mc_get_event_nova *mcState = MC_STATE_RESET\n");
        return 0;
    }
    // The function-key number must be 1, 2 or 3, or the event fails with ERR_MC_RECV_FAILED.
    if (text.compare(0, 2, "RF") == 0) {
        std::int64_t key = 0;
        if (!proto::parse_numbers(text, &key, 1, 1, 3))
            return ERR_MC_RECV_FAILED;
        *kind = MC_EVENT_FKEY;
        *value = static_cast<std::int32_t>(key);
        return 0;
    }
    // Any other line is read as six signed positions, in counts, for axes 0 to 5.
    std::int64_t v[6] = {};
    if (!proto::parse_numbers(text, v, 6, INT32_MIN, INT32_MAX))
        return ERR_MC_RECV_FAILED;
    // Reports of the first seconds after switching them on may describe the
    // stage as it was before: they are not passed on.
    if (now_seconds() - mc->pos_report_start < kReportQuietSeconds * vx::platform::time_scale())
        return 0;
    *kind = MC_EVENT_POS_REPORT;
    for (int i = 0; i < MC_MAX_AXES; ++i) {
        // Axes from kAxes up, and axes reported as MC_POS_UNKNOWN, get FLT_MAX. The others are
        // converted from counts to units.
        mc->axis[i].pos_rep = i < kAxes && v[i] != MC_POS_UNKNOWN
                                  ? mc_counts_to_units(mc, static_cast<uint16_t>(i),
                                                       static_cast<std::int32_t>(v[i]))
                                  : FLT_MAX;
    }
    return 0;
}

void mc_process_events_nova(mc_info *mc)
{
    if (mc == nullptr || mc->comm == -1)
        return;
    // Bounded: a controller that never stops reporting cannot keep the caller.
    for (int i = 0; i < kMaxEventsPerCall; ++i) {
        std::int32_t waiting = 0;
        sio_port port = port_of(mc);
        // Input is pending when a kept line, a complete buffered line or queued port bytes exist.
        // A partial buffered line alone does not count.
        const bool pending = !g_session.kept.empty() || g_session.rx.find_first_of("\r\n") != std::string::npos ||
                             (sio_in_count(&port, &waiting) == 0 && waiting > 0);
        if (!pending)
            return;
        std::int32_t kind = 0;
        std::int32_t value = 0;
        // The first failing event, including a timeout on an incomplete line, ends the loop.
        if (mc_get_event_nova(mc, &kind, &value) != 0)
            return;
    }
}

int mc_get_config_nova(mc_info *mc, char *name, uint16_t *major, uint16_t *minor)
{
    int rc = check_state(mc);
    if (rc == 0 && (name == nullptr || major == nullptr || minor == nullptr))
        rc = ERR_INVALID_PARAM;
    std::string reply;
    if (rc == 0)
        rc = exchange(mc, "RC ", "RC", reply);
    // parse_config fills name, major and minor from the RC reply. Its failure becomes
    // ERR_MC_RECV_FAILED.
    if (rc == 0 && !proto::parse_config(reply, name, *major, *minor))
        rc = ERR_MC_RECV_FAILED;
    return report("mc_get_config_nova() failed - ", rc);
}

// The controller's answer is combined, for closed-loop axes, with the amplifier's home-ok state.
// The result is written both to homed and to the axis' cached home.
int mc_home_state_nova(mc_info *mc, uint16_t axis, uint8_t *homed)
{
    int rc = check_state(mc);
    if (rc == 0)
        rc = active_axis(mc, axis);
    if (rc == 0 && homed == nullptr)
        rc = ERR_INVALID_PARAM;
    std::string reply;
    std::int64_t v[2] = {};
    if (rc == 0)
        rc = exchange(mc, command("HS", {axis}), "HS", reply);
    if (rc == 0 && !proto::parse_numbers(reply, v, 2, 0, 65535))
        rc = ERR_MC_RECV_FAILED;
    // A reply for another axis flushes the port and returns ERR_MC_MISC without report().
    if (rc == 0 && v[0] != axis) {
        flush_port(mc);
        u_print_hook()("mc_home_state_nova failed\n");
        return ERR_MC_MISC;
    }
    if (rc == 0) {
        bool home = v[1] != 0;
        if (home && mc->axis[axis].can_closed_loop != 0) {
            bool ok = false;
            rc = vx::motion::amp::get_home_ok(mc, axis, ok, "mc_home_state_nova");
            home = ok;
        }
        if (rc == 0) {
            *homed = home ? 1 : 0;
            mc->axis[axis].home = *homed;
        }
    }
    return report("mc_home_state_nova() failed - ", rc);
}

int mc_axis_pos_report_nova(mc_info *mc, uint16_t axis, int on)
{
    int rc = check_state(mc);
    // Without that capability (mc_supports(3, ...) false), the call succeeds with nothing sent and
    // nothing cached.
    if (rc == 0 && !mc_supports(3, mc, 0))
        return 0;
    std::uint16_t wire = 0;
    if (rc == 0 && !wire_axis(axis, wire))
        rc = ERR_MC_INVALID_AXIS;
    const unsigned flag = on != 0 ? 1u : 0u;
    if (rc == 0)
        rc = send(mc, command("AP", {wire, flag}));
    if (rc == 0) {
        if (wire == kAllAxes) {
            // For all axes, axes 0 to 5 take the flag and the remaining entries are cleared.
            for (int i = 0; i < MC_MAX_AXES; ++i)
                mc->axis[i].pos_report_on = static_cast<std::uint8_t>(i < kAxes ? flag : 0u);
        } else {
            mc->axis[wire].pos_report_on = static_cast<std::uint8_t>(flag);
        }
    }
    return report("mc_axis_pos_report_nova() failed - ", rc);
}

// *value is zeroed first, so every failure leaves 0. A GC reply naming another axis is rejected as
// ERR_INVALID_PARAM.
int mc_get_axis_config_nova(mc_info *mc, uint16_t axis, int32_t *value)
{
    if (value != nullptr)
        *value = 0;
    int rc = check_state(mc);
    if (rc == 0 && axis >= kAxes)
        rc = ERR_MC_INVALID_AXIS;
    if (rc == 0 && value == nullptr)
        rc = ERR_INVALID_PARAM;
    std::string reply;
    std::int64_t v[2] = {};
    if (rc == 0)
        rc = exchange(mc, command("GC", {axis}), "GC", reply);
    if (rc == 0 && !proto::parse_numbers(reply, v, 2, INT32_MIN, INT32_MAX))
        rc = ERR_MC_RECV_FAILED;
    if (rc == 0 && v[0] != axis)
        rc = ERR_INVALID_PARAM;
    if (rc == 0)
        *value = static_cast<std::int32_t>(v[1]);
    return report("mc_get_axis_config_nova() failed - ", rc);
}

// Failures of these first checks are returned without a message, as is the final result.
int mc_home_multiple_axes_nova(mc_info *mc, const uint16_t *axes, int count, uint32_t system_id)
{
    int rc = check_state(mc);
    if (rc == 0 && (count < 0 || (axes == nullptr && count > 0)))
        rc = ERR_INVALID_PARAM;
    if (rc != 0)
        return rc;
    // Starts from the current joystick bits and clears those of the listed axes 0 to 5. Other axes
    // keep their joystick while the listed ones are homed.
    std::uint8_t mask = mc->joystick_state;
    for (int i = 0; i < count; ++i) {
        if (axes[i] < kAxes)
            mask = static_cast<std::uint8_t>(mask & ~(1u << axes[i]));
    }
    const int pushed_joy = mc_push_joystick(mc, mask);
    const int pushed_rep = pushed_joy == 0 ? mc_push_pos_report(mc, 0) : -1;
    rc = pushed_joy != 0 ? pushed_joy : pushed_rep;
    // Out-of-range, inactive and home-type-0 axes are skipped. The Z axis goes through
    // mc_z_home_nova with the system id. The loop stops at the first failure or abort, and the
    // pops still run.
    for (int i = 0; rc == 0 && i < count; ++i) {
        const std::uint16_t a = axes[i];
        if (a >= kAxes || mc->axis[a].active == 0 || mc->axis[a].home_type == 0)
            continue;
        rc = a == mc->z_axis ? mc_z_home_nova(mc, system_id) : mc_find_home_nova(mc, a);
        if (rc == 0 && u_abort_check(nullptr) != 0)
            rc = ERR_DUNEPORT_ABORTED;
    }
    if (pushed_rep == 0) {
        const int popped = mc_pop_pos_report(mc);
        if (rc == 0)
            rc = popped;
    }
    if (pushed_joy == 0) {
        const int popped = mc_pop_joystick(mc);
        if (rc == 0)
            rc = popped;
    }
    return rc;
}

// Action 0 enables, 1 disables, and 2 and 3 are accepted without doing anything. Any other action
// returns ERR_PARAM_OUT_OF_RANGE.
int mc_queue_joystick_nova(mc_info *mc, uint16_t axis, int action)
{
    if (axis >= kAxes)
        return ERR_MC_INVALID_AXIS;
    switch (action) {
    case 0:
        return mc_enable_joystick_nova(mc, axis);
    case 1:
        return mc_disable_joystick_nova(mc, axis);
    case 2:
    case 3:
        return 0;
    default:
        return ERR_PARAM_OUT_OF_RANGE;
    }
}

int mc_get_supports_external_closed_loop_nova(mc_info *mc, uint16_t axis, uint8_t *out)
{
    return on_active_axis(mc, axis, out == nullptr, "mc_get_supports_external_closed_loop_nova() failed - ", [&] {
        *out = mc->axis[axis].can_closed_loop;
        return 0;
    });
}

int mc_get_external_closed_loop_enabled_nova(mc_info *mc, uint16_t axis, uint8_t *out)
{
    // An axis without closed-loop support reports 0 with success, without asking the amplifier.
    return on_active_axis(mc, axis, out == nullptr, "mc_get_external_closed_loop_enabled_nova() failed - ", [&] {
        bool on = false;
        const int rc = mc->axis[axis].can_closed_loop != 0
                           ? vx::motion::amp::get_closed_loop(mc, axis, on, "mc_get_external_closed_loop_enabled_nova")
                           : 0;
        *out = on ? 1 : 0;
        return rc;
    });
}

int mc_set_external_closed_loop_enabled_nova(mc_info *mc, uint16_t axis, uint8_t enable)
{
    return on_active_axis(mc, axis, false, "mc_set_external_closed_loop_enabled_nova() failed - ", [&] {
        // On an axis without closed-loop support the request succeeds and nothing is done.
        return mc->axis[axis].can_closed_loop != 0
                   ? vx::motion::amp::set_closed_loop(mc, axis, enable != 0, "mc_set_external_closed_loop_enabled_nova")
                   : 0;
    });
}

int mc_get_external_closed_loop_amp_fault_nova(mc_info *mc, uint16_t axis, uint8_t *out)
{
    return on_active_axis(mc, axis, out == nullptr, "mc_get_external_closed_loop_amp_fault_nova() failed - ", [&] {
        bool faulted = false;
        // Asks the amplifier whatever the axis' can_closed_loop flag says, unlike the two calls
        // above.
        const int rc = vx::motion::amp::check(mc, axis, false, faulted, "mc_get_external_closed_loop_amp_fault_nova");
        *out = faulted ? 1 : 0;
        return rc;
    });
}

int mc_open_comm_nova(sysInfo *si, mc_info *mc, const char *device, int, int)
{
    if (mc == nullptr)
        return ERR_MC_NOT_AVAIL;
    if (mc->mc_type != MC_TYPE_SERIAL)
        return ERR_MC_WRONG_MC;
    // An already open port is closed first, and its close result is ignored.
    if (mc->comm != -1)
        mc_close_comm_nova(si, mc);
    sio_port port = SIO_PORT_CLOSED;
    // A null device fails like an unopenable port, and nothing is closed in that case.
    int rc = device != nullptr ? sio_open(device, &port) : ERR_CANT_OPEN_SERIAL;
    if (rc == 0)
        rc = sio_init(&port, nullptr, 1);
    // A binary-clean line: the garbage a controller may send must not stop the
    // output with an XOFF byte.
    if (rc == 0)
        rc = sio_xon_xoff_off(&port);
    if (rc != 0) {
        u_print_hook()("mc_open_comm_nova() error opening %s err=%d\n", device != nullptr ? device : "", rc);
        // A port that opened but failed to initialise is closed again. Every failure here is
        // returned as ERR_MC_COMM.
        if (rc != ERR_CANT_OPEN_SERIAL)
            sio_close(&port);
        return ERR_MC_COMM;
    }
    // The session is reset before the handle is published, so the worker never sees old bytes
    // alongside the new port.
    reset_session();
    mc->comm = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(port.handle));
    g_session.port = reinterpret_cast<std::intptr_t>(port.handle);
    return 0;
}

int mc_close_comm_nova(sysInfo *, mc_info *mc)
{
    if (mc == nullptr)
        return ERR_MC_NOT_AVAIL;
    if (mc->mc_type != MC_TYPE_SERIAL)
        return ERR_MC_WRONG_MC;
    if (mc->comm == -1)
        return 0;
    // The handle published to the worker is withdrawn before the port is closed, so has_input no
    // longer picks it up. mc->comm is set to -1 whatever sio_close returned.
    g_session.port = -1;
    sio_port port = port_of(mc);
    const int rc = sio_close(&port);
    mc->comm = -1;
    reset_session();
    return rc;
}

// Discards buffered bytes and the port's pending input. The kept unsolicited lines are left in
// place.
int mc_flush_nova(mc_info *mc)
{
    if (mc == nullptr)
        return ERR_MC_NOT_AVAIL;
    return flush_port(mc);
}

}  // extern "C"
