// The one back-end operation table and its owner.
#include "motion/backend.hpp"

#include <cctype>
#include <cstring>

#include "core/errors.h"
#include "core/print.h"
#include "motion/backend_stubs.hpp"

namespace vx::motion {

namespace {

// The closed table's event pump: with no controller selected there is nothing to read, so it does
// nothing instead of returning a code.
void nothing_to_process(mc_info *) noexcept {}
// Fixed answers the closed table gives for the controller type and the joystick-axis count, used
// while no family is selected.
int closed_type(mc_info *) noexcept
{
    return 0;
}
int closed_joystick_axes(mc_info *) noexcept
{
    return 8;
}

// Fills each slot listed here with the Unavailable stub, except process_events, get_type and
// get_joystick_axes, which get the fixed functions above. A family that starts from a copy of this
// table keeps ERR_MC_NOT_AVAIL in any slot it does not assign.
Backend make_closed()
{
    using stubs::Unavailable;
    Backend b{};
    stubs::set(b.get_axis_config, Unavailable{});
    stubs::set(b.set_accel, Unavailable{});
    stubs::set(b.set_velocity, Unavailable{});
    stubs::set(b.set_ss_vel, Unavailable{});
    stubs::set(b.set_mode, Unavailable{});
    stubs::set(b.enable_fkey, Unavailable{});
    stubs::set(b.disable_fkey, Unavailable{});
    stubs::set(b.enable_joy, Unavailable{});
    stubs::set(b.disable_joy, Unavailable{});
    stubs::set(b.enable_pos_report, Unavailable{});
    stubs::set(b.disable_pos_report, Unavailable{});
    stubs::set(b.move, Unavailable{});
    stubs::set(b.unused13, Unavailable{});
    stubs::set(b.stop, Unavailable{});
    stubs::set(b.get_status, Unavailable{});
    stubs::set(b.get_error, Unavailable{});
    stubs::set(b.get_ipos, Unavailable{});
    stubs::set(b.get_revision, Unavailable{});
    stubs::set(b.fkey_label, Unavailable{});
    stubs::set(b.z_home, Unavailable{});
    stubs::set(b.find_home, Unavailable{});
    stubs::set(b.get_event, Unavailable{});
    b.process_events = &nothing_to_process;
    stubs::set(b.get_config, Unavailable{});
    stubs::set(b.home_state, Unavailable{});
    stubs::set(b.axis_pos_report, Unavailable{});
    b.get_type = &closed_type;
    stubs::set(b.vect_motion, Unavailable{});
    stubs::set(b.get_vect_motion, Unavailable{});
    stubs::set(b.queue_joystick, Unavailable{});
    stubs::set(b.delay_motion, Unavailable{});
    stubs::set(b.get_delay_motion, Unavailable{});
    stubs::set(b.home_multiple_axes, Unavailable{});
    stubs::set(b.cancel_delayed_motion, Unavailable{});
    stubs::set(b.clamp_stage, Unavailable{});
    stubs::set(b.unclamp_stage, Unavailable{});
    stubs::set(b.enable_auto_clamp, Unavailable{});
    stubs::set(b.disable_auto_clamp, Unavailable{});
    stubs::set(b.enable_auto_focus, Unavailable{});
    stubs::set(b.disable_auto_focus, Unavailable{});
    stubs::set(b.auto_focus_zero_set, Unavailable{});
    stubs::set(b.auto_focus_zero_clear, Unavailable{});
    stubs::set(b.is_auto_focus_enabled, Unavailable{});
    stubs::set(b.is_auto_focus_zero_set, Unavailable{});
    stubs::set(b.is_stage_clamped, Unavailable{});
    b.get_joystick_axes = &closed_joystick_axes;
    stubs::set(b.get_supports_external_closed_loop, Unavailable{});
    stubs::set(b.get_external_closed_loop_enabled, Unavailable{});
    stubs::set(b.set_external_closed_loop_enabled, Unavailable{});
    stubs::set(b.get_external_closed_loop_amp_fault, Unavailable{});
    stubs::set(b.set_align_view_indicator, Unavailable{});
    stubs::set(b.close_comm, Unavailable{});
    stubs::set(b.open_comm, Unavailable{});
    stubs::set(b.flush, Unavailable{});
    return b;
}

// The table's state: which family is selected and for which record (none: the
// closed stubs). The motion layer serves one application thread at a time, so
// no lock.
struct Table {
    const Backend *family = nullptr;
    const mc_info *owner = nullptr;
};
// select_backend sets both pointers together and release_backend clears both together, so family
// is null exactly when owner is.
Table g_table;

// Case-insensitive whole-string compare: the loop stops at the end of either string, and the last
// test needs both to end together, so "abc" against "ABCD" fails on '\0' against 'D'.
bool equal_no_case(const char *a, const char *b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b)))
            return false;
    }
    return *a == *b;
}

// Case-insensitive prefix test: text may be longer than prefix, but a text that ends first fails,
// and an empty prefix always matches.
bool starts_no_case(const char *text, const char *prefix)
{
    for (; *prefix != '\0'; ++text, ++prefix) {
        if (*text == '\0' ||
            std::toupper(static_cast<unsigned char>(*text)) != std::toupper(static_cast<unsigned char>(*prefix)))
            return false;
    }
    return true;
}

}  // namespace

// Built on first use: the families build their tables from it during static
// initialisation.
const Backend &closed_backend() noexcept
{
    static const Backend closed = make_closed();
    return closed;
}

// A null record, or any record other than the owner, gets the closed stubs, so a record that was
// never selected or has been released cannot reach a family's operations.
const Backend &ops(const mc_info *mc) noexcept
{
    return mc != nullptr && mc == g_table.owner && g_table.family != nullptr ? *g_table.family
                                                                              : closed_backend();
}

const mc_info *backend_owner() noexcept
{
    return g_table.owner;
}

// A null device and any unrecognised name fall to the serial family; the wrapper name must match
// whole, ignoring case, while any name that starts with the PMAC prefix picks that family, so
// "pmac_2" selects it.
int family_of_device(const char *device) noexcept
{
    if (device == nullptr)
        return MC_TYPE_SERIAL;
    if (equal_no_case(device, "LumetrixX"))
        return MC_TYPE_WRAPPER;
    if (starts_no_case(device, "PMAC"))
        return MC_TYPE_PMAC;
    return MC_TYPE_SERIAL;
}

// The owning record may select again and so switch family; only a second, different record is
// refused while one is open. On success mc_type holds the family chosen.
int select_backend(mc_info *mc, const char *device) noexcept
{
    if (mc == nullptr)
        return ERR_MC_NOT_AVAIL;
    if (g_table.owner != nullptr && g_table.owner != mc) {
        u_print_hook()("mc_init: another motion controller is open; close it first\n");
        return ERR_MC_NOT_AVAIL;
    }
    const int family = family_of_device(device);
    switch (family) {
    case MC_TYPE_WRAPPER:
        g_table.family = &wrapper_backend();
        break;
    case MC_TYPE_PMAC:
        g_table.family = &pmac_backend();
        break;
    default:
        g_table.family = &serial_backend();
        break;
    }
    g_table.owner = mc;
    mc->mc_type = family;
    return 0;
}

// Ignores null and any record that does not own the table, so a second release or a release from
// another record leaves the selection alone.
void release_backend(mc_info *mc) noexcept
{
    if (mc == nullptr || mc != g_table.owner)
        return;
    g_table.family = nullptr;
    g_table.owner = nullptr;
    mc->mc_type = MC_TYPE_NONE;
}

}  // namespace vx::motion
