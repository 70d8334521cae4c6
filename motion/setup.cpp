// Set-up, initialisation and closing of the motion controller; the state check,
// the feature rules and the controller's place in the device table.
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

#include "core/directories.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/print.h"
#include "devices/device_table.h"
#include "instrument/sysinfo.h"
#include "motion/axis_model.hpp"
#include "motion/backend.hpp"
#include "motion/backend_serial.hpp"
#include "motion/backend_wrapper.hpp"
#include "motion/pmac_backend.hpp"
#include "motion/closed_loop.hpp"
#include "motion/motion.h"
#include "motion/motion_config.h"
#include "platform/clock.hpp"

namespace {

using vx::motion::ops;
using vx::motion::role_exists;

// The controller registered in the device table as its type-1 source. The
// device worker asks for its link description from its own thread, hence the
// atomics; there is at most one, because only the owner of the back-end table
// registers.
struct Registration {
    // The registered record; link_query compares against it. nullptr when nothing is registered.
    std::atomic<const void *> object{nullptr};
    // The registered record's mc_type, which selects the link description link_query returns.
    std::atomic<int> family{0};
    // The table handle to remove; only the registering and closing thread touches it.
    vx_handle handle = VX_INVALID_HANDLE;
    // The query hook is installed once per process and left in place.
    bool query_installed = false;
};
Registration g_registration;

// For the registered controller, returns the static link description of its family. An unknown
// family gives nullptr.
const dev_mc_link *link_query(void *object)
{
    if (object == nullptr)
        return nullptr;
    if (object == g_registration.object.load()) {
        switch (g_registration.family.load()) {
        case MC_TYPE_SERIAL:
            return &vx::motion::serial_link();
        case MC_TYPE_WRAPPER:
            return &vx::motion::qmx::link();
        case MC_TYPE_PMAC:
            return &vx::motion::pmac::link();
        default:
            return nullptr;
        }
    }
    // Anything else registered as type 1 describes itself, as without a query.
    return static_cast<const dev_mc_link *>(object);
}

// The connection number itself serves as the device-table handle; a comm of -1 is refused before
// this is used.
vx_handle handle_of(const mc_info *mc)
{
    return reinterpret_cast<vx_handle>(static_cast<intptr_t>(mc->comm));
}

// family and object are stored before dev_add_device, so a link query made while the entry is
// being added already finds them. A failed add clears object (family stays), which makes
// link_query stop matching the record.
int register_controller(mc_info *mc)
{
    if (mc->comm == -1)
        return ERR_MC_COMM;
    int rc = dev_init_cntrl(0);
    if (rc != 0)
        return rc;
    if (!g_registration.query_installed) {
        dev_set_mc_link_query(&link_query);
        g_registration.query_installed = true;
    }
    g_registration.family = mc->mc_type;
    g_registration.object = mc;
    rc = dev_add_device(DEV_TYPE_MOTION, handle_of(mc), mc);
    if (rc != 0) {
        g_registration.object = nullptr;
        return rc;
    }
    g_registration.handle = handle_of(mc);
    return 0;
}

// 0, or the code of removing the entry; the registration is gone either way.
int unregister_controller(const mc_info *mc)
{
    // Only the record that registered removes the entry; closing any other record leaves the table
    // alone and returns 0.
    if (g_registration.object.load() != mc)
        return 0;
    const int rc = dev_remove_device(g_registration.handle);
    g_registration.object = nullptr;
    g_registration.family = 0;
    g_registration.handle = VX_INVALID_HANDLE;
    return rc;
}

// The indexes go back to -1, the empty-stack value that mc_init also sets.
void free_stacks(mc_info *mc)
{
    u_mem_free(mc->joystick_stack);
    u_mem_free(mc->pos_report_stack);
    mc->joystick_stack = nullptr;
    mc->pos_report_stack = nullptr;
    mc->joystick_stack_size = 0;
    mc->pos_report_stack_size = 0;
    mc->joystick_stack_index = -1;
    mc->pos_report_stack_index = -1;
}

// Closes whatever the record holds: its device-table entry, its connection, the
// back-end table, its stacks and correction tables. Every step runs whatever
// the one before it gave; the first failure is returned.
int close_record(sysInfo *si, mc_info *mc)
{
    int rc = unregister_controller(mc);
    // Only the record owning the back-end table closes its connection and releases the table. Any
    // other record's comm is simply set to -1 below.
    if (vx::motion::backend_owner() == mc) {
        if (mc->comm != -1) {
            const int closed = ops(mc).close_comm(si, mc);
            if (rc == 0)
                rc = closed;
        }
        vx::motion::release_backend(mc);
    }
    // A connection that did not close is abandoned, not kept: the record no
    // longer owns a back-end that could use it.
    mc->comm = -1;
    mc->mc_type = MC_TYPE_NONE;
    free_stacks(mc);
    mc_free_corrections(mc);
    return rc;
}

// Sets all ten role fields to MC_AXIS_NOT_FOUND, so no role exists until fill_roles runs.
void clear_roles(mc_info *mc)
{
    uint16_t *roles[] = {&mc->x_axis,        &mc->y_axis,        &mc->z_axis,       &mc->roll_axis,
                         &mc->pitch_axis,    &mc->t_axis,        &mc->upper_a_axis, &mc->lower_a_axis,
                         &mc->upper_b_axis,  &mc->lower_b_axis};
    for (uint16_t *r : roles)
        *r = MC_AXIS_NOT_FOUND;
}

// When two active axes share a label, the lowest index wins.
uint16_t find_role(const mc_info *mc, char label)
{
    for (uint16_t a = 0; a < MC_MAX_AXES; ++a) {
        if (mc->axis[a].active != 0 && mc->axis[a].label == label)
            return a;
    }
    return MC_AXIS_NOT_FOUND;
}

// X falls back to an axis labelled 'r' when none is labelled 'X'. Every other role keeps only its
// own label.
void fill_roles(mc_info *mc)
{
    mc->x_axis = find_role(mc, 'X');
    if (mc->x_axis == MC_AXIS_NOT_FOUND)
        mc->x_axis = find_role(mc, 'r');
    mc->y_axis = find_role(mc, 'Y');
    mc->z_axis = find_role(mc, 'Z');
    mc->roll_axis = find_role(mc, 'R');
    mc->pitch_axis = find_role(mc, 'P');
    mc->t_axis = find_role(mc, 'T');
    mc->upper_a_axis = find_role(mc, 'A');
    mc->lower_a_axis = find_role(mc, 'a');
    mc->upper_b_axis = find_role(mc, 'B');
    mc->lower_b_axis = find_role(mc, 'b');
}

// Steps 2 to 11 of the initialisation; the caller reports and closes.
int bring_up(sysInfo *si, mc_info *mc, const char *config_file, const char *device, int flag1,
             int flag2)
{
    // The wrapper family reads no configuration file here; its open loads the axis model instead.
    const int family = vx::motion::family_of_device(device);
    int rc = 0;
    if (family != MC_TYPE_WRAPPER) {
        if (config_file == nullptr || mc_read_config(config_file, mc) != 0)
            return ERR_MC_CONFIG;
    }
    if ((rc = vx::motion::select_backend(mc, device)) != 0)
        return rc;
    const vx::motion::Backend &b = ops(mc);
    // The wrapper family opens with the configuration file and loads its axis
    // model from the library as part of the open.
    rc = b.open_comm(si, mc, family == MC_TYPE_WRAPPER ? config_file : device, flag1, flag2);
    if (rc == 0)
        rc = register_controller(mc);
    if (rc != 0)
        return rc;

    uint16_t error = 0;
    if ((rc = b.get_error(mc, MC_CONTROLLER, &error)) != 0)
        return rc;
    if (error == MC_ERR_KILL_SWITCH) {
        mc->mc_state = MC_STATE_ESTOP;
        return ERR_MC_KILL_SWITCH;
    }
    // This first enable_joy's result is ignored; the one in the checked chain below must succeed.
    b.enable_joy(mc, MC_ALL_AXES);
    if (family != MC_TYPE_WRAPPER) {
        char name[16] = {};
        uint16_t major = 0;
        uint16_t minor = 0;
        if ((rc = b.get_config(mc, name, &major, &minor)) != 0)
            return rc;
        // The name the controller reports must match the configuration file's name, and its
        // version must match too; either mismatch fails with ERR_MC_CONFIG.
        if (std::strncmp(name, mc->config_name, sizeof name) != 0) {
            u_print_hook()("file name\n");
            return ERR_MC_CONFIG;
        }
        if (major != mc->config_major || minor != mc->config_minor) {
            u_print_hook()("vers number\n");
            return ERR_MC_CONFIG;
        }
        if ((rc = b.get_revision(mc, &mc->fw_major, &mc->fw_minor)) != 0)
            return rc;
    }
    if ((rc = b.enable_joy(mc, MC_ALL_AXES)) != 0 || (rc = b.disable_fkey(mc)) != 0 ||
        (rc = b.disable_pos_report(mc)) != 0)
        return rc;
    mc->joystick_stack_index = -1;
    mc->pos_report_stack_index = -1;
    const uint32_t system_id = si != nullptr ? si->motion.systemId : 0;
    // Without feature 1, home stays 0 from the zeroed record. read_one then refuses with
    // ERR_MC_NO_HOME, and settle_axes homes special-type axes.
    if (mc_supports(1, mc, system_id)) {
        for (uint16_t a = 0; a < MC_MAX_AXES; ++a) {
            if (mc->axis[a].active != 0 && (rc = b.home_state(mc, a, &mc->axis[a].home)) != 0)
                return rc;
        }
    }
    fill_roles(mc);
    for (uint16_t a = 0; a < MC_MAX_AXES; ++a) {
        if (mc->axis[a].active == 0)
            continue;
        mc->axis[a].mode = MC_MODE_UNKNOWN;
        if ((rc = b.set_mode(mc, a, MC_MODE_RELATIVE)) != 0)
            return rc;
        if (mc->axis[a].can_closed_loop != 0) {
            rc = vx::motion::amp::initialise(mc, a);
            // A failed DMI initialisation of the closed-loop amplifier is tolerated; any other
            // error aborts the bring-up.
            if (rc != 0 && rc != ERR_MC_CAN_CLOSED_LOOP_DMI_INIT)
                return rc;
            rc = 0;
        }
    }
    if (role_exists(mc->z_axis)) {
        uint8_t external = 0;
        if ((rc = b.get_supports_external_closed_loop(mc, mc->z_axis, &external)) != 0)
            return rc;
        if (si != nullptr)
            si->motion.zExternalClosedLoop = external;
    }
    // The PMAC back-end is polled every 60 ms, the others every 5 ms.
    mc->poll_interval_ms = mc->mc_type == MC_TYPE_PMAC ? 60 : 5;
    return 0;
}

// Bounds are inclusive at both ends; any matching pair is enough.
bool in_ranges(uint32_t id, const uint32_t (*ranges)[2], std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (id >= ranges[i][0] && id <= ranges[i][1])
            return true;
    }
    return false;
}

