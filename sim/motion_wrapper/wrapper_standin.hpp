// The stand-in motion wrapper library behind the entry points of
// motion/motion_wrapper.h.
//
// It holds what a wrapper holds: its configuration (read from the file the
// open names), the connections it opened with their programmed velocities,
// accelerations and move modes, their pending events, and the CAN handlers it
// passes events on to. The axes themselves are the virtual instrument's stage
// (sim/stage/stage_standin.h): a module without an attached stage cannot open.
//
// Configuration file: '#' comments, blank lines, and one line per axis
//     axis <0-5> <label> [node=<id>] [pitch=<counts per unit>] [home=<type>]
//          [zero=<z>] [min=<m>] [max=<m>] [accel=<counts/s^2>]
//          [velocity=<counts/s>] [closed_loop]
// (node -1: the axis has no node). A missing file fails the open with 278, any
// other line or word with 279.
//
// Results: 256 no such connection or no stage, 267 no such axis, 276 an axis'
// node is not on the stage, 21 the kill switch, and whatever the stage answers
// a command; a test may script the next result of any entry point through the
// stage. Every entry point sets the calling thread's error text ("" on
// success), which GetErrorString_MWI returns.
//
// Threads: one event thread runs while a connection is open. It watches the
// stage's controller (kill switch, controller resets, pendant keys) and queues
// the events of every connection (5, 3, 2), and a position report (1) every
// 100 ms (time-scaled) to connections that asked for them.
//
// CAN pass-through: RegisterCanEvents_MWI takes over the instrument's CAN
// events from the bus library the process has loaded (VexaCANopen), as a
// wrapper that shares the CAN connection does, and hands each PDO and emergency
// to the registered handlers. UnregisterCanEvents_MWI gives the bus library's
// handlers up and returns only when no handler call of its is running: after it,
// the pass-through is quiet.
#ifndef VEXA_SIM_MOTION_WRAPPER_STANDIN_HPP
#define VEXA_SIM_MOTION_WRAPPER_STANDIN_HPP

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "can/vexa_canopen.h"
#include "motion/motion_wrapper.h"
#include "platform/module.hpp"
#include "platform/thread.hpp"
#include "sim/stage/stage_standin.h"

namespace vx::sim::mwi {

constexpr int kAxes = 6;

struct AxisConfig {
    bool present = false;
    char label = 0;
    std::int16_t node = -1;
    float pitch = 1000.0f;
    std::int16_t home_type = 1;
    float zero = 0, min = 0, max = 0;
    double accel = 400000.0;
    double velocity = 20000.0;
    bool closed_loop = false;
};

struct Config {
    std::string path;
    std::array<AxisConfig, kAxes> axes{};
};

// 0, 278 (no file) or 279 (a bad line).
std::int32_t read_config(const char *path, Config &out);

class Wrapper {
public:
    Wrapper() = default;
    ~Wrapper();
    Wrapper(const Wrapper &) = delete;
    Wrapper &operator=(const Wrapper &) = delete;

    void attach(const vexa_stage_source *source);

    std::int32_t open(const char *config_file, std::int64_t *handle);
    std::int32_t close(std::int64_t handle);

    // Runs body(session, stage) for an open connection, after the scripted
    // result of the entry point (if any).
    struct Session;
    template <typename Body>
    std::int32_t with(std::int64_t handle, const char *entry, Body body);

    std::int32_t has_event(std::int64_t handle);
    const char *configuration_file(std::int64_t handle);

    std::uint8_t register_can(std::int64_t handle, MWI_PdoHandler pdo, MWI_EmcyHandler emcy);
    std::int32_t unregister_can(std::int64_t handle);

    // The calling thread's error text.
    static void set_error(const std::string &text);
    static const char *error();

    struct Session {
        std::int64_t handle = 0;
        Config config;
        std::array<double, kAxes> accel{};
        std::array<double, kAxes> velocity{};
        std::array<std::int32_t, kAxes> mode{};
        std::array<std::uint8_t, kAxes> axis_reports{};
        std::array<std::uint8_t, kAxes> closed_loop_on{};
        std::array<double, kAxes> dmi_preset{};
        bool reports = false;
        double last_report = 0;
        std::deque<std::array<std::int32_t, MWI_EVENT_VALUES>> events;
        std::atomic<int> pending{0};
        bool seen_kill = false;
        std::uint32_t seen_resets = 0;
        std::uint32_t seen_keys = 0;
        void push(std::int32_t kind, std::int32_t value = 0);
    };

private:
    void event_loop();
    static void bus_pdo(std::int32_t waiting, std::int32_t overrun);
    static void bus_emcy(std::uint32_t first, std::uint32_t second, const std::uint8_t *data12, std::uint8_t flag);

    std::mutex lock_;
    std::map<std::int64_t, std::unique_ptr<Session>> sessions_;
    std::int64_t next_handle_ = 0x4D570001;
    std::atomic<const vexa_stage_source *> source_{nullptr};
    std::mutex thread_lock_;   // starting and ending events_
    platform::Thread events_;
    std::atomic<bool> stopping_{false};

    // The pass-through; lock held while a handler runs.
    std::mutex pass_lock_;
    MWI_PdoHandler pdo_ = nullptr;
    MWI_EmcyHandler emcy_ = nullptr;
    platform::Module bus_;
    CAN_RegisterEvents_fn bus_register_ = nullptr;
    CAN_GetPDO_fn bus_get_pdo_ = nullptr;
};

// The module's one wrapper, made on first use.
Wrapper &wrapper();

template <typename Body>
std::int32_t Wrapper::with(std::int64_t handle, const char *entry, Body body)
{
    set_error("");
    const vexa_stage_source *s = source_.load(std::memory_order_acquire);
    if (s == nullptr) {
        set_error("the motion system cannot be reached");
        return 256;
    }
    if (const std::int32_t scripted = s->scripted(s->context, entry)) {
        set_error(std::string(entry) + " failed as scripted");
        return scripted;
    }
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = sessions_.find(handle);
    if (it == sessions_.end()) {
        set_error("no such connection");
        return 256;
    }
    const std::int32_t rc = body(*it->second, *s);
    if (rc != 0 && error()[0] == '\0')
        set_error(std::string(entry) + " failed with " + std::to_string(rc));
    return rc;
}

}  // namespace vx::sim::mwi

#endif
