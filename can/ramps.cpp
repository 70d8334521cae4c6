// Ramp slots, loading, start, idle wait, gain, slope and IDs (can/can_ramps.h).
//
// Decisions:
// - A slot counts as taken only when a ramp of the table is loaded there under
//   the ID the slot map holds; any other entry (a ramp since removed, a map left
//   by an older table) is free, so a stale entry can neither block a slot nor
//   make two ramps share one.
// - A ramp already in its slot is not written again: the slots exist so that the
//   instrument keeps what it was given. Only the digital scanner's check applies
//   to it (the scanner keeps its ramps itself).
// - Everything a call is given is checked before the first change, in the record
//   or on the instrument: a refused gain or slope leaves both as they were.
#include "can/can_ramps.h"

#include <mutex>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "can/can_nodes.h"
#include "can/node_ops.hpp"
#include "can/ramps.hpp"
#include "config/ramp_cfg.h"
#include "core/error_text.hpp"
#include "core/errors.h"
#include "core/hook_block.hpp"
#include "core/print.h"
#include "devices/wave_monitor.h"
#include "platform/clock.hpp"

using namespace vx::can;

namespace {

// The path a ramp takes to the instrument on a CAN board, chosen from sysType; none makes the CAN
// operations refuse with ERR_INTERNAL_DP.
enum class Route { generator, pzt, wave_monitor, none };

// The ramp-generator family is checked before the switch, so a sysType that belongs to that family
// takes the generator path even if the switch also lists it.
Route route_of(std::int32_t sys_type)
{
    if (ramp_generator_family(sys_type))
        return Route::generator;
    switch (sys_type) {
    case 23:
    case 25:
    case 26:
    case 29:
    case 35:
        return Route::pzt;
    case 30:
    case 32:
    case 33:
        return Route::wave_monitor;
    default:
        return Route::none;
    }
}

// The non-CAN board types whose ramp operations go through the installed board ops; any other
// non-CAN type is refused with ERR_WRONG_INSTR_BOARD.
bool serial_board(std::int32_t board)
{
    return board == 1 || board == 3 || board == 5 || board == 6 || board == 7;
}

// One poll every 50 ms, 20 polls per second: a wait of N seconds becomes N x 20 polls.
constexpr std::uint32_t kIdlePollMs = 50;
constexpr int kIdlePollsPerSecond = 20;
// Upper bound of each computed PZT gain value in set_gain; 0 is the lower bound.
constexpr std::int32_t kMaxGain = 16383;

// The serial boards' ramp operations: the installed table, or these.
int no_load(sysInfo *si, int32_t, int32_t)
{
    u_print_hook()("%s: no ramp operations installed for instrBdType %d\n", "rr_load_ramp", si->instrBdType);
    return ERR_NOT_IMPLEMENTED;
}
int no_start(sysInfo *si, int32_t)
{
    u_print_hook()("%s: no ramp operations installed for instrBdType %d\n", "rr_ramp_start", si->instrBdType);
    return ERR_NOT_IMPLEMENTED;
}
int no_status(sysInfo *si, int32_t *)
{
    u_print_hook()("%s: no ramp operations installed for instrBdType %d\n", "rr_wait_ramp_idle",
                   si->instrBdType);
    return ERR_NOT_IMPLEMENTED;
}
int no_gain(sysInfo *si, int32_t)
{
    u_print_hook()("%s: no ramp operations installed for instrBdType %d\n", "rr_setRampGain", si->instrBdType);
    return ERR_NOT_IMPLEMENTED;
}
// The defaults: each entry logs that no operations are installed and returns ERR_NOT_IMPLEMENTED,
// so an entry is never null.
constexpr rr_board_ramp_ops kNoBoardOps{&no_load, &no_start, &no_status, &no_gain};

struct BoardOps {
    std::mutex lock;
    rr_board_ramp_ops ops = kNoBoardOps;
};

// Created on first use and never destroyed, so the ops stay usable while static objects are being
// destroyed at exit.
BoardOps &installed()
{
    static BoardOps *b = new BoardOps;
    return *b;
}

// Returns a copy taken under the lock, so the board operation itself runs without the lock held
// and a concurrent rr_set_board_ramp_ops cannot change it mid-call.
rr_board_ramp_ops board_ops()
{
    BoardOps &b = installed();
    std::lock_guard<std::mutex> guard(b.lock);
    return b.ops;
}

bool has_table(const sysInfo *si)
{
    return si->can.ramps != nullptr && si->can.rampCount > 0;
}

bool in_table(const sysInfo *si, std::int32_t index)
{
    return has_table(si) && index >= 0 && index < si->can.rampCount;
}

// The ramp of the table loaded in slot under the ID the map holds, or null.
rr_ramp_record *holder_of(sysInfo *si, std::int32_t slot)
{
    // slot must be a valid index of rampSlotMap. A slot is held only if some ramp records this
    // slot and also has the ID the map stores; an ID left from a removed ramp matches nothing and
    // reads as free.
    const std::uint8_t id = si->can.rampSlotMap[slot];
    if (id == CAN_RAMP_SLOT_FREE || !has_table(si))
        return nullptr;
    for (std::int32_t i = 0; i < si->can.rampCount; ++i) {
        rr_ramp_record &r = si->can.ramps[i];
        if (r.slot == slot && r.rampId == id)
            return &r;
    }
    return nullptr;
}

bool is_loaded(sysInfo *si, const rr_ramp_record &r, std::int32_t slots)
{
    // The slot must also be below the current slot count, so a ramp left in a slot beyond a
    // smaller count reads as not loaded.
    return r.slot != RR_SLOT_NOT_LOADED && r.slot < slots && holder_of(si, r.slot) == &r;
}

void unload(sysInfo *si, rr_ramp_record &r)
{
    // The map entry is cleared only if this ramp really holds it, so unloading a stale record
    // never frees a slot another ramp now owns.
    if (r.slot != RR_SLOT_NOT_LOADED && holder_of(si, r.slot) == &r)
        si->can.rampSlotMap[r.slot] = CAN_RAMP_SLOT_FREE;
    r.slot = RR_SLOT_NOT_LOADED;
}

// The slot a ramp not yet loaded goes to: the lowest free one, else the one of
// the loaded ramp started longest ago (the first in table order on a tie), which
// is unloaded. -1 when no ramp holds any of the slots either (cannot happen with
// at least one slot).
std::int32_t choose_slot(sysInfo *si, std::int32_t slots)
{
    // First choice is the lowest free slot below both the instrument's count and the map size.
    for (std::int32_t s = 0; s < slots && s < CAN_RAMP_SLOTS; ++s) {
        if (holder_of(si, s) == nullptr)
            return s;
    }
    // All slots are taken: evict the loaded ramp with the smallest startTime. Strict < keeps the
    // first on a tie; e.g. start times 100, 50, 70, 50 pick the second ramp. A never-started ramp
    // (0) goes first.
    rr_ramp_record *oldest = nullptr;
    for (std::int32_t i = 0; i < si->can.rampCount; ++i) {
        rr_ramp_record &r = si->can.ramps[i];
        if (is_loaded(si, r, slots) && (oldest == nullptr || r.startTime < oldest->startTime))
            oldest = &r;
    }
    if (oldest == nullptr)
        return -1;
    const std::int32_t slot = oldest->slot;
    // The evicted ramp is unloaded here, before the new ramp is written, so the slot is free in
    // the map even if the write then fails.
    unload(si, *oldest);
    return slot;
}

bool pi_check_applies(const sysInfo *si, const rr_ramp_record &r)
{
    const BridgeInfo *b = si->can.bridge;
    // Applies only before the ramp's first successful start (startTime 0), on a digital scanner
    // with a known bridge whose firmware numbers pass both comparisons.
    return r.startTime == 0 && digital_scanner(si) && b != nullptr && b->firmwareMajor > 6 &&
           b->firmwareMinor > 2;
}

// The digital scanner's copy of the ramp against the record.
int verify_pi_ramp(sysInfo *si, const rr_ramp_record &r)
{
    // The scanner's ramp is selected by the ramp ID, not the slot, before its amplitude and
    // velocity are read back.
    if (const int rc = can_write_pi_ramp_select(si, r.rampId))
        return rc;
    float amplitude = 0, velocity = 0;
    if (const int rc = can_read_pi_ramp_amplitude(si, &amplitude))
        return rc;
    if (const int rc = can_read_pi_ramp_velocity(si, &velocity))
        return rc;
    const double want_amplitude = r.scanLen;
    // Expected velocity = slope x cameraRate / 1000, negated when direction is 0; e.g. slope 2000,
    // 50 fps gives 100, or -100 for direction 0. Both values may differ by at most 1.
    double want_velocity = static_cast<double>(r.slope) * r.cameraRate / 1000.0;
    if (r.direction == 0)
        want_velocity = -want_velocity;
    if (std::fabs(amplitude - want_amplitude) > 1) {
        u_print_hook()("PI ramp %s amplitude = %g, expected %g um\n", r.name, static_cast<double>(amplitude),
                       want_amplitude);
        return ERR_MISMATCHED_PI_DIG_RAMP_PARAMS;
    }
    if (std::fabs(velocity - want_velocity) > 1) {
        u_print_hook()("PI ramp %s velocity = %g, expected %g nm/s\n", r.name, static_cast<double>(velocity),
                       want_velocity);
        return ERR_MISMATCHED_PI_DIG_RAMP_PARAMS;
    }
    return 0;
}

// The ramp generator's full table: the ramp's points, then its last point again.
int write_generator_table(sysInfo *si, std::int32_t slot, const rr_ramp_record &r)
{
    // nPoints must be 1 to CAN_RAMP_POINTS, since the padding below reads points[nPoints - 1].
    if (r.nPoints < 1 || r.nPoints > CAN_RAMP_POINTS || r.points == nullptr)
        return ERR_PARAM_OUT_OF_RANGE;
    vx::HookPtr<std::uint16_t> table = vx::hook_alloc<std::uint16_t>(CAN_RAMP_POINTS);
    if (!table)
        return ERR_NO_MEM;
    const auto n = static_cast<std::size_t>(r.nPoints);
    std::memcpy(table.get(), r.points, n * sizeof(std::uint16_t));
    // Pads the rest of the table with the last point; e.g. points {10, 20, 30} give 10, 20, 30,
    // 30, 30, ... up to CAN_RAMP_POINTS entries.
    for (std::size_t i = n; i < CAN_RAMP_POINTS; ++i)
        table.get()[i] = r.points[n - 1];
    return can_write_ramp_data(si, slot, table.get());
}

int write_ramp(sysInfo *si, Route route, std::int32_t slot, const rr_ramp_record &r)
{
    switch (route) {
    case Route::generator:
        // On a digital scanner nothing is written: the scanner keeps its ramps itself, and the
        // caller still records the slot.
        if (digital_scanner(si))
            return 0;
        if (const int rc = write_generator_table(si, slot, r))
            return rc;
        // Data, trigger, then rate; the first failure stops the sequence and load leaves the slot
        // map unchanged.
        if (const int rc = can_write_ramp_trigger(si, slot, r.start, r.cameraRate, r.rate))
            return rc;
        return can_write_ramp_rate(si, slot, r.rate);
    case Route::pzt:
        // The mux is checked before any write, so an invalid rampMux refuses without touching the
        // instrument; the valid value is stored in sysInfo before the PZT writes.
        if (r.rampMux != 0 && r.rampMux != 1)
            return ERR_INVALID_PARAM;
        si->can.rampMux = r.rampMux;
        if (const int rc = can_write_pztramp_data(si, slot, r.points, r.nPoints))
            return rc;
        if (const int rc = can_write_pztramp_trigger(si, slot, r.start, r.cameraRate, r.rate))
            return rc;
        return can_write_pztramp_rate(si, slot, r.rate);
    case Route::wave_monitor:
        // The wave monitor takes no ramp data; the ramp is still given a slot.
        return 0;
    case Route::none:
        break;
    }
    return ERR_INTERNAL_DP;
}

int load(sysInfo *si, std::int32_t index)
{
    // Zero slots (an unknown board) ends the load with ERR_INVALID_PARAM before anything else is
    // checked.
    const std::int32_t slots = rr_get_max_num_instr_ramps(si);
    if (slots <= 0)
        return ERR_INVALID_PARAM;
    if (!has_table(si))
        return ERR_NO_RAMP_INFO;
    if (!in_table(si, index))
        return ERR_INVALID_RAMP_INDEX;
    rr_ramp_record &r = si->can.ramps[index];
    if (r.rampId < 0 || r.rampId > RR_MAX_RAMP_ID)
        return ERR_INVALID_RAMP_INDEX;
    const bool can = si->instrBdType == INSTR_BD_CAN;
    const Route route = route_of(si->sysType);
    if (can && route == Route::none)
        return ERR_INTERNAL_DP;
    // A ramp already in its slot is not rewritten; only the first-start PI check may still run on
    // CAN, and its result is returned.
    if (is_loaded(si, r, slots))
        return can && pi_check_applies(si, r) ? verify_pi_ramp(si, r) : 0;
    // A record that says it is loaded but is not (its slot was taken over) is not.
    r.slot = RR_SLOT_NOT_LOADED;
    const std::int32_t slot = choose_slot(si, slots);
    if (slot < 0)
        return ERR_INTERNAL_DP;
    // CAN boards write through the route; any other board calls the installed load op with the
    // table index and the chosen slot.
    const int rc = can ? write_ramp(si, route, slot, r) : board_ops().load(si, index, slot);
    if (rc != 0)
        return rc;
    // Slot and map are recorded only after a successful write, so the two always agree for a
    // loaded ramp.
    r.slot = static_cast<std::uint8_t>(slot);
    si->can.rampSlotMap[slot] = static_cast<std::uint8_t>(r.rampId);
    return 0;
}

// Sets bit 0x2000 of the bridge configuration word (bridges newer than 1.11).
void flag_pi_mismatch(sysInfo *si)
{
    // Nothing is written unless the configuration word is read first, so only bit 0x2000 changes.
    if (!bridge_firmware_above(si, 1, 11))
        return;
    std::uint16_t word = 0;
    if (can_bridge_read_config(si, &word) == 0)
        can_bridge_write_config(si, word | CAN_BRIDGE_CFG_2000);
}

int start(sysInfo *si, std::int32_t index)
{
    if (const int rc = check_board(si))
        return rc;
    if (!has_table(si))
        return ERR_NO_RAMP_INFO;
    if (!in_table(si, index))
        return ERR_INVALID_RAMP_INDEX;
    const Route route = route_of(si->sysType);
    if (route != Route::generator && route != Route::pzt)
        return ERR_INTERNAL_DP;
    rr_ramp_record &r = si->can.ramps[index];
    // The ramp must still hold its slot in the map; a record whose slot was taken over is refused
    // rather than started.
    if (r.slot == RR_SLOT_NOT_LOADED || holder_of(si, r.slot) != &r)
        return ERR_INVALID_RAMP_INDEX;
    const bool generator = route == Route::generator;
    // Stores the ramp's mux for the PZT path only; an out-of-range rampMux leaves sysInfo's as it
    // was.
    if (!generator && (r.rampMux == 0 || r.rampMux == 1))
        si->can.rampMux = r.rampMux;
    // Order: select the slot, check the PI ramp, confirm the slot is valid, confirm the generator
    // is idle, then start.
    if (const int rc = generator ? can_write_ramp_select(si, r.slot) : can_write_pztramp_select(si, r.slot))
        return rc;
    if (pi_check_applies(si, r)) {
        if (const int rc = verify_pi_ramp(si, r)) {
            // A PI mismatch also sets the bridge flag before the error is returned; the ramp is
            // not started.
            flag_pi_mismatch(si);
            return rc;
        }
    }
    std::uint8_t valid = 0;
    if (const int rc = generator ? can_read_ramp_valid(si, r.slot, &valid) : can_read_pztramp_valid(si, r.slot, &valid))
        return rc;
    // A slot the instrument reports as not valid is refused like an unknown index.
    if (valid == 0)
        return ERR_INVALID_RAMP_INDEX;
    std::uint8_t status = 0;
    if (const int rc = generator ? can_read_ramp_status(si, &status) : can_read_pztramp_status(si, &status))
        return rc;
    if (status != 0) {
        u_print_hook()("can_start_ramp/pztramp: cannot start ramp, status = %d\n", status);
        return ERR_RAMP_BUSY;
    }
    if (const int rc = generator ? can_ramp_start(si) : can_pztramp_start(si))
        return rc;
    // Set only on a successful start; choose_slot evicts by it, and a non-zero value stops the
    // first-start PI check.
    r.startTime = vx::platform::wall_time().seconds;
    return 0;
}

int read_status(sysInfo *si, Route route, std::int32_t &busy)
{
    std::uint8_t status = 0;
    int rc;
    if (route == Route::generator)
        rc = can_read_ramp_status(si, &status);
    else if (route == Route::pzt)
        rc = can_read_pztramp_status(si, &status);
    else
        return ERR_INTERNAL_DP;
    // busy is set even when the read failed, and stays 0 then.
    busy = status;
    return rc;
}

// g = floor(gain x t x 4 + 0.5) must be a number within 0 to 16383.
bool gain_in_range(double g)
{
    return g >= 0 && g <= kMaxGain;
}

int set_gain(sysInfo *si, std::int32_t gain)
{
    // Gain applies to the current ramp, rampCurrent, which must index the table.
    if (!in_table(si, si->can.rampCurrent))
        return ERR_NO_RAMP_INFO;
    rr_ramp_record &r = si->can.ramps[si->can.rampCurrent];
    int rc = 0;
    if (si->instrBdType == INSTR_BD_CAN) {
        const std::int32_t type = si->sysType;
        // These sysTypes send the gain to the wave monitor regardless of the ramp type.
        if (type == 30 || type == 32 || type == 33) {
            rc = wm_set_gain(&si->wm.port, gain);
        } else if (r.rampType == RR_TYPE_PMI) {
            std::int32_t g[3];
            for (int i = 0; i < 3; ++i) {
                // E.g. gain 1000, t = 1.5: floor(6000.5) = 6000. With gain 3000, 18000 exceeds
                // 16383 and is refused. All three values are checked before any write.
                const double v = std::floor(static_cast<double>(gain) * static_cast<double>(r.t[i]) * 4 + 0.5);
                if (!gain_in_range(v)) {
                    u_print_hook()("rr_setRampGain: g[%d]=%d is out of range [%d,%d]  gain=%d  t[%d]=%5.3f\n", i,
                                   printable_int(v), 0, kMaxGain, gain, i, static_cast<double>(r.t[i]));
                    return ERR_PARAM_OUT_OF_RANGE;
                }
                g[i] = static_cast<std::int32_t>(v);
            }
            if (r.slot == RR_SLOT_NOT_LOADED || holder_of(si, r.slot) != &r)
                return ERR_INVALID_RAMP_INDEX;
            if (r.rampMux == 0 || r.rampMux == 1)
                si->can.rampMux = r.rampMux;
            // Writes gains 1 to 3 and stops at the first failure; r.gain then keeps its old value.
            for (int i = 0; i < 3 && rc == 0; ++i)
                rc = can_write_pztramp_gain(si, r.slot, i + 1, g[i]);
        }
    } else if (serial_board(si->instrBdType)) {
        rc = board_ops().setGain(si, gain);
    } else {
        u_print_hook()("rr_setRampGain: invalid instrBdType %d\n", si->instrBdType);
        return ERR_WRONG_INSTR_BOARD;
    }
    if (rc == 0)
        r.gain = gain;
    return rc;
}

// 65536 - 4000 / rate, rounded half away from zero.
double timer_reload(double rate)
{
    // E.g. rate 1 gives 61536, rate 200 gives 65516; rate 0.05 gives -14464, which adjust_slope
    // refuses.
    return std::round(65536.0 - 4000.0 / rate);
}

int adjust_slope(sysInfo *si, std::int32_t index, double factor)
{
    if (!in_table(si, index))
        return ERR_NO_RAMP_INFO;
    rr_ramp_record &r = si->can.ramps[index];
    // Only SWLI and BTW ramps may change slope.
    if (r.rampType != RR_TYPE_SWLI && r.rampType != RR_TYPE_BTW) {
        u_print_hook()("rr_adjust_ramp_slope: ramp must be type SWLI or BTW\n");
        return ERR_INVALID_PARAM;
    }
    // Everything is computed first; the record changes only when all of it holds.
    const double slope = static_cast<double>(r.slope) * factor;
    const double rate = static_cast<double>(r.rate) * factor;
    if (!std::isfinite(factor) || factor <= 0 || !std::isfinite(slope) || !within(rate, 1e-30, 200) ||
        r.grabSkip < 0)
        return ERR_PARAM_OUT_OF_RANGE;
    // The reload is computed from the rate rounded to float, the same value stored in the record.
    const double reload = timer_reload(static_cast<double>(static_cast<float>(rate)));
    if (!within(reload, 0, 65535))
        return ERR_PARAM_OUT_OF_RANGE;
    // Frames per measurement; e.g. cameraRate 100, grabSkip 0, end - start 4000, rate 1 (reload
    // 61536): 4000 / (4000 / 4000 x 1000) = 4, x 100 = 400.
    const double frames = static_cast<double>(r.cameraRate) / (r.grabSkip + 1) *
                          (static_cast<double>(r.end - r.start) / (4000.0 / (65536.0 - reload) * 1000.0));
    if (!within(frames, -2147483648.0, 2147483647.0))
        return ERR_PARAM_OUT_OF_RANGE;
    r.slope = static_cast<float>(slope);
    r.rate = static_cast<float>(rate);
    r.timerReload = static_cast<std::int32_t>(reload);
    r.nBuckets = static_cast<std::int32_t>(frames);
    // Unloading on CAN makes the next load write the ramp again with its new rate, since a loaded
    // ramp is not rewritten.
    if (si->instrBdType == INSTR_BD_CAN)
        unload(si, r);
    return 0;
}

int assign_id(sysInfo *si, std::int32_t index)
{
    if (!has_table(si))
        return ERR_NO_RAMP_INFO;
    if (!in_table(si, index))
        return ERR_INVALID_RAMP_INDEX;
    // The IDs held by the other ramps; the ramp's own ID counts as free, so it may get the same ID
    // back.
    bool used[RR_MAX_RAMP_ID + 1] = {};
    for (std::int32_t i = 0; i < si->can.rampCount; ++i) {
        const std::int32_t id = si->can.ramps[i].rampId;
        if (i != index && id >= 0 && id <= RR_MAX_RAMP_ID)
            used[id] = true;
    }
    // The lowest unused ID is taken; e.g. others using 0, 1 and 3 give 2.
    for (std::int32_t id = 0; id <= RR_MAX_RAMP_ID; ++id) {
        if (!used[id]) {
            rr_ramp_record &r = si->can.ramps[index];
            // A loaded ramp keeps its slot under its new ID.
            if (r.slot != RR_SLOT_NOT_LOADED && holder_of(si, r.slot) == &r)
                si->can.rampSlotMap[r.slot] = static_cast<std::uint8_t>(id);
            r.rampId = id;
            return 0;
        }
    }
    u_print_hook()("rr_assign_ramp_id: no available ramp ID values\n");
    return ERR_PARAM_OUT_OF_RANGE;
}

bool valid_type(std::int32_t type)
{
    return type >= 0 && type < RR_NUM_RAMP_TYPES;
}

// Where rr_verify_ramp's reason goes: at most RR_VERIFY_REASON_SIZE bytes, or
// nowhere.
class Reason {
public:
    // A null out discards every reason.
    explicit Reason(char *out) : out_(out) {}
    // Always true: the check that says it failed.
    U_PRINTF_LIKE(2, 3) bool operator()(const char *format, ...)
    {
        if (out_ != nullptr) {
            std::va_list args;
            va_start(args, format);
            // The reason is cut to fit RR_VERIFY_REASON_SIZE bytes, terminator included.
            std::vsnprintf(out_, RR_VERIFY_REASON_SIZE, format, args);
            va_end(args);
        }
        return true;
    }

private:
    char *out_;
};

// Whether the ramp differs from the expected values; the first difference goes
// to say.
bool mismatch(sysInfo *si, std::int32_t index, std::int32_t type, std::int32_t buckets, float scan_len,
              std::int32_t mux, float camera_rate, std::int32_t grab_skip, Reason &say)
{
    // Each check returns on the first difference, so only that one is reported.
    if (si == nullptr || !has_table(si))
        return say("invalid sysInfo");
    if (!in_table(si, index))
        return say("invalid rampIndex");
    const rr_ramp_record &r = si->can.ramps[index];
    if (!valid_type(type))
        return say("expected rampType = %d is invalid", type);
    if (!valid_type(r.rampType))
        return say("ramp rampType = %d is invalid", r.rampType);
    // Ramp types 1 to 15 match only an expected RR_TYPE_PMI; other types must equal the expected
    // type exactly.
    const bool pmi_family = r.rampType >= 1 && r.rampType <= 15;
    if (pmi_family ? type != RR_TYPE_PMI : r.rampType != type)
        return say("ramp rampType = %d (%s)  expected %d (%s)", r.rampType, rr_ramp_type_name(r.rampType), type,
                   rr_ramp_type_name(type));
    // Zero or negative buckets, scan_len and camera_rate, and negative mux and grab_skip, skip
    // their checks; scanLen allows 1 of difference, cameraRate 0.1.
    if (buckets > 0 && r.nBuckets != buckets)
        return say("ramp nBuckets = %d  expected nBuckets = %d", r.nBuckets, buckets);
    if (scan_len > 0 && std::fabs(r.scanLen - scan_len) > 1)
        return say("ramp scanLen = %g  expected scanLen = %g", static_cast<double>(r.scanLen),
                   static_cast<double>(scan_len));
    if (mux >= 0 && r.rampMux != mux)
        return say("ramp rampMux = %d  expected rampMux = %d", r.rampMux, mux);
    if (camera_rate > 0 && std::fabs(r.cameraRate - camera_rate) > 0.1f)
        return say("ramp cameraRate = %g  expected cameraRate = %g", static_cast<double>(r.cameraRate),
                   static_cast<double>(camera_rate));
    if (grab_skip >= 0 && r.grabSkip != grab_skip)
        return say("ramp grabSkip = %d  expected grabSkip = %d", r.grabSkip, grab_skip);
    // The board check always runs.
    if (!ramp_made_for(*si, r.instrBdType))
        return say("ramp instrBdType = %d  expected instrBdType = %d", r.instrBdType, si->instrBdType);
    return false;
}

}  // namespace

