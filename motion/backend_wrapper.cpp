// The wrapper-library controller family: the operations over the bound library.
//
// Decisions worth knowing:
// - An axis whose node the library reports as -1 keeps node_id 0 (the record is
//   zeroed before the model is loaded): it has no node and takes part in no
//   library call; any other node is stored plus one.
// - The cached position of an axis becomes unknown after a stop, a homing, or a
//   failed move, and whenever its joystick is switched on.
// - Positions the library reports are counts as doubles: DBL_MAX (and anything
//   that does not fit 32 bits) is no position.
#include "motion/backend_wrapper.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/errors.h"
#include "core/hooks.h"
#include "core/print.h"
#include "motion/axis_model.hpp"
#include "motion/backend.hpp"
#include "motion/backend_stubs.hpp"
#include "motion/backend_wrapper.hpp"
#include "motion/motion_config.h"
#include "motion/move_target.hpp"
#include "motion/wrapper_library.hpp"
#include "platform/clock.hpp"
#include "platform/time_scale.hpp"

namespace {

namespace mwi = vx::motion::mwi;
using vx::motion::check_state;
using vx::motion::forget_positions;
using vx::motion::now_seconds;
using vx::motion::qmx::kAxes;
using vx::motion::qmx::report;

// fetch_event ignores position reports that arrive within this many seconds, multiplied by the
// platform time scale, of switching them on.
constexpr double kReportQuietSeconds = 3.0;
// The homing poll's limit in rounds of kHomePollMs: 100 rounds wait about 50 s, 240 rounds about
// 120 s when the Z axis is among those homed.
constexpr int kHomeRounds = 100;
constexpr int kHomeRoundsWithZ = 240;
constexpr std::uint32_t kHomePollMs = 500;
// Pause after stopping the stage, before the homing routine returns its abort or timeout code.
constexpr std::uint32_t kSettleMs = 250;
// Labels by axis index for axes the library gives no label for: axis 0 gets '1', axis 9 gets 'a'.
constexpr const char *kDefaultLabels = "123456789abcdefghijk";

// The record's comm field holds the library handle that every library call takes.
std::int64_t handle_of(const mc_info *mc)
{
    return mc->comm;
}

// Out-of-range axes count as having no node, so callers may test before indexing; node_id 0 means
// no node.
bool has_node(const mc_info *mc, std::uint16_t axis)
{
    return axis < kAxes && mc->axis[axis].node_id != 0;
}

// Both kAxes and MC_ALL_AXES mean every axis.
bool all_axes(std::uint16_t axis)
{
    return axis == kAxes || axis == MC_ALL_AXES;
}

// A wrapper result as a catalogue code.
int call(std::int32_t wrapper_code)
{
    return mc_qmx_result(wrapper_code);
}

// Looks the entry up in the bound library and calls it as type F; an entry the library does not
// provide gives ERR_MC_NOT_AVAIL without a call.
template <typename F, typename... Args>
int call_entry(mwi::Entry e, Args... args)
{
    auto f = mwi::fn<F>(e);
    return f != nullptr ? call(f(args...)) : ERR_MC_NOT_AVAIL;
}

// The position of an axis in counts from the library; false when it has none.
bool read_counts(const mc_info *mc, std::uint16_t axis, std::int32_t &counts, int &rc)
{
    // The commanded position is preferred where the library provides it, otherwise the measured
    // one.
    const mwi::Entry e = mwi::has(mwi::GetCommandedPosition) ? mwi::GetCommandedPosition : mwi::GetPosition;
    double value = DBL_MAX;
    rc = call_entry<MWI_AxisDoubleFn>(e, handle_of(mc), std::int32_t{axis}, &value);
    // The range test also rejects NaN, since every comparison with it is false; e.g. 3.0e9 counts
    // is beyond 2^31 and gives no position while rc stays 0.
    if (rc != 0 || value == DBL_MAX || !(value >= -2147483648.0 && value < 2147483648.0))
        return false;
    counts = static_cast<std::int32_t>(value);
    return true;
}

// A single active axis 0 to 5 after the state check; 0 or the code.
int single_axis(const mc_info *mc, std::uint16_t axis)
{
    // The range test comes first, so axis is used as an index only when it is below kAxes.
    int rc = check_state(mc);
    if (rc == 0 && axis >= kAxes)
        rc = ERR_MC_INVALID_AXIS;
    if (rc == 0 && mc->axis[axis].active == 0)
        rc = ERR_MC_AXIS_INACTIVE;
    return rc;
}

// set_accel and set_velocity: every target axis (all six for 6 or 8) that is
// active gets the value; a single inactive axis is refused, the all-axes form
// stops at the first failure.
template <typename Set>
int set_axis_value(mc_info *mc, std::uint16_t axis, Set set)
{
    // Rejects 7 and anything above MC_ALL_AXES; any other value that all_axes does not accept is
    // taken as one axis index.
    if (axis == 7 || axis > MC_ALL_AXES)
        return ERR_MC_INVALID_AXIS;
    if (!all_axes(axis))
        return mc->axis[axis].active != 0 ? set(axis) : ERR_MC_AXIS_INACTIVE;
    // The all-axes form skips inactive axes without error; e.g. with axes 0 and 2 active and axis
    // 2 failing, axis 0 keeps the new value and axis 2's code is returned.
    for (std::uint16_t a = 0; a < kAxes; ++a) {
        if (mc->axis[a].active == 0)
            continue;
        if (const int rc = set(a))
            return rc;
    }
    return 0;
}

// Joystick on (or off) for one axis 0 to 5 or all six, checked afterwards on
// every axis concerned.
int switch_joystick(mc_info *mc, std::uint16_t axis, bool on)
{
    // name is the operation named in the failure report; op begins the per-axis read-back
    // messages.
    const char *name = on ? "mc_enable_joystick_qmx" : "mc_disable_joystick_qmx";
    const char *op = on ? "mc_enable_joy()" : "mc_disable_joy()";
    int rc = check_state(mc);
    if (rc == 0 && axis > kAxes && axis != MC_ALL_AXES)
        rc = ERR_MC_INVALID_AXIS;
    if (rc != 0)
        return report(mc, name, rc);
    const bool all = all_axes(axis);
    // Already on: only the axis's bit in joystick_state is set, with no library call.
    if (!all && on && mc->axis[axis].joy_on != 0) {
        mc->joystick_state = static_cast<std::uint8_t>(mc->joystick_state | (1u << axis));
        return 0;
    }
    const std::int64_t h = handle_of(mc);
    if (all)
        rc = call_entry<MWI_HandleFn>(on ? mwi::EnableJoystick : mwi::DisableJoystick, h);
    else
        rc = call_entry<MWI_AxisFn>(on ? mwi::EnableAxisJoystick : mwi::DisableAxisJoystick, h,
                                    std::int32_t{axis});
    if (rc != 0)
        return report(mc, name, rc);
    // Reads back the joystick state of each active axis with a node; every axis is checked and
    // printed, but only the first failure code is kept.
    for (std::uint16_t a = 0; a < kAxes; ++a) {
        if ((!all && a != axis) || mc->axis[a].active == 0 || !has_node(mc, a))
            continue;
        std::uint8_t enabled = 0;
        const int query = call_entry<MWI_AxisByteFn>(mwi::GetIsJoystickEnabled, h, std::int32_t{a}, &enabled);
        if (query != 0) {
            u_print_hook()("%s failed getting joystick state for %c - %s\n", op, mc->axis[a].label,
                           err_name(query));
            u_print_hook()("%s error string: %s\n", op, mwi::error_string(h));
            if (rc == 0)
                rc = query;
        } else if ((enabled != 0) != on) {
            u_print_hook()(on ? "Axis %c failed to enable joystick\n" : "Axis %c failed to disable joystick\n",
                           mc->axis[a].label);
            if (rc == 0)
                rc = ERR_MC_JOYSTICK_ENABLE;
        }
    }
    // The record changes only when every read-back agreed, so a partial failure leaves joy_on and
    // joystick_state as they were.
    if (rc != 0)
        return rc;
    for (std::uint16_t a = 0; a < kAxes; ++a) {
        if ((!all && a != axis) || mc->axis[a].active == 0)
            continue;
        mc->axis[a].joy_on = on ? 1 : 0;
        // The joystick can move the axis without this record being told, so the cached position is
        // dropped.
        if (on)
            mc->axis[a].pos = MC_POS_UNKNOWN;
    }
    // e.g. enabling axis 2 alone sets bit value 4 (1 << 2); disabling it clears only that bit.
    if (all)
        mc->joystick_state = on ? MC_JOYSTICK_ALL : 0;
    else if (on)
        mc->joystick_state = static_cast<std::uint8_t>(mc->joystick_state | (1u << axis));
    else
        mc->joystick_state = static_cast<std::uint8_t>(mc->joystick_state & ~(1u << axis));
    return 0;
}

// get_status and get_error: one axis, all (axes 0 to 5 from the library,
// without a node the family's "none" value, 6 and 7 their fixed value), or the
// controller.
int axis_query(mc_info *mc, std::uint16_t axis, std::uint16_t *out, bool status, const char *name)
{
    // For an axis without a node the error query gives 267, the library code mc_qmx_result maps to
    // ERR_MC_AXIS_INACTIVE, and the status query gives MC_STATUS_UNAVAILABLE.
    const std::uint16_t no_node = status ? MC_STATUS_UNAVAILABLE : 267;
    const std::uint16_t beyond = status ? MC_STATUS_UNAVAILABLE : MC_STATUS_UNKNOWN;
    int rc = check_state(mc);
    // Every value up to MC_CONTROLLER passes, so the controller and MC_ALL_AXES are handled below
    // before a single axis is indexed.
    if (rc == 0 && axis > MC_CONTROLLER)
        rc = ERR_MC_INVALID_AXIS;
    if (rc == 0 && out == nullptr)
        rc = ERR_INVALID_PARAM;
    if (rc != 0)
        return report(mc, name, rc);
    const std::int64_t h = handle_of(mc);
    // Fills one entry: beyond for indices at or above kAxes, no_node for an axis without a node,
    // otherwise the library's value cut to 16 bits.
    auto one = [&](std::uint16_t a, std::uint16_t &value) {
        if (a >= kAxes) {
            value = beyond;
            return 0;
        }
        if (!has_node(mc, a)) {
            value = no_node;
            return 0;
        }
        std::int32_t v = 0;
        const int r = call_entry<GetAxisStatus_MWI_fn>(status ? mwi::GetAxisStatus : mwi::GetAxisError, h,
                                                       std::int32_t{a}, &v);
        value = static_cast<std::uint16_t>(v);
        return r;
    };
    // The controller form writes only out[0].
    if (axis == MC_CONTROLLER) {
        std::int32_t v = 0;
        rc = call_entry<GetStatus_MWI_fn>(status ? mwi::GetStatus : mwi::GetError, h, &v);
        out[0] = static_cast<std::uint16_t>(v);
    } else if (axis == MC_ALL_AXES) {
        // The all-axes form writes MC_MAX_AXES entries, so out needs that many, and stops at the
        // first library failure, leaving later entries unwritten.
        for (std::uint16_t a = 0; a < MC_MAX_AXES && rc == 0; ++a)
            rc = one(a, out[a]);
    } else if (mc->axis[axis].active == 0) {
        out[0] = MC_STATUS_INACTIVE;
    } else {
        rc = one(axis, out[0]);
    }
    return report(mc, name, rc);
}

// The external closed-loop queries: 0 for an axis without a node or while the
// library lacks the group.
int closed_loop_query(mc_info *mc, std::uint16_t axis, std::uint8_t *out, mwi::Entry e, const char *name)
{
    // out is zeroed before any check, so it reads 0 on any failure, for an axis without a node,
    // and when the library lacks the closed-loop group.
    if (out != nullptr)
        *out = 0;
    int rc = single_axis(mc, axis);
    if (rc == 0 && out == nullptr)
        rc = ERR_INVALID_PARAM;
    if (rc == 0 && has_node(mc, axis) && mwi::closed_loop_bound())
        rc = call_entry<MWI_AxisByteFn>(e, handle_of(mc), std::int32_t{axis}, out);
    return report(mc, name, rc);
}

// Prints the reason when the library lacks the closed-loop group; used by the two operations that
// do not fall back to answering 0.
bool closed_loop_supported()
{
    if (mwi::closed_loop_bound())
        return true;
    u_print_hook()("Support for motion axes with external closed loop requires v1.5.1.17780 or later of the "
                   "motion DLL\n");
    return false;
}

// Fetches one event and applies it to the record.
int fetch_event(mc_info *mc, std::int32_t &kind, std::int32_t &value)
{
    // After a failed fetch kind is MC_EVENT_NONE and value 0; otherwise the first two words of the
    // library's event become kind and value.
    std::int32_t event[MWI_EVENT_VALUES] = {};
    const int rc = call_entry<GetEvent_MWI_fn>(mwi::GetEvent, handle_of(mc), event);
    kind = MC_EVENT_NONE;
    value = 0;
    if (rc != 0)
        return rc;
    kind = event[0];
    value = event[1];
    switch (kind) {
    // The kill switch and a reset change mc_state at once, so the next check_state reports them.
    case MC_EVENT_ESTOP:
        mc->mc_state = MC_STATE_ESTOP;
        break;
    case MC_EVENT_RESET:
        mc->mc_state = MC_STATE_RESET;
        break;
    case MC_EVENT_POS_REPORT:
        // Reports of the first seconds after switching them on may describe the
        // stage as it was before.
        if (now_seconds() - mc->pos_report_start < kReportQuietSeconds * vx::platform::time_scale())
            break;
        // Refreshes every pos_rep from the library, FLT_MAX where the axis has no node or no
        // readable position; read failures are not returned.
        for (std::uint16_t a = 0; a < MC_MAX_AXES; ++a) {
            std::int32_t counts = 0;
            int read = 0;
            mc->axis[a].pos_rep = has_node(mc, a) && read_counts(mc, a, counts, read)
                                      ? mc_counts_to_units(mc, a, counts)
                                      : FLT_MAX;
        }
        break;
    // Function-key events are turned into no event, as this family's function-key slots are
    // Nothing stubs.
    case MC_EVENT_FKEY:
        kind = MC_EVENT_NONE;
        break;
    default:
        break;
    }
    return 0;
}

// One round of the homing poll: true while a listed axis moves.
int any_moving(mc_info *mc, const std::uint16_t *list, int n, bool &moving)
{
    // Stops at the first listed axis whose status is exactly MC_STATUS_MOVING; a failed status
    // query ends the round with its code.
    moving = false;
    for (int i = 0; i < n && !moving; ++i) {
        std::int32_t status = 0;
        if (const int rc = call_entry<GetAxisStatus_MWI_fn>(mwi::GetAxisStatus, handle_of(mc),
                                                             std::int32_t{list[i]}, &status))
            return rc;
        moving = status == MC_STATUS_MOVING;
    }
    return 0;
}

void settle()
{
    vx::platform::sleep_ms(kSettleMs);
}

// The fixed type and joystick-axis count this family reports through the table's value slots.
int controller_type(mc_info *) noexcept
{
    return MC_TYPE_WRAPPER;
}

int joystick_axes(mc_info *) noexcept
{
    return kAxes;
}

// The device worker's input query: 1 only when the library provides HasEvent and it reports an
// event for the handle.
int has_event(std::int64_t comm)
{
    auto f = mwi::fn<HasEvent_MWI_fn>(mwi::HasEvent);
    return f != nullptr && f(comm) != 0 ? 1 : 0;
}

// Written by the open before the controller is registered; read by the device
// worker afterwards.
dev_mc_link g_link = {3, 0, nullptr, -1, &has_event};

// Starts from a copy of the closed table, so any slot not assigned here, unused13 among them,
// keeps returning ERR_MC_NOT_AVAIL. The steady-state velocity and function-key slots get Nothing
// stubs, which succeed.
vx::motion::Backend make_wrapper()
{
    using vx::motion::stubs::Nothing;
    namespace stubs = vx::motion::stubs;
    vx::motion::Backend b = vx::motion::closed_backend();
    b.get_axis_config = &mc_get_axis_config_qmx;
    b.set_accel = &mc_set_accel_qmx;
    b.set_velocity = &mc_set_velocity_qmx;
    stubs::set(b.set_ss_vel, Nothing{});
    b.set_mode = &mc_set_mode_qmx;
    stubs::set(b.enable_fkey, Nothing{});
    stubs::set(b.disable_fkey, Nothing{});
    b.enable_joy = &mc_enable_joystick_qmx;
    b.disable_joy = &mc_disable_joystick_qmx;
    b.enable_pos_report = &mc_enable_pos_report_qmx;
    b.disable_pos_report = &mc_disable_pos_report_qmx;
    b.move = &mc_move_qmx;
    b.stop = &mc_stop_qmx;
    b.get_status = &mc_get_status_qmx;
    b.get_error = &mc_get_error_qmx;
    b.get_ipos = &mc_get_ipos_qmx;
    b.get_revision = &mc_get_revision_qmx;
    stubs::set(b.fkey_label, Nothing{});
    b.z_home = &mc_z_home_qmx;
    b.find_home = &mc_find_home_qmx;
    b.get_event = &mc_get_event_qmx;
    b.process_events = &mc_process_events_qmx;
    b.get_config = &mc_get_config_qmx;
    b.home_state = &mc_home_state_qmx;
    b.axis_pos_report = &mc_axis_pos_report_qmx;
    b.get_type = &controller_type;
    // Must follow the copy of the closed table: it turns the stage-feature slots from Unavailable
    // into Nothing stubs.
    stubs::set_without_stage_features(b);
    b.queue_joystick = &mc_queue_joystick_qmx;
    b.home_multiple_axes = &mc_home_multiple_axes_qmx;
    b.get_joystick_axes = &joystick_axes;
    b.get_supports_external_closed_loop = &mc_get_supports_external_closed_loop_qmx;
    b.get_external_closed_loop_enabled = &mc_get_external_closed_loop_enabled_qmx;
    b.set_external_closed_loop_enabled = &mc_set_external_closed_loop_enabled_qmx;
    b.get_external_closed_loop_amp_fault = &mc_get_external_closed_loop_amp_fault_qmx;
    b.set_align_view_indicator = &mc_set_align_view_indicator_qmx;
    b.close_comm = &mc_close_comm_qmx;
    b.open_comm = &mc_open_comm_qmx;
    b.flush = &mc_flush_qmx;
    return b;
}

}  // namespace

