// Automatic gain control: its thread, and the start, stop, suspend and resume
// around it (can/can_agc.h). The control law itself is can/agc_law.cpp.
//
// Decisions:
// - "Running" means the thread has not ended: the thread clears the flag as its
//   last act, so a thread that ended on its own (ten failures in a row) is seen
//   as stopped, joined and replaced by the next start.
// - A start while the thread runs only updates the values; there is never a
//   second thread.
// - Every wait of the thread (the skip pause, the on-target pause, the wheel
//   wait) also waits on the stop request, so a stop ends the thread within one
//   frame copy from any state.
// - The region, bit depth, pixel width and binning are checked before anything
//   is allocated; a bad geometry ends the thread with ERR_INVALID_PARAM.
// - A failed power-on (stop and keep level) always clears the suspension count
//   and the values, and keeps the wheel's level whenever AGC had a value, running
//   or suspended, so a later power-on starts from a clean state.
#include "can/can_agc.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>

#include "can/activity.hpp"
#include "can/agc_law.hpp"
#include "can/can_events.h"
#include "can/can_nodes.h"
#include "core/error_text.hpp"
#include "core/errors.h"
#include "core/hook_block.hpp"
#include "core/print.h"
#include "core/print_stamped.h"
#include "instrument/sysinfo.h"
#include "platform/events.hpp"
#include "platform/clock.hpp"
#include "platform/thread.hpp"
#include "platform/time_scale.hpp"

