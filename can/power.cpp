// Power-on and power-off of a CAN instrument (can/can_power.h).
//
// Decisions:
// - Power calls run one at a time (one lock for both), so an off never meets an
//   on half way and a second off finds the first one's end.
// - Power-on remembers what it started. A failure stops the sleep-mode thread,
//   stops gain control keeping the wheel's level, unregisters the handlers and
//   removes the device entry; the bridge stays connected and its record stays.
//   The instrument's state is then what it was before: nothing runs that the
//   instrument-on flag would not show.
// - Power-off takes the device entry out (dev_remove_device waits for a poll in
//   progress) and unregisters the handlers before the bridge record is freed and
//   cleared, so no pump and no handler ever reads a freed record; a record
//   without a bridge is off, and a second power-off does nothing.
// - The threads are stopped by power-off whatever the system type says: a
//   record whose type changed while on still gets its threads stopped.
#include <atomic>
#include <cstring>
#include <mutex>

#include "can/can_agc.h"
#include "can/can_defaults.h"
#include "can/can_events.h"
#include "can/can_library.hpp"
#include "can/can_nodes.h"
#include "can/can_ramps.h"
#include "can/can_sleep.h"
#include "can/node_ops.hpp"
#include "can/pdo_decoder.hpp"
#include "can/power.hpp"
#include "core/error_text.hpp"
#include "core/errors.h"
#include "core/memory.h"
#include "core/print.h"
#include "core/print_stamped.h"
#include "core/timing.h"
#include "instrument/sysinfo.h"
#include "platform/events.hpp"