// Inclusive system-id ranges that, together with the two tables below, make up feature 2.
constexpr uint32_t kRangeA[][2] = {{50000, 52999},   {501000, 529999}, {59000, 59999},
                                   {591000, 599999}, {73000, 73999},   {731000, 739999},
                                   {71000, 71999}};
constexpr uint32_t kRangeB[][2] = {{65000, 65999}, {651000, 659999}};
constexpr uint32_t kRangeC[][2] = {{680000, 689999}};

// Example: firmware 0.5 meets (0, 4), and 0.3 does not.
bool revision_at_least(const mc_info *mc, uint16_t major, uint16_t minor)
{
    return mc->fw_major > major || (mc->fw_major == major && mc->fw_minor >= minor);
}

bool skips_special_home(int32_t system_type)
{
    static const int32_t kTypes[] = {5, 6, 7, 11, 12, 13, 22, 28, 29, 31, 34, 35};
    for (int32_t t : kTypes) {
        if (t == system_type)
            return true;
    }
    return false;
}

// Step 7 of the set-up: pitch divisor and the special home type.
int settle_axes(sysInfo *si, mc_info *mc)
{
    // A divisor of 0 leaves pitches unchanged; NaN or infinity is refused. Example: Z pitch 2.0
    // with divisor 4 becomes 0.5.
    const float divisor = si->motion.zPitchDivisor;
    if (!std::isfinite(divisor))
        return ERR_MC_CONFIG;
    for (uint16_t a = 0; a < MC_MAX_AXES; ++a) {
        mc_axis &axis = mc->axis[a];
        if (axis.active == 0)
            continue;
        if (a == mc->z_axis && divisor != 0.0f) {
            const float pitch = axis.pitch / divisor;
            if (!std::isfinite(pitch) || pitch == 0.0f)
                return ERR_MC_CONFIG;
            axis.pitch = pitch;
        }
        if (axis.home_type != MC_HOME_TYPE_SPECIAL)
            continue;
        // On the listed system types, when feature 2 holds, the Z axis skips special homing
        // entirely.
        if (skips_special_home(si->sysType) && mc_supports(2, mc, si->motion.systemId) &&
            a == mc->z_axis)
            continue;
        int rc = 0;
        // An unhomed special axis is homed. A homed Z axis gets its focus zero set instead, and
        // other homed axes get nothing.
        if (axis.home == 0)
            rc = ops(mc).find_home(mc, a);
        else if (a == mc->z_axis)
            rc = mc_set_focus_zero(mc);
        if (rc != 0)
            return rc;
    }
    int rc = 0;
    // Position reporting is switched off for the lower A and lower B axes when they exist; lower B
    // is attempted only if lower A succeeded.
    if (role_exists(mc->lower_a_axis))
        rc = ops(mc).axis_pos_report(mc, mc->lower_a_axis, 0);
    if (rc == 0 && role_exists(mc->lower_b_axis))
        rc = ops(mc).axis_pos_report(mc, mc->lower_b_axis, 0);
    return rc;
}

}  // namespace