namespace vx::can {
namespace {

constexpr const char *kThread = "can_agc_thread_func";
constexpr std::uint32_t kOnTargetPauseMs = 100;
constexpr std::uint32_t kWheelSliceMs = 10;
constexpr int kWheelSlices = 300;
constexpr std::uint32_t kWheelSettleMs = 1300;
// A copy waits for its frame as long as the live frame buffer's copy does, in
// slices short enough for a stop to be quick.
constexpr std::uint32_t kCopyWaitMs = 1000;
constexpr std::uint32_t kCopySliceMs = 50;

struct AgcState {
    platform::EventHandle stop = nullptr;   // the stop request; null before can_agc_init
    platform::EventHandle ended = nullptr;  // set by the thread as it ends
    platform::Thread thread;
    std::atomic<std::int32_t> active{0};
    std::atomic<std::int32_t> requested{0};
    std::atomic<std::int32_t> suspend_count{0};
    std::atomic<std::int32_t> locked{0};
    std::atomic<bool> running{false};
    std::atomic<std::int32_t> last_exit{0};
    std::atomic<std::int32_t> starts{0};
    std::atomic<std::int32_t> frames_taken{0};
    std::atomic<std::int32_t> frames_analysed{0};
    std::atomic<std::int32_t> wheel_moves{0};
    std::atomic<std::int32_t> last_bright{0};
    std::atomic<const can_agc_frame_source *> source{nullptr};
};

AgcState &agc()
{
    static AgcState *s = [] {
        auto *state = new AgcState;
        // Lives for the process, like the state: a stop may wait on it at any time.
        state->ended = platform::create_event(true, true, nullptr);
        return state;
    }();
    return *s;
}

bool is_hvs(std::int32_t sys_type)
{
    switch (sys_type) {
    case 23:
    case 25:
    case 26:
    case 30:
    case 32:
    case 33:
        return true;
    default:
        return false;
    }
}

bool applicable(const sysInfo *si)
{
    return si != nullptr && si->instrBdType == INSTR_BD_CAN && is_hvs(si->sysType) &&
           si->can.required.focusNdWheel != 0;
}

// Waits ms (scaled) unless the stop request comes first; true when it came.
bool pause_or_stop(platform::EventHandle stop, std::uint32_t ms)
{
    return platform::wait_event(stop, ms) == 0;
}

bool stop_requested(platform::EventHandle stop)
{
    return platform::wait_event(stop, 0) == 0;
}

// ac_llc_wait with the thread's stop request as a way out (stop may be null).
int llc_wait(sysInfo *si, platform::EventHandle stop)
{
    if (si != nullptr && si->instrBdType == INSTR_BD_CAN && is_hvs(si->sysType)) {
        // The event exists while the instrument is on (power-on creates it); a
        // wheel without it gets the fixed settling time below.
        platform::EventHandle stopped = platform::open_event(CAN_NDWHEEL_STOPPED_EVENT);
        if (stopped != nullptr) {
            int rc = ERR_HW_FAIL;
            for (int slice = 0; slice < kWheelSlices; ++slice) {
                const platform::EventHandle both[] = {stopped, stop};
                const int got = platform::wait_any(both, stop != nullptr ? 2 : 1, kWheelSliceMs);
                if (got == 0 || got == 1) {
                    rc = 0;
                    break;
                }
                can_event_pump(si);
            }
            platform::close_event(stopped);
            return rc;
        }
    }
    if (stop != nullptr)
        pause_or_stop(stop, kWheelSettleMs);
    else
        platform::sleep_ms(kWheelSettleMs);
    return 0;
}

// The thread's view of the camera, taken from the record once at its start.
struct Geometry {
    std::int32_t width = 0;   // region, after binning
    std::int32_t height = 0;
    std::int32_t bits = 0;
    std::int32_t bytes = 0;
    std::int32_t binning = 0;
    double rate = 0;
    bool live = false;
    std::uint16_t target = 0;
};

Geometry geometry_of(const sysInfo &si)
{
    Geometry g;
    g.live = si.camera.liveMode != 0;
    const acq_camera_use &use = si.camera.use[g.live ? ACQ_USE_LIVE : ACQ_USE_MEASURE];
    g.binning = use.binning;
    if (g.binning >= 1) {
        g.width = use.width / g.binning;
        g.height = use.height / g.binning;
    }
    if (use.modeIndex >= 0 && use.modeIndex < ACQ_MAX_PRIMARY_MODES) {
        g.bits = si.camera.modes[use.modeIndex].bitsPerPixel;
        g.bytes = si.camera.modes[use.modeIndex].bytesPerPixel;
    }
    g.rate = si.camera.frameRate;
    g.target = si.can.agcTargetLevel;
    return g;
}

bool geometry_valid(const Geometry &g)
{
    return g.binning >= 1 && g.width > 0 && g.height > 0 && (g.bytes == 1 || g.bytes == 2) &&
           g.bits >= 1 && g.bits <= 8 * g.bytes;
}

// A copy of frame number that waits up to wait_ms in slices, so that a stop
// request is seen within one slice however slow the camera.
int copy_in_slices(const can_agc_frame_source &source, acq_frame_buffer &fb, std::int32_t number,
                   std::uint32_t wait_ms)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
    const std::uint32_t slice = platform::scaled_ms(kCopySliceMs);
    for (;;) {
        const auto started = Clock::now();
        const int rc = source.copyFrame(&fb, number, slice);
        if (rc != ERR_ACQ_TIMEOUT || Clock::now() >= deadline)
            return rc;
        // A library that answers at once (acquisition stopped) is asked again
        // only a slice later, the thread waiting on the stop request meanwhile.
        const bool at_once = Clock::now() - started < std::chrono::milliseconds(slice);
        if (platform::wait_event(agc().stop, at_once ? kCopySliceMs : 0) == 0)
            return rc;
    }
}

// One frame into fb: the live frame buffer's newest, or a grab of one frame and
// its copy.
int take_frame(const Geometry &g, acq_frame_buffer &fb)
{
    const can_agc_frame_source *source = agc().source.load(std::memory_order_acquire);
    if (source == nullptr) {
        u_print_stamped("%s: Error copying frame: %s\n", kThread, err_text(ERR_ACQ_DEVICE_CLOSE));
        return ERR_ACQ_DEVICE_CLOSE;
    }
    std::int32_t number = -1;
    std::uint32_t wait = kCopyWaitMs;
    if (!g.live) {
        if (const int rc = source->grab(1, 0)) {
            u_print_stamped("%s: Error grabbing frame: %s\n", kThread, err_text(rc));
            return rc;
        }
        // The grab's one frame: a frame period and the copy's usual wait.
        number = 0;
        wait += g.rate > 0 ? static_cast<std::uint32_t>(std::min(1000.0 / g.rate, 60000.0)) : 0;
    }
    const int rc = copy_in_slices(*source, fb, number, platform::scaled_ms(wait));
    if (rc != 0)
        u_print_stamped("%s: Error copying frame: %s\n", kThread, err_text(rc));
    return rc;
}

int run_loop(sysInfo *si)
{
    AgcState &s = agc();
    const Geometry g = geometry_of(*si);
    if (!geometry_valid(g)) {
        u_print_stamped("%s: Invalid frame geometry %dx%d, %d bits in %d bytes, binning %d\n", kThread,
                        g.width, g.height, g.bits, g.bytes, g.binning);
        return ERR_INVALID_PARAM;
    }
    const double target = agc_target_ratio(g.target);
    const std::size_t pixels = static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height);
    HookBlock frame(u_mem_alloc(pixels * static_cast<std::size_t>(g.bytes)));
    if (!frame) {
        u_print_stamped("%s: Error allocating frame buffer: %s\n", kThread, err_text(ERR_NO_MEM));
        return ERR_NO_MEM;
    }
    const auto top = static_cast<std::uint32_t>((1u << g.bits) - 1);
    HookPtr<std::uint32_t> hist = hook_alloc<std::uint32_t>(top + 1u);
    if (!hist) {
        u_print_stamped("%s: Error allocating histogram: %s\n", kThread, err_text(ERR_NO_MEM));
        return ERR_NO_MEM;
    }
    acq_frame_buffer fb{};
    fb.width = g.width;
    fb.height = g.height;
    fb.bytesPerPixel = g.bytes;
    fb.frames = 1;
    fb.data = frame.get();
    fb.capacity = pixels * static_cast<std::size_t>(g.bytes);