namespace vx::can {
namespace {

constexpr can_power_steps kNoSteps{};

struct PowerState {
    std::mutex lock;  // one power call at a time
    std::mutex data;  // timing, wheel event
    std::atomic<const can_power_steps *> steps{&kNoSteps};
    platform::EventHandle wheel_stopped = nullptr;
    can_power_timing last{};
};

PowerState &power()
{
    static PowerState *p = new PowerState;
    return *p;
}

// System types by what they carry.
bool kr_family(std::int32_t t)
{
    return t == 11 || t == 13 || t == 22 || t == 28 || t == 29 || t == 31 || t == 34 || t == 35;
}
bool pifoc_mode_1(std::int32_t t)
{
    return t == 5 || t == 7 || t == 16 || t == 20 || ramp_generator_family(t);
}
bool pifoc_mode_2(std::int32_t t)
{
    switch (t) {
    case 4:
    case 6:
    case 8:
    case 12:
    case 14:
    case 17:
    case 18:
    case 21:
    case 23:
    case 25:
    case 26:
    case 29:
    case 35:
        return true;
    default:
        return false;
    }
}
bool wave_monitor_type(std::int32_t t)
{
    return t == 30 || t == 32 || t == 33;
}
bool sleep_type(std::int32_t t)
{
    return t == 23 || t == 25 || t == 30 || t == 32;
}
// Whose turret and zoom the dual brush motor reports.
bool turret_zoom_type(const sysInfo &si)
{
    const std::int32_t t = si.sysType;
    if (t == 11 || t == 13)
        return true;
    const bool brush_motor = si.can.required.dualBrushMotor == 1;
    return brush_motor && (t == 22 || t == 28 || t == 31 || t == 34 || t == 29 || t == 35);
}
bool agc_applies(const sysInfo &si)
{
    return hvs_family(si.sysType) && si.can.required.focusNdWheel == 1;
}

int run_step(int (*step)(sysInfo *), sysInfo *si)
{
    return step != nullptr ? step(si) : 0;
}

// What a power-on started, to be undone when it fails.
struct Started {
    bool agc_suspended = false;
    bool device = false;
    bool handlers = false;
    bool sleep = false;
};

// Phases of the timing record.
class Phases {
public:
    Phases() : start_(u_hires_ticks()), paused_(paused_microseconds()), mark_(start_) {}
    // The time since the last mark goes to field.
    void mark(std::int64_t can_power_timing::*field)
    {
        const std::int64_t now = u_hires_ticks();
        record_.*field += u_hires_diff_us(mark_, now);
        mark_ = now;
    }
    can_power_timing finish(int rc)
    {
        record_.result = rc;
        record_.total = u_hires_diff_us(start_, u_hires_ticks());
        record_.paused = paused_microseconds() - paused_;
        return record_;
    }

private:
    std::int64_t start_;
    std::int64_t paused_;
    std::int64_t mark_;
    can_power_timing record_{};
};

int bring_up(sysInfo *si, BridgeInfo *bridge)
{
    const std::int32_t t = si->sysType;
    if (hvs_family(t)) {
        si->can.largeApertureUsable = 0;
        if (t == 32 || t == 33) {
            si->can.required.triplePzt = 0;
            si->can.required.largeAperture = 0;
        }
        si->can.pztState = -1;
        return can_hvs_on(si, bridge);
    }
    if (ramp_generator_family(t))
        return can_kr1000_kr2000_on(si, bridge);
    if (t == 29 || t == 35)
        return can_kr100P_or_kr200p_on(si, bridge);
    return ERR_WRONG_SYSTEM_TYPE;
}

// The pifoc mode, and on the types that carry one the offset of the first 'b'
// ramp (none: nothing to write).
int set_pifoc(sysInfo *si)
{
    const std::int32_t t = si->sysType;
    si->can.pifocMode = pifoc_mode_1(t) ? 1 : pifoc_mode_2(t) ? 2 : 0;
    if (si->can.pifocMode != 1)
        return 0;
    for (std::int32_t i = 0; si->can.ramps != nullptr && i < si->can.rampCount; ++i) {
        const rr_ramp_record &r = si->can.ramps[i];
        if (r.fileTypeLetter != 'b')
            continue;
        si->can.scanner.offset = r.fileTypeValue;
        si->can.scanner.offsetKind = 1;
        si->can.scanner.offsetSign = 1;
        return can_write_pifoc_offset(si, r.fileTypeValue, 1);
    }
    return 0;
}

int check_status(sysInfo *si)
{
    if (si->can.available.triplePzt == 1) {
        si->can.rampMux = 0;
        if (const int rc = can_check_bridge_status(si))
            return rc;
    }
    if (si->can.available.largeAperture == 1) {
        si->can.rampMux = 1;
        if (const int rc = can_check_bridge_status(si))
            return rc;
    }
    return 0;
}

int report_turret_zoom(sysInfo *si)
{
    if (const int rc = can_get_brmtr_config(si))
        return rc;
    const std::int32_t turret = si->can.turretType;
    if (turret == CAN_TURRET_MOTORIZED || turret == CAN_TURRET_ENCODED) {
        u_print_hook()(turret == CAN_TURRET_ENCODED ? "Encoded objective turret\n" : "Motorized objective turret\n");
        std::uint8_t status = 0;
        if (const int rc = can_read_turret_status(si, &status))
            return rc;
        if ((status & 0x80) != 0) {
            if (const int rc = can_read_turret(si, &si->can.turretPosition))
                return rc;
        }
        u_print_hook()("Num objective turret positions = %d\n", si->can.numTurretPositions);
        if (si->can.turretPosition == 0)
            u_print_hook()("Current objective turret position = UNKNOWN\n");
        else
            u_print_hook()("Current objective turret position = %d\n", si->can.turretPosition);
    } else {
        u_print_hook()("Num objective turret positions = %d\n", si->can.numTurretPositions);
    }
    const std::int32_t zoom = si->can.zoomType;
    if (zoom == CAN_ZOOM_ENCODED || zoom == CAN_ZOOM_MOTORIZED) {
        u_print_hook()(zoom == CAN_ZOOM_ENCODED ? "Encoded zoom changer\n" : "Motorized zoom changer\n");
        if (si->sysType == 22 || si->sysType == 31) {
            if (const int rc = can_read_all_zoom(si))
                return rc;
        }
    }
    u_print_hook()("Num zoom changer positions = %d\n", si->can.numZoomPositions);
    return run_step(power_steps().boardTurretZoom, si);
}

int write_bridge_config(sysInfo *si)
{
    if (!bridge_firmware_above(si, 1, 11))
        return 0;
    std::uint16_t word = 0;
    if (const int rc = can_bridge_read_config(si, &word))
        return rc;
    if (digital_scanner(si)) {
        word |= CAN_BRIDGE_CFG_DIGITAL_SCANNER_TRIGGER;
        u_print_hook()("Enabling PI digital scanner triggering mode\n");
    } else if ((word & CAN_BRIDGE_CFG_DIGITAL_SCANNER_TRIGGER) != 0) {
        word = static_cast<std::uint16_t>(word & ~CAN_BRIDGE_CFG_DIGITAL_SCANNER_TRIGGER);
        u_print_hook()("Disabling PI digital scanner triggering mode\n");
    }
    return can_bridge_write_config(si, word | CAN_BRIDGE_CFG_0100 | CAN_BRIDGE_CFG_2000);
}

// Power-on's steps after the board check; started records what runs.
int power_on(sysInfo *si, Started &started, Phases &phases)
{
    BridgeInfo *bridge = si->can.bridge;
    can_event_source_remove();
    if (agc_applies(*si)) {
        if (const int rc = can_agc_init())
            return rc;
        if (const int rc = can_agc_suspend(si))
            return rc;
        started.agc_suspended = true;
    }
    if (bridge->macAddress[0] == 255)
        return ERR_CAN_MACADDRESS_ERROR;
    if (const int rc = find_bridge(bridge))
        return rc;
    phases.mark(&can_power_timing::discovery);
    if (const int rc = connect_bridge(*bridge))
        return rc;
    phases.mark(&can_power_timing::bridge);
    if (const int rc = bring_up(si, bridge))
        return rc;
    phases.mark(&can_power_timing::bringUp);
    if (const int rc = rr_build_ramp_table(si); rc != 0 && rc != ERR_NO_RAMP_INFO)
        return rc;
    phases.mark(&can_power_timing::ramps);
    if (wave_monitor_type(si->sysType)) {
        if (const int rc = run_step(power_steps().waveMonitorOn, si))
            return rc;
    }
    if (const int rc = run_step(power_steps().cameraPedestalName, si))
        return rc;
    phases.mark(&can_power_timing::setup);
    if (const int rc = set_pifoc(si))
        return rc;
    phases.mark(&can_power_timing::ramps);
    if (const int rc = can_write_syncgen(si, si->camera.frameRate))
        return rc;
    if (const int rc = check_status(si))
        return rc;
    if (turret_zoom_type(*si)) {
        if (const int rc = report_turret_zoom(si))
            return rc;
    }
    phases.mark(&can_power_timing::setup);
    if (const int rc = can_event_source_add(si))
        return rc;
    started.device = true;
    // Registered from here on, whatever the result says.
    started.handlers = true;
    if (const int rc = can_register_events(si, 1))
        return rc;
    if (const int rc = write_bridge_config(si))
        return rc;
    if (sleep_type(si->sysType) && si->can.sleepDelay != 0) {
        if (const int rc = can_sleep_mode_start(si))
            return rc;
        started.sleep = true;
    }
    if (started.agc_suspended) {
        started.agc_suspended = false;
        if (const int rc = can_agc_resume(si))
            return rc;
    }
    phases.mark(&can_power_timing::registration);
    u_print_stamped("Instrument ON\n");
    return 0;
}

// Undoes what a failed power-on started.
void undo(sysInfo *si, const Started &started)
{
    if (started.sleep)
        can_sleep_mode_stop();
    can_agc_stop_and_keep_level(si);
    if (started.handlers)
        can_register_events(si, 0);
    if (started.device)
        can_event_source_remove();
    release_wheel_event();
}

int power_off(sysInfo *si)
{
    const std::int32_t t = si->sysType;
    if (ramp_generator_family(t))
        can_write_pifoc_offset(si, 0, 0);
    if (kr_family(t)) {
        can_write_llc(si, 0, 0);
        can_write_led_setup(si, 0);
    }
    can_sleep_mode_stop();
    can_agc_shutdown();
    if (hvs_family(t)) {
        release_wheel_event();
        disable_diffuser_disks(si);
    }
    int rc = 0;
    if (bridge_firmware_above(si, 1, 11)) {
        std::uint16_t word = 0;
        rc = can_bridge_read_config(si, &word);
        if (rc == 0)
            can_bridge_write_config(si, word & ~CAN_BRIDGE_CFG_0100);
    }
    if (si->cameraType == 29) {
        can_bridge_write_digitalout(si, 0);
        pause_ms(CAN_DIGITAL_OUT_PAUSE_MS);
    }
    can_event_source_remove();
    can_register_events(si, 0);
    can_events_free_resources();
    if (const BusLibrary *b = bus())
        b->Disconnect();
    u_mem_free(si->can.bridge);
    si->can.bridge = nullptr;
    u_print_stamped("Instrument OFF\n");
    return rc;
}

}  // namespace

const can_power_steps &power_steps() noexcept
{
    return *power().steps.load(std::memory_order_acquire);
}

bool hold_wheel_event() noexcept
{
    PowerState &p = power();
    std::lock_guard<std::mutex> guard(p.data);
    if (p.wheel_stopped == nullptr)
        p.wheel_stopped = platform::create_event(true, true, CAN_NDWHEEL_STOPPED_EVENT);
    return p.wheel_stopped != nullptr;
}

void release_wheel_event() noexcept
{
    PowerState &p = power();
    std::lock_guard<std::mutex> guard(p.data);
    platform::close_event(p.wheel_stopped);
    p.wheel_stopped = nullptr;
}

}  // namespace vx::can