bool vx::can::ramp_made_for(const sysInfo &si, std::int32_t ramp_board) noexcept
{
    // E.g. on CAN a ramp made for board 1 passes; on board 3 only 0 or 3 pass.
    if (si.instrBdType == INSTR_BD_CAN)
        return ramp_board == 0 || ramp_board == 1 || ramp_board == INSTR_BD_CAN;
    return ramp_board == 0 || ramp_board == si.instrBdType;
}

extern "C" {

const char *rr_ramp_type_name(int32_t rampType)
{
    // Index 20 is named here; every other type goes to ramp_type_name.
    if (rampType == RR_NUM_RAMP_TYPES - 1)
        return "Unknown";
    return ramp_type_name(rampType);
}

int32_t rr_get_max_num_instr_ramps(sysInfo *si)
{
    // Zero means no slots; rr_load_ramp then refuses with ERR_INVALID_PARAM.
    if (si == nullptr)
        return 0;
    switch (si->instrBdType) {
    case 1:
    case 7:
        return 12;
    case INSTR_BD_CAN:
        // On CAN the count depends on the scanner kind; the rest get 4.
        if (si->can.scanner.kind == CAN_SCANNER_DIGITAL_DDL)
            return 15;
        if (si->can.scanner.kind == CAN_SCANNER_DIGITAL_AMPLITUDE)
            return 100;
        return 4;
    case 3:
    case 5:
    case 6:
        return 4;
    default:
        u_print_hook()("%s: unknown instrBdType %d\n", "rr_get_max_num_instr_ramps", si->instrBdType);
        return 0;
    }
}

int rr_load_ramp(sysInfo *si, int32_t index)
{
    if (si == nullptr)
        return ERR_SYS_INFO_NOT_AVAIL;
    const int rc = load(si, index);
    if (rc != 0)
        u_print_hook()("rr_load_ramp failed: %s\n", vx::err_text(rc));
    return rc;
}

int can_start_ramp(sysInfo *si, int32_t index)
{
    return start(si, index);
}

int rr_ramp_start_index(sysInfo *si, int32_t index)
{
    if (si == nullptr)
        return ERR_SYS_INFO_NOT_AVAIL;
    // A CAN start goes through the table index; serial boards start by the record's slot.
    if (si->instrBdType == INSTR_BD_CAN)
        return can_start_ramp(si, index);
    if (serial_board(si->instrBdType)) {
        // Serial boards check only that the record has a slot, not the slot map.
        if (!in_table(si, index) || si->can.ramps[index].slot == RR_SLOT_NOT_LOADED)
            return ERR_INVALID_RAMP_INDEX;
        return board_ops().startSlot(si, si->can.ramps[index].slot);
    }
    u_print_hook()("%s: invalid instrBdType %d\n", "rr_ramp_start_index", si->instrBdType);
    return ERR_WRONG_INSTR_BOARD;
}

int rr_ramp_start_slot(sysInfo *si, int32_t slot)
{
    if (si == nullptr)
        return ERR_SYS_INFO_NOT_AVAIL;
    if (si->instrBdType == INSTR_BD_CAN) {
        if (slot < 0 || slot >= CAN_RAMP_SLOTS)
            return ERR_INVALID_RAMP_INDEX;
        const rr_ramp_record *r = holder_of(si, slot);
        if (r == nullptr)
            return ERR_INVALID_RAMP_INDEX;
        // The holder's table index is its offset from the table start.
        return can_start_ramp(si, static_cast<int32_t>(r - si->can.ramps));
    }
    if (serial_board(si->instrBdType)) {
        if (slot < 0 || slot >= rr_get_max_num_instr_ramps(si))
            return ERR_INVALID_RAMP_INDEX;
        return board_ops().startSlot(si, slot);
    }
    u_print_hook()("%s: invalid instrBdType %d\n", "rr_ramp_start_slot", si->instrBdType);
    return ERR_WRONG_INSTR_BOARD;
}

int rr_wait_ramp_idle(sysInfo *si, int32_t seconds)
{
    if (si == nullptr)
        return ERR_SYS_INFO_NOT_AVAIL;
    const bool can = si->instrBdType == INSTR_BD_CAN;
    if (!can && !serial_board(si->instrBdType))
        return ERR_WRONG_INSTR_BOARD;
    const Route route = route_of(si->sysType);
    if (can && route != Route::generator && route != Route::pzt)
        return ERR_INTERNAL_DP;
    // E.g. 3 seconds gives 60 polls of 50 ms. A negative count gives 0, and a product past
    // INT32_MAX is capped.
    const std::int64_t wanted = static_cast<std::int64_t>(seconds) * kIdlePollsPerSecond;
    const int polls = wanted <= 0 ? 0 : wanted > INT32_MAX ? INT32_MAX : static_cast<int>(wanted);
    return poll_until(polls, kIdlePollMs, false, ERR_RAMP_WAIT_TIMEOUT, [&](bool &idle) {
        std::int32_t busy = 0;
        // Counts as idle only on a successful read of status 0; a failed read is passed back
        // through poll_until.
        const int rc = can ? read_status(si, route, busy) : board_ops().readStatus(si, &busy);
        idle = rc == 0 && busy == 0;
        return rc;
    });
}

int rr_setRampGain(sysInfo *si, int32_t gain)
{
    if (si == nullptr)
        return ERR_SYS_INFO_NOT_AVAIL;
    return set_gain(si, gain);
}

int rr_adjust_ramp_slope(sysInfo *si, int32_t index, double factor)
{
    if (si == nullptr)
        return ERR_SYS_INFO_NOT_AVAIL;
    return adjust_slope(si, index, factor);
}

int rr_assign_ramp_id(sysInfo *si, int32_t index)
{
    if (si == nullptr)
        return ERR_SYS_INFO_NOT_AVAIL;
    return assign_id(si, index);
}

int rr_verify_ramp(sysInfo *si, int32_t index, int32_t rampType, int32_t nBuckets, float scanLen, int32_t rampMux,
                   float cameraRate, int32_t grabSkip, char *reason)
{
    if (reason != nullptr)
        reason[0] = '\0';
    Reason say(reason);
    // Returns 1 when the ramp matches, 0 when it differs or the arguments are invalid.
    return mismatch(si, index, rampType, nBuckets, scanLen, rampMux, cameraRate, grabSkip, say) ? 0 : 1;
}

int rr_add_ramp(sysInfo *si, const rr_ramp_record *record)
{
    if (si == nullptr)
        return ERR_SYS_INFO_NOT_AVAIL;
    // Zero points are allowed with a null points pointer; a positive count needs data.
    if (record == nullptr || record->nPoints < 0 || (record->nPoints > 0 && record->points == nullptr))
        return ERR_INVALID_PARAM;
    if (si->can.rampCount >= RR_MAX_RAMPS || si->can.rampCount < 0)
        return ERR_PARAM_OUT_OF_RANGE;
    const auto count = static_cast<std::size_t>(si->can.rampCount);
    // Points are allocated before the table grows, one extra entry so zero points still get a
    // block; a failed allocation leaves the table unchanged.
    vx::HookPtr<std::uint16_t> points = vx::hook_alloc<std::uint16_t>(static_cast<std::size_t>(record->nPoints) + 1);
    if (!points)
        return ERR_NO_MEM;
    auto *grown = static_cast<rr_ramp_record *>(u_mem_realloc(si->can.ramps, (count + 1) * sizeof(rr_ramp_record)));
    if (grown == nullptr)
        return ERR_NO_MEM;
    si->can.ramps = grown;
    rr_ramp_record &r = grown[count];
    // The caller's record is copied, then its name is terminated, its points pointer is replaced
    // by the table's own copy and its slot is cleared.
    r = *record;
    r.name[RR_RAMP_NAME_SIZE - 1] = '\0';
    if (record->nPoints > 0)
        std::memcpy(points.get(), record->points, static_cast<std::size_t>(record->nPoints) * sizeof(std::uint16_t));
    r.points = points.release();
    r.slot = RR_SLOT_NOT_LOADED;
    si->can.rampCount = static_cast<int32_t>(count + 1);
    return 0;
}

void rr_free_ramp_table(sysInfo *si)
{
    if (si == nullptr)
        return;
    // Frees each ramp's points, then the table, and marks every slot free, so a later load
    // rewrites every ramp.
    for (int32_t i = 0; si->can.ramps != nullptr && i < si->can.rampCount; ++i)
        u_mem_free(si->can.ramps[i].points);
    u_mem_free(si->can.ramps);
    si->can.ramps = nullptr;
    si->can.rampCount = 0;
    si->can.rampCurrent = 0;
    std::memset(si->can.rampSlotMap, CAN_RAMP_SLOT_FREE, sizeof si->can.rampSlotMap);
}

void rr_set_board_ramp_ops(const rr_board_ramp_ops *ops)
{
    BoardOps &b = installed();
    std::lock_guard<std::mutex> guard(b.lock);
    // Each call replaces the whole set: entries left null, or a null ops, fall back to the
    // defaults.
    b.ops = kNoBoardOps;
    if (ops == nullptr)
        return;
    if (ops->load != nullptr)
        b.ops.load = ops->load;
    if (ops->startSlot != nullptr)
        b.ops.startSlot = ops->startSlot;
    if (ops->readStatus != nullptr)
        b.ops.readStatus = ops->readStatus;
    if (ops->setGain != nullptr)
        b.ops.setGain = ops->setGain;
}

}  // extern "C"