    std::int32_t start = 0;
    if (const int rc = can_read_ndw_llcLevel(si, &start, 1)) {
        u_print_stamped("%s: Error reading ND wheel light level: %s\n", kThread, err_text(rc));
        return rc;
    }
    AgcLaw law;
    law.level = start;
    law.last_written = static_cast<std::uint16_t>(start);

    int errors = 0;
    int skip = 0;
    int rc = 0;
    // The frame rate's period for the skip pause, truncated to whole milliseconds.
    const std::uint32_t frame_ms =
        g.live && g.rate > 0 ? static_cast<std::uint32_t>(std::min(1000.0 / g.rate, 60000.0)) : 0;
    // A failure counts towards the end of the thread; true when it is the last.
    const auto failed = [&](int code) {
        rc = code;
        return ++errors >= CAN_AGC_MAX_ERRORS;
    };
    while (!stop_requested(s.stop)) {
        if (const int got = take_frame(g, fb); got != 0) {
            if (got == ERR_LOST_FRAME && skip == 0)
                skip = 1;
            if (failed(got))
                break;
            continue;
        }
        ++s.frames_taken;
        if (stop_requested(s.stop))
            break;
        rc = 0;
        if (skip > 0) {
            --skip;
            if (frame_ms > 0 && pause_or_stop(s.stop, frame_ms))
                break;
            errors = 0;
            continue;
        }
        agc_histogram(fb.data, g.bytes, static_cast<std::size_t>(g.width), static_cast<std::size_t>(g.height),
                      static_cast<std::size_t>(g.width), top, hist.get());
        const std::uint32_t bright = agc_bright_level(hist.get(), top);
        s.last_bright = static_cast<std::int32_t>(bright);
        ++s.frames_analysed;
        const AgcStep step = agc_step(law, bright, top, target);
        if (step.action != AgcAction::write) {
            errors = 0;
            if (pause_or_stop(s.stop, kOnTargetPauseMs))
                break;
            continue;
        }
        ++s.wheel_moves;
        if (const int wrote = can_write_ndw_llcLevel(si, step.level, 1)) {
            u_print_stamped("%s: Error setting NDW: %s\n", kThread, err_text(wrote));
            if (failed(wrote))
                break;
            continue;
        }
        if (const int waited = llc_wait(si, s.stop)) {
            u_print_stamped("%s: Error waiting for LLC: %s\n", kThread, err_text(waited));
            if (failed(waited))
                break;
            continue;
        }
        skip = 2;
        errors = 0;
    }
    return errors >= CAN_AGC_MAX_ERRORS ? rc : 0;
}