using namespace vx::can;

extern "C" {

int can_inst_on(sysInfo *si)
{
    PowerState &p = power();
    std::lock_guard<std::mutex> one_at_a_time(p.lock);
    Phases phases;
    int rc = 0;
    if (si == nullptr)
        rc = ERR_SYS_INFO_NOT_AVAIL;
    else if (si->instrBdType != INSTR_BD_CAN)
        rc = ERR_WRONG_INSTR_BOARD;
    else if (si->can.bridge == nullptr)
        rc = ERR_HW_FAIL;
    if (rc == 0) {
        Started started;
        rc = power_on(si, started, phases);
        if (rc != 0)
            undo(si, started);
    }
    if (rc != 0)
        u_print_hook()("%s: %s\n", kPowerOn, vx::err_text(rc));
    const can_power_timing timing = phases.finish(rc);
    std::lock_guard<std::mutex> guard(p.data);
    p.last = timing;
    return rc;
}

int can_inst_off(sysInfo *si)
{
    PowerState &p = power();
    std::lock_guard<std::mutex> one_at_a_time(p.lock);
    if (si == nullptr)
        return ERR_SYS_INFO_NOT_AVAIL;
    if (si->instrBdType != INSTR_BD_CAN)
        return ERR_WRONG_INSTR_BOARD;
    if (si->can.bridge == nullptr)
        return 0;
    return power_off(si);
}

BridgeInfo *can_bridge_info_create(const uint8_t mac[6])
{
    auto *bridge = static_cast<BridgeInfo *>(u_mem_alloc(sizeof(BridgeInfo)));
    if (bridge == nullptr)
        return nullptr;
    can_bridge_info_init(bridge);
    if (mac != nullptr)
        std::memcpy(bridge->macAddress, mac, sizeof bridge->macAddress);
    return bridge;
}

void can_set_power_steps(const can_power_steps *steps)
{
    power().steps.store(steps != nullptr ? steps : &kNoSteps, std::memory_order_release);
}

void can_power_last_timing(can_power_timing *out)
{
    if (out == nullptr)
        return;
    PowerState &p = power();
    std::lock_guard<std::mutex> guard(p.data);
    *out = p.last;
}

}  // extern "C"
