// The joystick and position-report stacks: automatic motion saves the
// operator's settings, changes them, and gives them back afterwards.
#include <cstring>

#include "core/errors.h"
#include "core/memory.h"
#include "core/print.h"
#include "motion/axis_model.hpp"
#include "motion/backend.hpp"
#include "motion/motion.h"

namespace {

using vx::motion::ops;

constexpr int32_t kGrowth = 10;

// Room for one more entry above index; the first block comes silently, later
// growth is announced.
int ensure_room(uint8_t *&stack, int32_t &size, int32_t index, const char *name)
{
    // Room exists when slot index + 1 fits: with size 10 and index 8, slot 9 fits and nothing
    // changes; with index 9 the stack grows to 20. An index of -1 (empty) needs only size 1.
    if (stack != nullptr && index + 1 < size)
        return 0;
    // A null stack starts from zero whatever size still holds, so its first block is kGrowth
    // entries.
    const int32_t grown = (stack == nullptr ? 0 : size) + kGrowth;
    auto *block = static_cast<uint8_t *>(u_mem_realloc(stack, static_cast<size_t>(grown)));
    // On failure, stack and size keep their old values, so the caller's existing entries survive.
    if (block == nullptr)
        return ERR_NO_MEM;
    // Taken before stack is overwritten, since afterwards it can no longer tell a first block from
    // growth.
    const bool first = stack == nullptr;
    stack = block;
    size = grown;
    if (!first)
        u_print_hook()("%s: stack size has increased to %d\n", name, grown);
    return 0;
}

// Queues joystick-on for the axes of turn_on and joystick-off for those of
// turn_off (axis order), then executes the queue; a failure clears what was
// queued. Prints the failure with name.
int run_queue(mc_info *mc, unsigned turn_on, unsigned turn_off, const char *name)
{
    const vx::motion::Backend &b = ops(mc);
    int rc = 0;
    bool queued = false;
    // Stops at the first axis that fails to queue; later axes are not queued.
    for (uint16_t a = 0; a < MC_MAX_AXES && rc == 0; ++a) {
        const unsigned bit = 1u << a;
        // Axes named in neither mask are left as they are.
        if (((turn_on | turn_off) & bit) == 0)
            continue;
        // Callers pass disjoint masks; if an axis were in both, turn_on wins.
        rc = b.queue_joystick(mc, a, (turn_on & bit) != 0 ? 0 : 1);
        if (rc != 0)
            u_print_hook()("%s: error queuing joysticks, axis %d\n", name, a);
        else
            queued = true;
    }
    // The queue runs only when every axis queued; with both masks empty, it still runs with
    // nothing queued.
    if (rc == 0) {
        rc = b.queue_joystick(mc, 0, 2);
        if (rc != 0)
            u_print_hook()("%s: error executing queue_joystick\n", name);
    }
    if (rc != 0) {
        u_print_hook()("%s() failed - %s\n", name, err_name(rc));
        // Clearing is only needed once something went into the queue; a failure on the first axis
        // leaves nothing to clear.
        if (queued) {
            const int cleared = b.queue_joystick(mc, 0, 3);
            if (cleared != 0)
                u_print_hook()("%s() failed clearing joystick queue - %s\n", name, err_name(cleared));
        }
    }
    // The first failure code is returned; a failure to clear is only printed.
    return rc;
}

// Brings the joysticks from mask current to mask wanted: all off, all on, or
// axis by axis through the back-end's joystick queue.
int apply_joystick(mc_info *mc, uint8_t current, uint8_t wanted, const char *name)
{
    // Equal masks make no back-end call at all.
    if (wanted == current)
        return 0;
    // The two masks that cover every axis use one back-end call instead of the queue.
    if (wanted == 0 || wanted == MC_JOYSTICK_ALL) {
        const int rc = wanted == 0 ? ops(mc).disable_joy(mc, MC_ALL_AXES) : ops(mc).enable_joy(mc, MC_ALL_AXES);
        if (rc != 0)
            u_print_hook()("%s() failed - %s\n", name, err_name(rc));
        return rc;
    }
    // Bits wanted but not current are turned on; bits current but not wanted are turned off. For
    // current 0b0101 and wanted 0b0011, 0b0010 goes on and 0b0100 goes off. The 0xFF keeps only
    // the low byte of the promoted ~.
    return run_queue(mc, wanted & ~current & 0xFFu, current & ~wanted & 0xFFu, name);
}

// Checks common to both pops; 1 when the pop can go on.
int pop_checks(const mc_info *mc, const uint8_t *stack, int32_t index, int32_t size,
               const char *name, const char *null_message, int &rc)
{
    rc = 0;
    // A negative index means an empty stack. The pop stops with rc 0, so popping an empty stack is
    // not an error.
    if (index < 0) {
        u_print_hook()("%s: invalid stack index %d\n", name, index);
        return 0;
    }
    // Only this case returns an error code; the other refusals leave rc at 0.
    if (index >= size) {
        u_print_hook()("%s: stack index %d >= stack size %d\n", name, index, size);
        rc = ERR_INTERNAL_DP;
        return 0;
    }
    if (stack == nullptr) {
        u_print_hook()("%s", null_message);
        return 0;
    }
    // Both callers have already refused a null mc.
    return mc != nullptr ? 1 : 0;
}

}  // namespace

