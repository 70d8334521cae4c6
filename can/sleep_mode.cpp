// The sleep-mode thread (can/can_sleep.h).
//
// Decisions:
// - One Run per start: its events, its thread and its counters. The starter
//   makes the events before the thread exists, so a stop that comes at once
//   finds the exit event; the thread holds its Run, so a thread let go after a
//   timed-out stop still has its own handles and closes only those when it ends.
// - The sleep timer is the wait itself: the idle wait on exit and activity times
//   out after the delay, counted in 64-bit milliseconds (65535 s fits many times
//   over), so no waitable timer has to be armed and none can fail to be.
// - The wake-up event is cleared when a round of requests begins, not after the
//   acknowledgement: a wake-up that the instrument software gives right after
//   acknowledging (or before) is kept and ends the sleep at once.
#include "can/can_sleep.h"

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>

#include "can/activity.hpp"
#include "can/can_events.h"
#include "core/errors.h"
#include "core/print.h"
#include "instrument/sysinfo.h"
#include "platform/events.hpp"
#include "platform/thread.hpp"

namespace vx::can {
namespace {

namespace pf = vx::platform;

struct Run {
    pf::EventHandle exit = nullptr;      // set by the stop
    pf::EventHandle activity = nullptr;  // set by the SDO wrappers
    pf::EventHandle wakeup = nullptr;    // set by the instrument software to end a sleep
    pf::EventHandle sleep = nullptr;     // set by the instrument software to acknowledge
    pf::EventHandle ended = nullptr;     // set by the thread as it ends
    std::uint32_t delay_ms = 0;
    std::uint32_t delay_s = 0;
    std::atomic<std::int32_t> state{CAN_SLEEP_IDLE};
    std::atomic<std::uint32_t> requests{0};
    pf::Thread thread;

