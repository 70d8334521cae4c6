// The back-end operation table of the motion layer (internal).
//
// Each controller family fills the 54 slots with its own operations; a slot a
// family does not implement holds that family's stub. The generic mc_ operations
// reach the hardware only through ops(mc).
//
// The table has one owner: the record that selected it (mc_init). ops() hands the
// family's table to that record only; any other record, and every record while no
// family is selected, gets the closed stubs (ERR_MC_NOT_AVAIL, except slot 23 which
// does nothing, slot 27 which answers 0 and slot 46 which answers 8). A second
// record cannot select while the owner is open, so opening one controller never
// swaps the table from under another.
#ifndef VEXA_MOTION_BACKEND_HPP
#define VEXA_MOTION_BACKEND_HPP

#include <cstdint>

#include "core/errors.h"
#include "motion/motion.h"

namespace vx::motion {

struct Backend {
    int (*get_axis_config)(mc_info *mc, std::uint16_t axis, std::int32_t *config);          // 1
    int (*set_accel)(mc_info *mc, std::uint16_t axis, std::uint16_t value);                 // 2
    int (*set_velocity)(mc_info *mc, std::uint16_t axis, std::uint16_t value);              // 3
    int (*set_ss_vel)(mc_info *mc, std::uint16_t axis, std::uint16_t value);                // 4
    int (*set_mode)(mc_info *mc, std::uint16_t axis, std::uint16_t mode);                   // 5
    int (*enable_fkey)(mc_info *mc);                                                        // 6
    int (*disable_fkey)(mc_info *mc);                                                       // 7
    int (*enable_joy)(mc_info *mc, std::uint16_t axis);                                     // 8
    int (*disable_joy)(mc_info *mc, std::uint16_t axis);                                    // 9
    int (*enable_pos_report)(mc_info *mc);                                                  // 10
    int (*disable_pos_report)(mc_info *mc);                                                 // 11
    int (*move)(mc_info *mc, std::uint16_t axis, float value);                              // 12
    int (*unused13)(mc_info *mc);                                                           // 13
    int (*stop)(mc_info *mc, std::uint16_t axis);                                           // 14
    // axis 8 fills status[0..7], 9 the controller into status[0].
    int (*get_status)(mc_info *mc, std::uint16_t axis, std::uint16_t *status);              // 15
    int (*get_error)(mc_info *mc, std::uint16_t axis, std::uint16_t *error);                // 16
    int (*get_ipos)(mc_info *mc, std::uint16_t axis, std::int32_t *counts);                 // 17
    int (*get_revision)(mc_info *mc, std::uint16_t *major, std::uint16_t *minor);           // 18
    int (*fkey_label)(mc_info *mc, const char *text);                                       // 19
    int (*z_home)(mc_info *mc, std::uint32_t system_id);                                    // 20
    int (*find_home)(mc_info *mc, std::uint16_t axis);                                      // 21
    int (*get_event)(mc_info *mc, std::int32_t *kind, std::int32_t *value);                 // 22
    void (*process_events)(mc_info *mc);                                                    // 23
    // name holds 16 characters.
    int (*get_config)(mc_info *mc, char *name, std::uint16_t *major, std::uint16_t *minor); // 24
    int (*home_state)(mc_info *mc, std::uint16_t axis, std::uint8_t *homed);                // 25
    int (*axis_pos_report)(mc_info *mc, std::uint16_t axis, int on);                        // 26
    int (*get_type)(mc_info *mc);                                                           // 27
    int (*vect_motion)(mc_info *mc, int on);                                                // 28
    int (*get_vect_motion)(mc_info *mc, int *on);                                           // 29
    // action 0 queue joystick on, 1 queue off, 2 execute the queue, 3 clear it.
    int (*queue_joystick)(mc_info *mc, std::uint16_t axis, int action);                     // 30
    int (*delay_motion)(mc_info *mc, int hold);                                             // 31
    int (*get_delay_motion)(mc_info *mc, int *hold);                                        // 32
    int (*home_multiple_axes)(mc_info *mc, const std::uint16_t *axes, int count,
                              std::uint32_t flag);                                         // 33
    int (*cancel_delayed_motion)(mc_info *mc);                                              // 34
    int (*clamp_stage)(mc_info *mc);                                                        // 35
    int (*unclamp_stage)(mc_info *mc);                                                      // 36
    int (*enable_auto_clamp)(mc_info *mc);                                                  // 37
    int (*disable_auto_clamp)(mc_info *mc);                                                 // 38
    int (*enable_auto_focus)(mc_info *mc);                                                  // 39
    int (*disable_auto_focus)(mc_info *mc);                                                 // 40
    int (*auto_focus_zero_set)(mc_info *mc);                                                // 41
    int (*auto_focus_zero_clear)(mc_info *mc);                                              // 42
    int (*is_auto_focus_enabled)(mc_info *mc, int *on);                                     // 43
    int (*is_auto_focus_zero_set)(mc_info *mc, int *on);                                    // 44
    int (*is_stage_clamped)(mc_info *mc, int *on);                                          // 45
    int (*get_joystick_axes)(mc_info *mc);                                                  // 46
    int (*get_supports_external_closed_loop)(mc_info *mc, std::uint16_t axis,
                                             std::uint8_t *supported);                     // 47
    int (*get_external_closed_loop_enabled)(mc_info *mc, std::uint16_t axis,
                                            std::uint8_t *enabled);                        // 48
    int (*set_external_closed_loop_enabled)(mc_info *mc, std::uint16_t axis,
                                            std::uint8_t enable);                          // 49
    int (*get_external_closed_loop_amp_fault)(mc_info *mc, std::uint16_t axis,
                                              std::uint8_t *fault);                        // 50
    int (*set_align_view_indicator)(mc_info *mc, int on);                                   // 51
    int (*close_comm)(sysInfo *si, mc_info *mc);                                            // 52
    int (*open_comm)(sysInfo *si, mc_info *mc, const char *device, int flag1, int flag2);   // 53
    int (*flush)(mc_info *mc);                                                              // 54
};

// The table a record may use: its family's when it owns the table, else the
// closed stubs.
const Backend &ops(const mc_info *mc) noexcept;
const Backend &closed_backend() noexcept;

// Picks the family for the device specification (LumetrixX in any case: the
// wrapper family; "PMAC..." in any case: the PMAC family; anything else: the
// serial family), makes mc the owner and sets mc_type. A record other than the
// owner is refused with ERR_MC_NOT_AVAIL while the owner holds the table.
int select_backend(mc_info *mc, const char *device) noexcept;
// The family a device specification selects (MC_TYPE_...).
int family_of_device(const char *device) noexcept;
// Gives the table back (closed stubs) and sets mc_type 0; nothing when mc does
// not own it.
void release_backend(mc_info *mc) noexcept;
// The record that owns the table, or nullptr.
const mc_info *backend_owner() noexcept;

// The families' tables. A family a build does not carry has a table whose
// open_comm reports what is missing.
const Backend &serial_backend() noexcept;
const Backend &wrapper_backend() noexcept;
const Backend &pmac_backend() noexcept;

// The start of every event query: both outputs say "no event", then the record
// and the outputs are checked. Returns 0 or the code to give.
inline int begin_event_query(const mc_info *mc, std::int32_t *kind, std::int32_t *value) noexcept
{
    if (kind != nullptr)
        *kind = MC_EVENT_NONE;
    if (value != nullptr)
        *value = 0;
    if (mc == nullptr)
        return ERR_MC_NOT_AVAIL;
    if (kind == nullptr || value == nullptr)
        return ERR_INVALID_PARAM;
    return 0;
}

}  // namespace vx::motion

#endif