extern "C" {

int mc_push_joystick(mc_info *mc, uint8_t mask)
{
    // A failed state check leaves the stack untouched.
    int rc = vx::motion::check_state(mc);
    if (rc != 0)
        return rc;
    // A corrupt index is reset to empty. The call then returns 0 without applying mask or pushing
    // anything.
    if (mc->joystick_stack_index < -1) {
        u_print_hook()("mc_push_joystick: invalid stack index %d\n", mc->joystick_stack_index);
        mc->joystick_stack_index = -1;
        return 0;
    }
    rc = ensure_room(mc->joystick_stack, mc->joystick_stack_size, mc->joystick_stack_index,
                     "mc_push_joystick");
    // The state before the change is what goes on the stack, so the matching pop returns to it.
    const uint8_t current = mc->joystick_state;
    if (rc == 0)
        rc = apply_joystick(mc, current, mask, "mc_push_joystick");
    else
        u_print_hook()("mc_push_joystick() failed - %s\n", err_name(rc));
    // The entry is pushed only when the new mask was applied. A failed push therefore leaves
    // nothing for a pop to undo.
    if (rc == 0)
        mc->joystick_stack[++mc->joystick_stack_index] = current;
    return rc;
}

int mc_pop_joystick(mc_info *mc)
{
    if (mc == nullptr)
        return ERR_MC_NOT_AVAIL;
    int rc = 0;
    if (!pop_checks(mc, mc->joystick_stack, mc->joystick_stack_index, mc->joystick_stack_size,
                    "mc_pop_joystick", "mc_pop_joystick: joystick_stack is NULL\n", rc))
        return rc;
    // Taken off first: a failure to apply it does not leave it on the stack.
    const uint8_t mask = mc->joystick_stack[mc->joystick_stack_index--];
    // Applies the popped mask against the live state, which may have changed since the push.
    return apply_joystick(mc, mc->joystick_state, mask, "mc_pop_joystick");
}

int mc_restore_joystick(mc_info *mc, const uint8_t flags[MC_MAX_AXES])
{
    int rc = vx::motion::check_state(mc);
    // The state check runs first, so a bad mc is reported before a null flags array.
    if (rc == 0 && flags == nullptr)
        rc = ERR_INVALID_PARAM;
    if (rc != 0)
        return vx::motion::report("mc_restore_joystick() failed - ", rc);
    const vx::motion::Backend &b = ops(mc);
    // Every flag set means one enable call for all axes, without the queue.
    bool all = true;
    for (int a = 0; a < MC_MAX_AXES; ++a)
        all = all && flags[a] != 0;
    if (all)
        return vx::motion::report("mc_restore_joystick() failed - ", b.enable_joy(mc, MC_ALL_AXES));
    // Axes at or beyond the back-end's joystick axis count are never queued, even when flagged.
    const int axes = b.get_joystick_axes(mc);
    unsigned turn_on = 0;
    for (int a = 0; a < MC_MAX_AXES && a < axes; ++a) {
        if (flags[a] != 0)
            turn_on |= 1u << a;
    }
    // This only turns joysticks on. Axes whose flag is zero keep their current state.
    return run_queue(mc, turn_on, 0, "mc_restore_joystick");
}

int mc_get_joystick_states(const mc_info *mc, uint8_t flags[MC_MAX_AXES])
{
    if (mc == nullptr)
        return ERR_MC_NOT_AVAIL;
    if (flags == nullptr)
        return ERR_INVALID_PARAM;
    // Inactive axes are copied too.
    for (int a = 0; a < MC_MAX_AXES; ++a)
        flags[a] = mc->axis[a].joy_on;
    return 0;
}

int mc_all_joysticks_off(const mc_info *mc)
{
    // A null mc counts as all off.
    if (mc == nullptr)
        return 1;
    for (const mc_axis &a : mc->axis) {
        // Inactive axes are ignored, even with joy_on set.
        if (a.active != 0 && a.joy_on != 0)
            return 0;
    }
    return 1;
}

int mc_push_pos_report(mc_info *mc, int on)
{
    int rc = vx::motion::check_state(mc);
    if (rc != 0)
        return rc;
    // Unlike the joystick push, this goes on with the push once the index is reset.
    if (mc->pos_report_stack_index < -1) {
        u_print_hook()("mc_push_pos_report: invalid stack index %d\n", mc->pos_report_stack_index);
        mc->pos_report_stack_index = -1;
    }
    rc = ensure_room(mc->pos_report_stack, mc->pos_report_stack_size, mc->pos_report_stack_index,
                     "mc_push_pos_report");
    if (rc != 0)
        return rc;
    // The state before the change is what goes on the stack, so the matching pop returns to it.
    const uint8_t previous = mc->pos_report_state;
    rc = on != 0 ? ops(mc).enable_pos_report(mc) : ops(mc).disable_pos_report(mc);
    // The entry is pushed only after the back-end call succeeded.
    if (rc == 0)
        mc->pos_report_stack[++mc->pos_report_stack_index] = previous;
    return rc;
}

int mc_pop_pos_report(mc_info *mc)
{
    if (mc == nullptr)
        return ERR_MC_NOT_AVAIL;
    int rc = 0;
    if (!pop_checks(mc, mc->pos_report_stack, mc->pos_report_stack_index, mc->pos_report_stack_size,
                    "mc_pop_pos_report", "mc_pop_pos_report: stack is NULL\n", rc))
        return rc;
    // The entry is removed even if the call below fails. The back-end is called whatever the
    // current state.
    const uint8_t on = mc->pos_report_stack[mc->pos_report_stack_index--];
    return on != 0 ? ops(mc).enable_pos_report(mc) : ops(mc).disable_pos_report(mc);
}

}  // extern "C"