namespace vx::motion {

// Seconds from the platform counter: ticks divided by ticks per second.
double now_seconds() noexcept
{
    return static_cast<double>(platform::counter_ticks()) /
           static_cast<double>(platform::counter_frequency());
}

// Without feature 5 the state field is not consulted, so any non-null record passes. Feature 5
// needs serial firmware 2.3 or PMAC firmware 1.8, and the wrapper always has it.
int check_state(const mc_info *mc) noexcept
{
    if (mc == nullptr)
        return ERR_MC_NOT_AVAIL;
    if (!mc_supports(5, mc, 0))
        return 0;
    switch (mc->mc_state) {
    case MC_STATE_NORMAL:
        return 0;
    case MC_STATE_RESET:
        return ERR_MC_NEEDS_RESET;
    case MC_STATE_ESTOP:
        return ERR_MC_KILL_SWITCH;
    default:
        return ERR_MC_MISC;
    }
}

}  // namespace vx::motion

extern "C" {

int mc_check_state(const mc_info *mc)
{
    return vx::motion::check_state(mc);
}

int mc_get_type(const mc_info *mc)
{
    // The family comes from the back-end's own get_type; a null record reads as 0.
    return mc == nullptr ? 0 : ops(mc).get_type(const_cast<mc_info *>(mc));
}

// No family supports nothing, and the wrapper supports everything. Feature 2 depends only on the
// system id, and feature 4 is never available on the serial family. Unknown feature numbers return
// 0.
int mc_supports(int feature, const mc_info *mc, uint32_t system_id)
{
    const int family = mc_get_type(mc);
    if (family == MC_TYPE_NONE)
        return 0;
    if (family == MC_TYPE_WRAPPER)
        return 1;
    const bool serial = family == MC_TYPE_SERIAL;
    switch (feature) {
    case 0:
    case 1:
        return serial ? revision_at_least(mc, 0, 4) : revision_at_least(mc, 0, 5);
    case 2:
        return in_ranges(system_id, kRangeA, std::size(kRangeA)) ||
               in_ranges(system_id, kRangeB, std::size(kRangeB)) ||
               in_ranges(system_id, kRangeC, std::size(kRangeC));
    case 3:
        return serial ? revision_at_least(mc, 2, 1) : revision_at_least(mc, 0, 5);
    case 4:
        return serial ? 0 : revision_at_least(mc, 0, 6);
    case 5:
    case 6:
        return serial ? revision_at_least(mc, 2, 3) : revision_at_least(mc, 1, 8);
    default:
        return 0;
    }
}

int mc_close(mc_info *mc)
{
    if (mc == nullptr)
        return ERR_MC_NOT_AVAIL;
    // Passes no sysInfo; the record stays allocated and can be initialised again.
    return close_record(nullptr, mc);
}

void mc_free(sysInfo *si)
{
    if (si == nullptr || si->motion.motionCtrlInfo == nullptr)
        return;
    // Unlike mc_close, this also frees the record and clears the sysInfo pointer to it.
    close_record(si, si->motion.motionCtrlInfo);
    u_mem_free(si->motion.motionCtrlInfo);
    si->motion.motionCtrlInfo = nullptr;
}

int mc_init(sysInfo *si, const char *config_file, const char *device, int flag1, int flag2)
{
    mc_info *mc = si != nullptr ? si->motion.motionCtrlInfo : nullptr;
    if (mc == nullptr)
        return vx::motion::report("mc_init failed: ", ERR_INVALID_PARAM);
    // A record in use gives back what it holds before it is cleared: zeroing it
    // would otherwise leak its port, its table and its blocks.
    close_record(si, mc);
    // Cleared only after close_record, so the zeroing drops nothing that is still open.
    std::memset(mc, 0, sizeof *mc);
    mc->mc_type = MC_TYPE_NONE;
    // The memset left comm at 0; -1 is the value close_record and register_controller read as "no
    // connection".
    mc->comm = -1;
    mc->joystick_stack_index = -1;
    mc->pos_report_stack_index = -1;
    clear_roles(mc);

    int rc = bring_up(si, mc, config_file, device, flag1, flag2);
    if (rc != 0) {
        u_print_hook()("mc_init failed: %s\n", err_name(rc));
        // A failed bring-up leaves the record closed but allocated.
        close_record(si, mc);
        return rc;
    }
    if (si->motion.fkeyLabel[0] != '\0')
        ops(mc).fkey_label(mc, si->motion.fkeyLabel);
    return 0;
}

int mc_setup(sysInfo *si, int flag)
{
    if (si == nullptr)
        return vx::motion::report("mc_setup failed: ", ERR_INVALID_PARAM);
    mc_info *existing = si->motion.motionCtrlInfo;
    // A record whose connection is open is closed here; mc_init closes it again, which is harmless
    // because comm is then -1 and the registration is gone.
    if (existing != nullptr && existing->comm != -1)
        close_record(si, existing);

    char config[SYS_MOTION_FILE_LEN + 1] = {};
    char device[SYS_MOTION_DEVICE_LEN + 1] = {};
    // The buffers are one byte longer than the fields, so the copies stay terminated even when a
    // field is full.
    std::memcpy(config, si->motion.configFile, SYS_MOTION_FILE_LEN);
    std::memcpy(device, si->motion.deviceSpec, SYS_MOTION_DEVICE_LEN);
    if (config[0] == '\0' || device[0] == '\0') {
        u_print_hook()("Missing motion controller config file or device file specification\n");
        return ERR_INVALID_PARAM;
    }
    std::string resolved;
    try {
        if (config[0] != '/') {
            const char *found = nullptr;
            // A name not starting with '/' is looked up with u_find_file, and the found path is
            // used from then on.
            if (u_find_file(config, &found) != 0 || found == nullptr) {
                u_print_hook()("Cannot access motion controller config file %s\n", config);
                return ERR_CANT_READ_FILE;
            }
            resolved = found;
        } else {
            resolved = config;
        }
    } catch (const std::bad_alloc &) {
        return vx::motion::report("mc_setup failed: ", ERR_NO_MEM);
    }
    if (si->motion.motionCtrlInfo == nullptr) {
        si->motion.motionCtrlInfo = static_cast<mc_info *>(u_mem_calloc(1, sizeof(mc_info)));
        if (si->motion.motionCtrlInfo == nullptr)
            return vx::motion::report("mc_setup failed: ", ERR_NO_MEM);
        // calloc left comm at 0, so -1 is set to mark that there is no connection yet.
        si->motion.motionCtrlInfo->comm = -1;
    }
    mc_info *mc = si->motion.motionCtrlInfo;
    u_print_hook()("Initializing motion controller\n");
    u_print_hook()("\tConfig file: %s\n", resolved.c_str());
    u_print_hook()("\tDevice file: %s\n", device);
    int rc = mc_init(si, resolved.c_str(), device, 1, flag);
    if (rc == 0)
        rc = settle_axes(si, mc);
    if (rc != 0) {
        // Unlike a failed mc_init, a failed set-up frees the whole record.
        mc_free(si);
        u_print_hook()("mc_setup failed: %s\n", err_name(rc));
    }
    return rc;
}

int mc_get_event(mc_info *mc, int32_t *kind, int32_t *value)
{
    // The back-end is asked only when begin_event_query returns 0.
    if (const int rc = vx::motion::begin_event_query(mc, kind, value); rc != 0)
        return rc;
    return ops(mc).get_event(mc, kind, value);
}

void mc_process_events(mc_info *mc)
{
    if (mc != nullptr)
        ops(mc).process_events(mc);
}

int mc_flush(mc_info *mc)
{
    // A null record gives ERR_MC_NOT_AVAIL; otherwise the back-end's flush result is returned.
    return mc == nullptr ? ERR_MC_NOT_AVAIL : ops(mc).flush(mc);
}

}  // extern "C"