void thread_body(sysInfo *si)
{
    AgcState &s = agc();
    set_agc_thread_running(true);
    int rc;
    if (s.stop == nullptr) {
        u_print_stamped("%s: can_agc_stop_event = NULL\n", kThread);
        rc = ERR_INTERNAL_DP;
    } else {
        rc = run_loop(si);
    }
    if (rc != 0)
        s.active.store(0);
    s.last_exit.store(rc);
    set_agc_thread_running(false);
    s.running.store(false, std::memory_order_release);
    platform::set_event(s.ended);
}

// Joins a thread that has ended on its own, so that a new one can start.
void reap()
{
    AgcState &s = agc();
    if (s.thread.running() && !s.running.load(std::memory_order_acquire))
        s.thread.join();
}

// The AV mode, or a read error.
int av_mode(sysInfo *si, int &mode)
{
    mode = CAN_AV_MODE_UNKNOWN;
    if (si->sysType == 26) {
        if (si->can.available.auxMotor == 0)
            return 0;
        std::uint8_t position = 0;
        const int rc = can_read_dmd_motor2_position(si, CAN_NODE_ID_AUX_MOTOR, &position);
        if (rc != 0)
            return rc == ERR_CAN_SDO_DMD_ERROR ? ERR_CAN_SDO_AUX_MOTOR_ERROR : rc;
        mode = position == 1 ? 1 : position == 2 ? 0 : CAN_AV_MODE_UNKNOWN;
        return 0;
    }
    mode = si->can.avFlag == 0 ? 1 : 0;
    return 0;
}

}  // namespace
}  // namespace vx::can

using vx::can::agc;
namespace platform = vx::platform;