namespace vx::motion {

const Backend &wrapper_backend() noexcept
{
    // Built on first call; the closed table it copies is built on first use too, so static
    // initialisation order does not matter.
    static const Backend wrapper = make_wrapper();
    return wrapper;
}

namespace qmx {

const dev_mc_link &link() noexcept
{
    return g_link;
}

// Stores the handle that has_event is called with once the link is registered.
void set_link_comm(std::int64_t comm) noexcept
{
    g_link.comm = comm;
}

// Prints the name, the code and the library's error text only on failure, with handle -1 when
// there is no record, and returns rc so callers can end with it.
int report(const mc_info *mc, const char *name, int rc)
{
    if (rc != 0)
        u_print_hook()("%s failed: %s; %s\n", name, err_name(rc), mwi::error_string(mc != nullptr ? mc->comm : -1));
    return rc;
}

}  // namespace qmx
}  // namespace vx::motion

extern "C" {

int mc_bind_qmx(void)
{
    return mwi::bind();
}

int mc_qmx_result(int32_t wrapper_code)
{
    // Codes not listed become ERR_MC_MISC; several library codes share one catalogue code, e.g. 18
    // and 19 both give ERR_MC_AXIS_AT_LIMIT.
    switch (wrapper_code) {
    case 0:
        return 0;
    case 12:
        return ERR_MC_AXIS_BUSY;
    case 17:
        return ERR_MC_NO_HOME;
    case 18:
    case 19:
        return ERR_MC_AXIS_AT_LIMIT;
    case 21:
        return ERR_MC_KILL_SWITCH;
    case 22:
        return ERR_MC_JOYSTICK_ENABLE;
    case 256:
    case 275:
        return ERR_MC_COMM;
    case 267:
        return ERR_MC_AXIS_INACTIVE;
    case 268:
    case 269:
    case 270:
        return ERR_MC_CONFIG;
    case 271:
    case 274:
        return ERR_MC_NEEDS_RESET;
    case 276:
        return ERR_CAN_NODE_NOT_AVAIL;
    case 277:
        return ERR_MC_CONFIRM_INIT;
    case 278:
        return ERR_MC_CONFIG_MISSING;
    case 279:
        return ERR_MC_CONFIG_CORRUPT;
    default:
        return ERR_MC_MISC;
    }
}

int mc_load_axes_qmx(mc_info *mc)
{
    if (mc == nullptr)
        return ERR_MC_NOT_AVAIL;
    const std::int64_t h = handle_of(mc);
    int rc = 0;
    // Stops after the first axis whose configuration cannot be read; that axis is left inactive
    // and later axes are not visited.
    for (std::uint16_t a = 0; a < MC_MAX_AXES && rc == 0; ++a) {
        mc_axis &axis = mc->axis[a];
        const std::int32_t n = a;
        char label = 0;
        // Axes at or past kAxes and axes without a library label get the default label and stay
        // inactive; a missing label is not an error.
        if (a >= kAxes || call_entry<GetLabel_MWI_fn>(mwi::GetLabel, h, n, &label) != 0) {
            axis.label = kDefaultLabels[a];
            axis.active = 0;
        } else {
            axis.label = label;
            // Fixed defaults for fields the library does not report; joy_on and pos_report_on
            // start at 1 and the position is unknown until read.
            axis.steps = 1;
            axis.microsteps = 1;
            axis.limit_sw = 1;
            axis.rate_mult = 16;
            axis.mode = MC_MODE_RELATIVE;
            axis.home = 0;
            axis.joy_on = 1;
            axis.pos_report_on = 1;
            axis.backlash = 0;
            axis.user_zero = 0;
            axis.user_zero_set = 0;
            axis.can_closed_loop = 0;
            axis.pos = MC_POS_UNKNOWN;
            axis.pos_rep = FLT_MAX;
            std::int16_t node = -1;
            double acceleration = 0;
            double velocity = 0;
            // Each getter runs only if the one before it succeeded; rc ends as the first failure,
            // which leaves the axis inactive.
            if ((rc = call_entry<GetNodeId_MWI_fn>(mwi::GetNodeId, h, n, &node)) == 0 &&
                (rc = call_entry<MWI_AxisFloatFn>(mwi::GetPitch, h, n, &axis.pitch)) == 0 &&
                (rc = call_entry<GetHomeType_MWI_fn>(mwi::GetHomeType, h, n, &axis.home_type)) == 0 &&
                (rc = call_entry<MWI_AxisFloatFn>(mwi::GetTravelZero, h, n, &axis.zero)) == 0 &&
                (rc = call_entry<MWI_AxisFloatFn>(mwi::GetTravelMin, h, n, &axis.min)) == 0 &&
                (rc = call_entry<MWI_AxisFloatFn>(mwi::GetTravelMax, h, n, &axis.max)) == 0 &&
                (rc = call_entry<MWI_AxisDoubleFn>(mwi::GetAcceleration, h, n, &acceleration)) == 0)
                rc = call_entry<MWI_AxisDoubleFn>(mwi::GetVelocity, h, n, &velocity);
            if (node != -1)
                axis.node_id = static_cast<std::int16_t>(node + 1);
            // The controller's acceleration and velocity as the family's
            // programmed values (the inverse of set_accel and set_velocity).
            const double accel = 9.77e8 / (acceleration * axis.rate_mult);
            // Kept within 1 to 0x7FFF: zero, negative or NaN acceleration, or a quotient above
            // 0x7FFF, gives 0x7FFF; e.g. acceleration 1.0e6 with rate_mult 16 gives 9.77e8 / 1.6e7
            // = 61.06, stored as 61.
            axis.accel = !(acceleration > 0) || !(accel <= 0x7FFF) ? std::int16_t{0x7FFF}
                         : std::lround(accel) == 0 ? std::int16_t{1}
                                                   : static_cast<std::int16_t>(std::lround(accel));
            // e.g. velocity 1000 with rate_mult 16 gives 1000 * 16 * 32768 / 8000000 = 65.54,
            // stored as 66; the result is kept within 1 to 0x3FFF.
            const double rate = velocity * axis.rate_mult * 32768.0 / 8000000.0;
            axis.rate = !(rate > 0) ? std::uint16_t{1}
                        : rate >= 0x3FFF ? std::uint16_t{0x3FFF}
                                         : static_cast<std::uint16_t>(std::max(1L, std::lround(rate)));
            axis.active = rc == 0 ? 1 : 0;
        }
        std::int32_t error = 0;
        call_entry<GetError_MWI_fn>(mwi::GetError, h, &error);
    }
    return report(mc, "mc_load_axes_qmx", rc);
}

int mc_get_axis_config_qmx(mc_info *mc, uint16_t axis, int32_t *config)
{
    // config is zeroed first, so it stays 0 on failure and for an axis without a node.
    if (config != nullptr)
        *config = 0;
    int rc = single_axis(mc, axis);
    if (rc == 0 && config == nullptr)
        rc = ERR_INVALID_PARAM;
    std::int16_t type = 0;
    if (rc == 0 && has_node(mc, axis) &&
        (rc = call_entry<GetHomeType_MWI_fn>(mwi::GetHomeType, handle_of(mc), std::int32_t{axis}, &type)) == 0)
        *config = type;
    return report(mc, "mc_get_axis_config_qmx", rc);
}

int mc_set_accel_qmx(mc_info *mc, uint16_t axis, uint16_t value)
{
    int rc = check_state(mc);
    // The value goes into the signed accel field, so 0 and anything with the top bit set are
    // refused.
    if (rc == 0 && (value == 0 || (value & 0x8000u) != 0))
        rc = ERR_PARAM_OUT_OF_RANGE;
    if (rc == 0) {
        rc = set_axis_value(mc, axis, [&](std::uint16_t a) {
            mc_axis &x = mc->axis[a];
            const int r = call_entry<MWI_SetAxisDoubleFn>(mwi::SetAcceleration, handle_of(mc), std::int32_t{a},
                                                          vx::motion::counts_per_second2(value, x.rate_mult));
            // The record keeps the programmed value only after the library accepted the converted
            // rate.
            if (r == 0)
                x.accel = static_cast<std::int16_t>(value);
            return r;
        });
    }
    return report(mc, "mc_set_accel_qmx", rc);
}

int mc_set_velocity_qmx(mc_info *mc, uint16_t axis, uint16_t value)
{
    int rc = check_state(mc);
    // Accepted range 1 to 0x3FFF, the same range mc_load_axes_qmx keeps when it derives rate.
    if (rc == 0 && (value == 0 || value > 0x3FFF))
        rc = ERR_PARAM_OUT_OF_RANGE;
    if (rc == 0) {
        rc = set_axis_value(mc, axis, [&](std::uint16_t a) {
            mc_axis &x = mc->axis[a];
            const int r = call_entry<MWI_SetAxisDoubleFn>(mwi::SetVelocity, handle_of(mc), std::int32_t{a},
                                                          vx::motion::counts_per_second(value, x.rate_mult));
            if (r == 0)
                x.rate = value;
            return r;
        });
    }
    return report(mc, "mc_set_velocity_qmx", rc);
}

int mc_set_mode_qmx(mc_info *mc, uint16_t axis, uint16_t mode)
{
    int rc = check_state(mc);
    if (rc == 0 && mode > MC_MODE_ABSOLUTE)
        rc = ERR_PARAM_OUT_OF_RANGE;
    // A single axis already in the requested mode returns at once, with no library call and no
    // report; the all-axes form always calls the library.
    if (rc == 0 && !all_axes(axis) && axis < MC_MAX_AXES && mc->axis[axis].mode == mode)
        return 0;
    if (rc == 0) {
        rc = set_axis_value(mc, axis, [&](std::uint16_t a) {
            const int r = call_entry<SetMoveMode_MWI_fn>(mwi::SetMoveMode, handle_of(mc), std::int32_t{a},
                                                         std::int32_t{mode});
            if (r == 0)
                mc->axis[a].mode = mode;
            return r;
        });
    }
    return report(mc, "mc_set_mode_qmx", rc);
}

int mc_enable_joystick_qmx(mc_info *mc, uint16_t axis)
{
    return switch_joystick(mc, axis, true);
}

int mc_disable_joystick_qmx(mc_info *mc, uint16_t axis)
{
    return switch_joystick(mc, axis, false);
}

int mc_queue_joystick_qmx(mc_info *mc, uint16_t axis, int action)
{
    int rc = check_state(mc);
    if (rc == 0 && axis >= kAxes)
        rc = ERR_MC_INVALID_AXIS;
    if (rc != 0)
        return report(mc, "mc_queue_joystick_qmx", rc);
    // Action 0 switches the axis's joystick on and 1 off; any other action succeeds doing nothing.
    if (action == 0)
        return switch_joystick(mc, axis, true);
    if (action == 1)
        return switch_joystick(mc, axis, false);
    return 0;
}

int mc_enable_pos_report_qmx(mc_info *mc)
{
    int rc = check_state(mc);
    // Calling again while reports are on leaves the quiet window's start time unchanged.
    if (rc == 0 && mc->pos_report_state != 1) {
        rc = call_entry<MWI_HandleFn>(mwi::EnablePositionReports, handle_of(mc));
        if (rc == 0) {
            mc->pos_report_start = now_seconds();
            mc->pos_report_state = 1;
        }
    }
    return report(mc, "mc_enable_pos_report_qmx", rc);
}

int mc_disable_pos_report_qmx(mc_info *mc)
{
    int rc = check_state(mc);
    // Unlike enabling, this calls the library even when reports are already off.
    if (rc == 0)
        rc = call_entry<MWI_HandleFn>(mwi::DisablePositionReports, handle_of(mc));
    if (rc == 0)
        mc->pos_report_state = 0;
    return report(mc, "mc_disable_pos_report_qmx", rc);
}

int mc_axis_pos_report_qmx(mc_info *mc, uint16_t axis, int on)
{
    int rc = check_state(mc);
    // The library feature test comes before the axis test, so a library without the feature
    // refuses any axis.
    if (rc == 0 && !mc_supports(3, mc, 0))
        rc = ERR_MC_NOT_SUPPORTED_IN_DLL_VERSION;
    if (rc == 0 && axis > kAxes && axis != MC_ALL_AXES) {
        u_print_hook()("axis %d\n", int{axis});
        rc = ERR_MC_INVALID_AXIS;
    }
    if (rc != 0)
        return report(mc, "mc_axis_pos_report_qmx", rc);
    const bool all = axis == MC_ALL_AXES;
    for (std::uint16_t a = 0; a < MC_MAX_AXES && rc == 0; ++a) {
        if (!all && a != axis)
            continue;
        // In the all-axes form an axis without a node gets no library call and pos_report_on 0; a
        // single axis without a node just takes the requested flag.
        if (has_node(mc, a))
            rc = call_entry<MWI_SetAxisByteFn>(mwi::SetPositionReport, handle_of(mc), std::int32_t{a},
                                               std::uint8_t(on != 0 ? 1 : 0));
        if (rc == 0)
            mc->axis[a].pos_report_on = on != 0 && (!all || has_node(mc, a)) ? 1 : 0;
    }
    return report(mc, "mc_axis_pos_report_qmx", rc);
}

int mc_move_qmx(mc_info *mc, uint16_t axis, float value)
{
    int rc = check_state(mc);
    if (rc == 0 && axis >= kAxes)
        rc = ERR_MC_INVALID_AXIS;
    if (rc != 0)
        return report(mc, "mc_move_qmx", rc);
    mc_axis &a = mc->axis[axis];
    // Refused while the axis's joystick is on, before any conversion or library call.
    if (a.joy_on != 0) {
        u_print_hook()("mc_move_qmx failed: joy_on\n");
        return ERR_MC_MISC;
    }
    std::int32_t counts = 0;
    rc = vx::motion::move_counts(mc, axis, value, counts);
    if (rc == 0)
        rc = call_entry<Move_MWI_fn>(mwi::Move, handle_of(mc), std::int32_t{axis}, counts);
    // Called whatever the outcome, with rc, so the cached position follows the move's success or
    // failure.
    vx::motion::note_move(a, rc, counts);
    return report(mc, "mc_move_qmx", rc);
}

int mc_stop_qmx(mc_info *mc, uint16_t axis)
{
    int rc = check_state(mc);
    if (rc == 0 && (axis == 7 || axis > MC_ALL_AXES))
        rc = ERR_MC_INVALID_AXIS;
    if (rc == 0) {
        if (all_axes(axis))
            rc = call_entry<MWI_HandleFn>(mwi::Stop, handle_of(mc));
        else
            rc = call_entry<MWI_AxisFn>(mwi::StopAxis, handle_of(mc), std::int32_t{axis});
        // Cached positions are dropped even when the library stop failed.
        forget_positions(mc, all_axes(axis) ? MC_ALL_AXES : axis);
    }
    return report(mc, "mc_stop_qmx", rc);
}

int mc_get_status_qmx(mc_info *mc, uint16_t axis, uint16_t *status)
{
    return axis_query(mc, axis, status, true, "mc_get_status_qmx");
}

int mc_get_error_qmx(mc_info *mc, uint16_t axis, uint16_t *error)
{
    return axis_query(mc, axis, error, false, "mc_get_error_qmx");
}

int mc_get_ipos_qmx(mc_info *mc, uint16_t axis, int32_t *counts)
{
    int rc = check_state(mc);
    if (rc == 0 && axis >= 7 && axis != MC_ALL_AXES)
        rc = ERR_MC_INVALID_AXIS;
    if (rc == 0 && counts == nullptr)
        rc = ERR_INVALID_PARAM;
    if (rc != 0)
        return report(mc, "mc_get_ipos_qmx", rc);
    const bool all = axis == MC_ALL_AXES;
    // Every output slot starts as MC_POS_UNKNOWN, so axes without a node or a readable position
    // stay unknown while the call succeeds.
    for (int i = 0; i < (all ? MC_MAX_AXES : 1); ++i)
        counts[i] = MC_POS_UNKNOWN;
    // Only the single form requires the axis to be active and homed; the all-axes form reads any
    // axis with a node.
    if (!all && mc->axis[axis].active == 0)
        rc = ERR_MC_AXIS_INACTIVE;
    else if (!all && mc->axis[axis].home == 0)
        rc = ERR_MC_NO_HOME;
    for (std::uint16_t a = 0; a < kAxes && rc == 0; ++a) {
        if ((!all && a != axis) || !has_node(mc, a))
            continue;
        std::int32_t value = 0;
        if (read_counts(mc, a, value, rc))
            counts[all ? a : 0] = value;
    }
    return report(mc, "mc_get_ipos_qmx", rc);
}

int mc_get_revision_qmx(mc_info *mc, uint16_t *major, uint16_t *minor)
{
    int rc = check_state(mc);
    if (rc == 0) {
        // A fixed revision 1.0, set without asking the library and printed.
        mc->fw_major = 1;
        mc->fw_minor = 0;
        if (major != nullptr)
            *major = 1;
        if (minor != nullptr)
            *minor = 0;
        u_print_hook()("Motion Controller Firmware version: major = %hu\tminor = %hu\n", mc->fw_major,
                       mc->fw_minor);
    }
    return report(mc, "mc_get_revision_qmx", rc);
}

int mc_get_config_qmx(mc_info *mc, char *name, uint16_t *major, uint16_t *minor)
{
    int rc = check_state(mc);
    if (rc == 0) {
        if (name != nullptr)
            std::snprintf(name, 16, "%s", "file.cfg");
        if (major != nullptr)
            *major = 1;
        if (minor != nullptr)
            *minor = 0;
    }
    return report(mc, "mc_get_config_qmx", rc);
}

// Homes the record's z_axis through the multiple-axis routine; the system id is not used.
int mc_z_home_qmx(mc_info *mc, uint32_t)
{
    if (mc == nullptr)
        return ERR_MC_NOT_AVAIL;
    const uint16_t list[] = {mc->z_axis};
    return mc_home_multiple_axes_qmx(mc, list, 1, 0);
}

int mc_find_home_qmx(mc_info *mc, uint16_t axis)
{
    // One axis through the same routine as multiple-axis homing.
    const uint16_t list[] = {axis};
    return mc_home_multiple_axes_qmx(mc, list, 1, 0);
}

int mc_home_multiple_axes_qmx(mc_info *mc, const uint16_t *axes, int count, uint32_t)
{
    constexpr const char *kName = "mc_home_multiple_axes_qmx";
    int rc = check_state(mc);
    if (rc == 0 && (count < 0 || count > MC_MAX_AXES || (axes == nullptr && count > 0)))
        rc = ERR_INVALID_PARAM;
    if (rc != 0)
        return report(mc, kName, rc);
    const std::int64_t h = handle_of(mc);
    // The axes to home, and for a special-home axis with a user zero the zero U
    // and the machine position M it had, to re-base the zero afterwards.
    std::uint16_t list[MC_MAX_AXES];
    float user_zero[MC_MAX_AXES];
    float machine[MC_MAX_AXES];
    bool rebase[MC_MAX_AXES] = {};
    int n = 0;
    int rounds = kHomeRounds;
    // Axes at or above kAxes are skipped; an inactive axis or one without a node ends the scan
    // with ERR_MC_AXIS_INACTIVE before anything moves.
    for (int i = 0; i < count && rc == 0; ++i) {
        const std::uint16_t a = axes[i];
        if (a >= kAxes)
            continue;
        mc_axis &x = mc->axis[a];
        if (x.active == 0 || !has_node(mc, a)) {
            rc = ERR_MC_AXIS_INACTIVE;
            break;
        }
        // e.g. user zero U = 2 and mc_get_pos giving 3 store M = 5; after a successful home
        // user_zero becomes 2 - 5 = -3.
        if (x.home_type == MC_HOME_TYPE_SPECIAL && x.home != 0 && x.user_zero_set != 0) {
            float here = 0;
            rc = mc_get_pos(mc, a, &here);
            user_zero[n] = x.user_zero;
            machine[n] = here + x.user_zero;
            rebase[n] = true;
        }
        // Cleared now, so a failure anywhere below leaves the axis unhomed.
        x.home = 0;
        if (a == mc->z_axis)
            rounds = kHomeRoundsWithZ;
        list[n++] = a;
    }
    bool joysticks_off = false;
    // All joysticks are switched off before homing; if that fails nothing is homed, and they are
    // switched back on only when switching off worked.
    if (rc == 0 && n > 0) {
        rc = mc_disable_joystick_qmx(mc, MC_ALL_AXES);
        if (rc != 0) {
            u_print_hook()("mc_home_multiple_axes_qmx: error executing mc_disable_joystick\n");
            u_print_hook()("mc_home_multiple_axes_qmx() error string: %s\n", mwi::error_string(h));
        }
        joysticks_off = rc == 0;
    }
    // Homing starts on each axis in turn; the first failed start ends the routine.
    for (int i = 0; i < n && rc == 0; ++i)
        rc = call_entry<MWI_AxisFn>(mwi::FindHome, h, std::int32_t{list[i]});
    bool moving = n > 0;
    // Polls until no listed axis moves, the rounds run out or the abort check fires; an abort
    // stops every axis and gives ERR_DUNEPORT_ABORTED.
    for (int round = 0; rc == 0 && moving && round < rounds; ++round) {
        rc = any_moving(mc, list, n, moving);
        if (rc == 0 && u_abort_check(mc) != 0) {
            mc_stop_qmx(mc, MC_ALL_AXES);
            settle();
            rc = ERR_DUNEPORT_ABORTED;
        }
        if (rc == 0 && moving)
            vx::platform::sleep_ms(kHomePollMs);
    }
    // Still moving after the last round: the stage is stopped and the result is
    // ERR_MC_CANT_FIND_HOME.
    if (rc == 0 && moving) {
        call_entry<MWI_HandleFn>(mwi::Stop, h);
        settle();
        rc = ERR_MC_CANT_FIND_HOME;
    }
    // Motion ending is not enough: each axis's home state is read back, and a zero state fails the
    // call.
    for (int i = 0; i < n && rc == 0; ++i) {
        const mc_axis &x = mc->axis[list[i]];
        std::uint8_t homed = 0;
        const int r = call_entry<MWI_AxisByteFn>(mwi::GetHomeState, h, std::int32_t{list[i]}, &homed);
        if (r != 0) {
            u_print_hook()("mc_home_multiple_axes_qmx() failed getting home state for %c - %s\n", x.label,
                           err_name(r));
            u_print_hook()("mc_home_multiple_axes_qmx() error string: %s\n", mwi::error_string(h));
            rc = r;
        } else if (homed == 0) {
            u_print_hook()("mc_home_multiple_axes_qmx() failed to home axis %c\n", x.label);
            rc = ERR_MC_CANT_FIND_HOME;
        }
    }
    // Cached positions of the listed axes are dropped in every case; home, corrections and user
    // zero change only when the whole routine succeeded.
    for (int i = 0; i < n; ++i) {
        mc_axis &x = mc->axis[list[i]];
        forget_positions(mc, list[i]);
        if (rc != 0)
            continue;
        x.home = 1;
        if (x.home_type == MC_HOME_TYPE_SPECIAL)
            mc_free_axis_corrections(&x);
        if (rebase[i])
            x.user_zero = user_zero[i] - machine[i];
    }
    if (joysticks_off) {
        // Switches on the joysticks of all axes, not only those on before; a failure here becomes
        // the result only if homing itself succeeded.
        const int r = mc_enable_joystick_qmx(mc, MC_ALL_AXES);
        if (r != 0) {
            u_print_hook()("mc_home_multiple_axes_qmx: error executing mc_enable_joystick\n");
            u_print_hook()("mc_home_multiple_axes_qmx() error string: %s\n", mwi::error_string(h));
            if (rc == 0)
                rc = r;
        }
    }
    // On any failure the whole stage is stopped after the report.
    if (rc != 0) {
        report(mc, kName, rc);
        call_entry<MWI_HandleFn>(mwi::Stop, h);
    }
    return rc;
}

int mc_home_state_qmx(mc_info *mc, uint16_t axis, uint8_t *homed)
{
    // homed is zeroed first, so an axis without a node reads 0 and its home flag is cleared.
    if (homed != nullptr)
        *homed = 0;
    int rc = check_state(mc);
    if (rc == 0 && axis >= MC_MAX_AXES)
        rc = ERR_MC_INVALID_AXIS;
    if (rc == 0 && homed == nullptr)
        rc = ERR_INVALID_PARAM;
    if (rc == 0 && has_node(mc, axis))
        rc = call_entry<MWI_AxisByteFn>(mwi::GetHomeState, handle_of(mc), std::int32_t{axis}, homed);
    if (rc == 0)
        mc->axis[axis].home = *homed != 0 ? 1 : 0;
    return report(mc, "mc_home_state_qmx", rc);
}

// Refreshes home for each axis below kAxes; an axis without a node is marked unhomed, and the
// first library failure ends the loop.
int mc_update_home_states_qmx(mc_info *mc)
{
    int rc = check_state(mc);
    for (std::uint16_t a = 0; a < kAxes && rc == 0; ++a) {
        std::uint8_t homed = 0;
        if (has_node(mc, a))
            rc = call_entry<MWI_AxisByteFn>(mwi::GetHomeState, handle_of(mc), std::int32_t{a}, &homed);
        mc->axis[a].home = homed != 0 ? 1 : 0;
    }
    return report(mc, "mc_update_home_states_qmx", rc);
}

int mc_get_event_qmx(mc_info *mc, int32_t *kind, int32_t *value)
{
    if (const int rc = vx::motion::begin_event_query(mc, kind, value); rc != 0)
        return rc;
    // The controller state may already report the kill switch or a reset: the
    // event is fetched all the same, so that the next one can tell the change.
    const int state = check_state(mc);
    const int rc = fetch_event(mc, *kind, *value);
    // A fetch failure takes precedence; otherwise an event fetched while the state check fails
    // comes back with that state's code.
    return report(mc, "mc_get_event_qmx", rc != 0 ? rc : state);
}

// Takes one event so its state and position changes reach the record, and discards the event
// itself.
void mc_process_events_qmx(mc_info *mc)
{
    if (mc == nullptr)
        return;
    std::int32_t kind = 0;
    std::int32_t value = 0;
    fetch_event(mc, kind, value);
}

int mc_get_supports_external_closed_loop_qmx(mc_info *mc, uint16_t axis, uint8_t *out)
{
    return closed_loop_query(mc, axis, out, mwi::GetSupportsExternalClosedLoop,
                             "mc_get_supports_external_closed_loop_qmx");
}

int mc_get_external_closed_loop_enabled_qmx(mc_info *mc, uint16_t axis, uint8_t *out)
{
    return closed_loop_query(mc, axis, out, mwi::GetExternalClosedLoopEnabled,
                             "mc_get_external_closed_loop_enabled_qmx");
}

int mc_set_external_closed_loop_enabled_qmx(mc_info *mc, uint16_t axis, uint8_t enable)
{
    int rc = single_axis(mc, axis);
    // Returns without a report, as closed_loop_supported has printed its own message.
    if (rc == 0 && !closed_loop_supported())
        return ERR_MC_NOT_SUPPORTED_IN_DLL_VERSION;
    if (rc == 0 && has_node(mc, axis))
        rc = call_entry<MWI_SetAxisByteFn>(mwi::SetExternalClosedLoopEnabled, handle_of(mc), std::int32_t{axis},
                                           std::uint8_t(enable != 0 ? 1 : 0));
    return report(mc, "mc_set_external_closed_loop_enabled_qmx", rc);
}

// Unlike the two closed-loop getters, this query is refused when the library lacks the closed-loop
// group instead of answering 0.
int mc_get_external_closed_loop_amp_fault_qmx(mc_info *mc, uint16_t axis, uint8_t *out)
{
    if (out != nullptr)
        *out = 0;
    int rc = single_axis(mc, axis);
    if (rc == 0 && out == nullptr)
        rc = ERR_INVALID_PARAM;
    if (rc == 0 && !closed_loop_supported())
        return ERR_MC_NOT_SUPPORTED_IN_DLL_VERSION;
    if (rc == 0 && has_node(mc, axis))
        rc = call_entry<MWI_AxisByteFn>(mwi::GetExternalClosedLoopAmplifierFault, handle_of(mc),
                                        std::int32_t{axis}, out);
    return report(mc, "mc_get_external_closed_loop_amp_fault_qmx", rc);
}

int mc_set_align_view_indicator_qmx(mc_info *mc, int on)
{
    int rc = check_state(mc);
    if (rc == 0 && !mwi::has(mwi::SetAlignViewIndicator)) {
        u_print_hook()("Support for setting the align/view indicator requires v1.5.1.17787 or later of the motion "
                       "DLL\n");
        return ERR_MC_NOT_SUPPORTED_IN_DLL_VERSION;
    }
    // The library call takes no axis; it is made once for each axis with a node, stopping at the
    // first failure.
    for (std::uint16_t a = 0; a < kAxes && rc == 0; ++a) {
        if (has_node(mc, a))
            rc = call_entry<SetAlignViewIndicator_MWI_fn>(mwi::SetAlignViewIndicator, handle_of(mc),
                                                          std::uint8_t(on != 0 ? 1 : 0));
    }
    return report(mc, "mc_set_align_view_indicator_qmx", rc);
}

// Nothing is buffered on this family's side, so any non-null record succeeds.
int mc_flush_qmx(mc_info *mc)
{
    return mc == nullptr ? ERR_MC_NOT_AVAIL : 0;
}

}  // extern "C"