    ~Run()
    {
        for (pf::EventHandle e : {exit, activity, wakeup, sleep, ended})
            pf::close_event(e);
    }
};

struct SleepState {
    std::mutex control;  // start and stop, one at a time
    std::mutex lock;     // current
    std::shared_ptr<Run> current;
    std::atomic<std::int32_t> last_exit{0};
};

SleepState &state()
{
    static SleepState *s = new SleepState;
    return *s;
}

std::shared_ptr<Run> current_run()
{
    SleepState &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.current;
}

// Makes one event of a run; false after its message.
bool make(pf::EventHandle &event, bool initially_set, const char *what)
{
    event = pf::create_event(true, initially_set, nullptr);
    if (event != nullptr)
        return true;
    u_print_hook()("Error creating Sleep Mode %s (%d)\n", what, errno);
    return false;
}

bool set(pf::EventHandle e, bool on)
{
    return on ? pf::set_event(e) : pf::reset_event(e);
}

// The requests of one round, once a second until acknowledged; true when the
// instrument was put to sleep, false when the exit came first.
bool request_sleep(Run &run)
{
    const pf::EventHandle waits[] = {run.exit, run.sleep};
    for (;;) {
        PdoEventRecord record{};
        record.code = CAN_EVENT_SLEEP;
        can_pdo_event_push(&record);
        ++run.requests;
        const int got = pf::wait_any(waits, 2, CAN_SLEEP_REQUEST_MS);
        if (got == 1)
            return true;
        if (got != pf::kWaitTimeout)
            return false;
    }
}

int body(Run &run)
{
    const pf::EventHandle idle[] = {run.exit, run.activity};
    const pf::EventHandle asleep[] = {run.exit, run.wakeup};
    for (;;) {
        run.state = CAN_SLEEP_IDLE;
        if (pf::wait_event(run.exit, 0) == 0)
            return 0;
        const int got = pf::wait_any(idle, 2, run.delay_ms);
        if (got == 0)
            continue;
        if (got == 1) {
            set(run.activity, false);
            continue;
        }
        if (got != pf::kWaitTimeout) {
            u_print_hook()("Error setting Sleep Mode timer (%d)\n", got);
            return ERR_SLEEP_TIMER_SET;
        }
        set(run.sleep, false);
        set(run.wakeup, false);
        run.state = CAN_SLEEP_REQUESTING;
        if (!request_sleep(run))
            continue;
        run.state = CAN_SLEEP_ASLEEP;
        if (pf::wait_any(asleep, 2, pf::kWaitForever) == 1)
            set(run.wakeup, false);
        set(run.sleep, false);
    }
}

void thread_main(const std::shared_ptr<Run> &run)
{
    const int rc = body(*run);
    detach_activity_event(run->activity);
    run->state = CAN_SLEEP_STOPPED;
    state().last_exit = rc;
    pf::set_event(run->ended);
}

// The run's events, in the order of their messages; false after a message.
bool make_events(Run &run)
{
    return make(run.exit, false, "Exit Event") && make(run.activity, false, "Reset Event") &&
           make(run.wakeup, true, "Wakeup Event") && make(run.sleep, false, "Sleep Event") &&
           make(run.ended, false, "End Event");
}

int start(sysInfo *si)
{
    SleepState &s = state();
    std::lock_guard<std::mutex> control(s.control);
    if (std::shared_ptr<Run> run = current_run()) {
        if (pf::wait_event(run->ended, 0) != 0)
            return 0;
        // Ended on its own: its place is free.
        run->thread.join();
        std::lock_guard<std::mutex> guard(s.lock);
        s.current.reset();
    }
    if (si->can.sleepDelay == 0)
        return ERR_INVALID_PARAM;
    auto run = std::make_shared<Run>();
    if (!make_events(*run))
        return ERR_NO_MEM;
    run->delay_s = si->can.sleepDelay;
    // 65535 s is 65,535,000 ms: far inside 32 bits, and short of "forever".
    const std::uint64_t ms = static_cast<std::uint64_t>(si->can.sleepDelay) * 1000u;
    run->delay_ms = static_cast<std::uint32_t>(ms < pf::kWaitForever ? ms : pf::kWaitForever - 1);
    attach_activity_event(run->activity);
    bool started = false;
    try {
        started = run->thread.start([run] { thread_main(run); });
    } catch (...) {
    }
    if (!started) {
        detach_activity_event(run->activity);
        return ERR_INTERNAL_DP;
    }
    std::lock_guard<std::mutex> guard(s.lock);
    s.current = std::move(run);
    return 0;
}

int stop()
{
    SleepState &s = state();
    std::lock_guard<std::mutex> control(s.control);
    std::shared_ptr<Run> run = current_run();
    if (!run)
        return 0;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.current.reset();
    }
    pf::set_event(run->exit);
    if (pf::wait_event(run->ended, CAN_SLEEP_STOP_WAIT_MS) == 0) {
        run->thread.join();
        return 0;
    }
    // It keeps its run (and so its own handles) and closes them when it ends.
    run->thread.detach();
    u_print_hook()("%s: failed to stop thread within %g sec\n", "can_sleep_mode_stop",
                   CAN_SLEEP_STOP_WAIT_MS / 1000.0);
    return ERR_INTERNAL_DP;
}

int signal_run(pf::EventHandle Run::*which)
{
    const std::shared_ptr<Run> run = current_run();
    if (!run)
        return ERR_INVALID_PARAM;
    pf::set_event((*run).*which);
    return 0;
}

}  // namespace
}  // namespace vx::can

extern "C" {

int can_sleep_mode_start(sysInfo *si)
{
    const int rc = si == nullptr ? ERR_SYS_INFO_NOT_AVAIL : vx::can::start(si);
    if (rc != 0)
        u_print_hook()("Failed to start Sleep Mode thread\n");
    return rc;
}

int can_sleep_mode_stop(void)
{
    return vx::can::stop();
}

int can_sleep_mode_acknowledge(void)
{
    return vx::can::signal_run(&vx::can::Run::sleep);
}

int can_sleep_mode_wake_up(void)
{
    return vx::can::signal_run(&vx::can::Run::wakeup);
}

void can_sleep_mode_status(can_sleep_status *out)
{
    if (out == nullptr)
        return;
    *out = can_sleep_status{};
    out->lastExitCode = vx::can::state().last_exit.load();
    if (const auto run = vx::can::current_run()) {
        out->running = vx::platform::wait_event(run->ended, 0) != 0 ? 1 : 0;
        out->state = out->running ? run->state.load() : CAN_SLEEP_STOPPED;
        out->requests = run->requests.load();
        out->delaySeconds = run->delay_s;
    }
}

}  // extern "C"