extern "C" {

void can_agc_set_frame_source(const can_agc_frame_source *source)
{
    agc().source.store(source, std::memory_order_release);
}

int can_agc_init(void)
{
    auto &s = agc();
    if (s.stop != nullptr)
        return 0;
    s.stop = platform::create_event(true, false, nullptr);
    if (s.stop == nullptr || s.ended == nullptr) {
        u_print_stamped("%s: Error creating event object\n", "can_agc_init");
        return ERR_INTERNAL_DP;
    }
    s.active = 0;
    s.locked = 0;
    s.requested = 0;
    s.suspend_count = 0;
    return 0;
}

int can_agc_start_thread(sysInfo *si)
{
    auto &s = agc();
    vx::can::reap();
    if (s.running.load(std::memory_order_acquire))
        return 0;
    if (si == nullptr)
        return ERR_INVALID_PARAM;
    if (s.stop != nullptr)
        platform::reset_event(s.stop);
    platform::reset_event(s.ended);
    s.running.store(true, std::memory_order_release);
    bool started = false;
    try {
        started = s.thread.start([si] { vx::can::thread_body(si); });
    } catch (...) {
    }
    if (started)
        ++s.starts;
    if (!started) {
        s.running.store(false);
        platform::set_event(s.ended);
        u_print_stamped("%s: Failed to create AGC thread\n", "can_agc_start_thread");
        return ERR_INTERNAL_DP;
    }
    return 0;
}

int can_agc_stop_thread(void)
{
    auto &s = agc();
    if (!s.thread.running())
        return 0;
    if (s.stop != nullptr)
        platform::set_event(s.stop);
    if (s.running.load(std::memory_order_acquire) &&
        platform::wait_event(s.ended, CAN_AGC_STOP_WAIT_MS) != 0) {
        u_print_stamped("%s: failed to stop thread within %g sec\n", "can_agc_stop_thread",
                        CAN_AGC_STOP_WAIT_MS / 1000.0);
        return ERR_INTERNAL_DP;
    }
    s.thread.join();
    return 0;
}

int can_agc_start(sysInfo *si, int32_t value)
{
    auto &s = agc();
    if (!vx::can::applicable(si)) {
        u_print_hook()("%s: CAN AGC is not applicable\n", "can_agc_start");
        return 0;
    }
    if (s.locked.load() != 0)
        return 0;
    if (value == 0)
        return ERR_INVALID_PARAM;
    int mode = CAN_AV_MODE_UNKNOWN;
    if (const int rc = vx::can::av_mode(si, mode))
        return rc;
    if (mode == 1)
        return 0;
    s.requested = value;
    vx::can::reap();
    if (s.running.load(std::memory_order_acquire)) {
        // Running: the new value takes over without a second thread.
        s.active = value;
        return 0;
    }
    if (s.suspend_count.load() == 0 && si->camera.liveMode != 0) {
        s.active = value;
        return can_agc_start_thread(si);
    }
    return 0;
}

int can_agc_suspend(sysInfo *si)
{
    auto &s = agc();
    if (!vx::can::applicable(si) || s.locked.load() != 0)
        return 0;
    if (s.suspend_count.load() < INT_MAX)
        ++s.suspend_count;
    if (s.running.load(std::memory_order_acquire)) {
        if (const int rc = can_agc_stop_thread())
            return rc;
        s.requested = s.active.load();
        s.active = 0;
    }
    return 0;
}

int can_agc_resume(sysInfo *si)
{
    auto &s = agc();
    if (!vx::can::applicable(si) || s.locked.load() != 0)
        return 0;
    if (s.suspend_count.load() > 0)
        --s.suspend_count;
    vx::can::reap();
    if (s.suspend_count.load() == 0 && !s.running.load(std::memory_order_acquire) &&
        s.requested.load() != 0 && si->camera.liveMode != 0) {
        s.active = s.requested.load();
        return can_agc_start_thread(si);
    }
    return 0;
}

int can_agc_shutdown(void)
{
    auto &s = agc();
    if (const int rc = can_agc_stop_thread())
        return rc;
    platform::close_event(s.stop);
    s.stop = nullptr;
    return 0;
}

int can_agc_stop_and_keep_level(sysInfo *si)
{
    auto &s = agc();
    if (!vx::can::applicable(si))
        return 0;
    const bool had_value = s.running.load(std::memory_order_acquire) || s.requested.load() != 0;
    if (const int rc = can_agc_stop_thread())
        return rc;
    s.active = 0;
    s.requested = 0;
    s.suspend_count = 0;
    if (!had_value)
        return 0;
    std::int32_t level = 0;
    const int rc = can_read_ndw_llcLevel(si, &level, 1);
    if (rc == 0 && si->can.lightSource < CAN_LIGHT_SOURCES)
        si->can.ndwLevel[si->can.lightSource] = static_cast<uint16_t>(level);
    return rc;
}

int32_t can_agc_get_level(void)
{
    return agc().active.load();
}

int can_agc_thread_running(void)
{
    return agc().running.load(std::memory_order_acquire) ? 1 : 0;
}

void can_agc_get_status(can_agc_status *out)
{
    if (out == nullptr)
        return;
    auto &s = agc();
    out->active = s.active.load();
    out->requested = s.requested.load();
    out->suspendCount = s.suspend_count.load();
    out->locked = s.locked.load();
    out->running = s.running.load() ? 1 : 0;
    out->lastExitCode = s.last_exit.load();
    out->threadsStarted = s.starts.load();
    out->framesTaken = s.frames_taken.load();
    out->framesAnalysed = s.frames_analysed.load();
    out->wheelMoves = s.wheel_moves.load();
    out->lastBright = s.last_bright.load();
}

void can_agc_set_locked(int32_t locked)
{
    agc().locked.store(locked != 0 ? 1 : 0);
}

int can_get_av_mode(sysInfo *si)
{
    if (si == nullptr)
        return CAN_AV_MODE_UNKNOWN;
    int mode = CAN_AV_MODE_UNKNOWN;
    if (const int rc = vx::can::av_mode(si, mode)) {
        u_print_stamped("can_get_av_mode failed: %s\n", vx::err_text(rc));
        return CAN_AV_MODE_UNKNOWN;
    }
    return mode;
}

int ac_llc_wait(sysInfo *si)
{
    return vx::can::llc_wait(si, nullptr);
}

}  // extern "C"
