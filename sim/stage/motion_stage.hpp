// The virtual instrument's motorised stage as the stand-in motion libraries see
// it: up to eight axes with trapezoidal kinematics on the world model's stage,
// limit switches, home switches, a joystick, a kill switch and a pendant.
//
// The controller behind a stand-in module (the motion wrapper library, the PMAC
// board) decides what to command; the stage carries it out. Each axis moves the
// world's stage axis of the same number: world = origin + counts /
// counts_per_unit, so the position instruments and the camera see what the
// controller did. Time runs on the library's time scale (a 2 s move takes 100 ms
// at 0.05).
//
//   move      towards a counter value at the given velocity and acceleration;
//             refused while the kill switch is pressed (21), while the joystick
//             drives the axis (22), or for an axis the stage lacks (267);
//   stop      decelerates at ten times the axis' last acceleration;
//   home      drives to the home switch; there the counter becomes 0 and the axis
//             homed (a failing home search ends with error 17, not homed);
//   limits    a limit switch stops the axis where it lies (status 3, error 18);
//   kill      stops everything at once; every axis reports status 7 and error 21
//             until the switch is released.
//
// attach() loads a stand-in module by name (the copy the library uses) and hands
// it this stage as its source; the destructor detaches it. A test scripts the
// stand-ins through the stage: results for the next call of an entry point, the
// time an open takes, the controller's identity, stuck axes, failing homings.
#ifndef VEXA_SIM_STAGE_MOTION_STAGE_HPP
#define VEXA_SIM_STAGE_MOTION_STAGE_HPP

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <string>

#include "platform/module.hpp"
#include "platform/thread.hpp"
#include "sim/stage/stage_standin.h"
#include "sim/world/world.hpp"

namespace vx::sim {

struct StageAxisConfig {
    bool present = false;
    // Counter counts per world unit (millimetre or degree).
    double counts_per_unit = 1000.0;
    // World positions of the limit switches; equal values mean none.
    double limit_min = 0.0;
    double limit_max = 0.0;
    // World position of the home switch.
    double home = 0.0;
};

class MotionStage {
public:
    explicit MotionStage(World &world);
    ~MotionStage();
    MotionStage(const MotionStage &) = delete;
    MotionStage &operator=(const MotionStage &) = delete;

    // Loads the stand-in module by name (as the library does, DP_MODULE_DIR and
    // all) and attaches it. False when it cannot be loaded or has no attach entry.
    bool attach(const char *module_name);
    // Detaches every attached module and lets them go.
    void detach();

    // The axis starts where the world's stage axis is, its counter at 0.
    void set_axis(int axis, const StageAxisConfig &config);
    // Marks an axis homed with its counter zero where it stands.
    void set_homed(int axis);
    void set_identity(const std::string &config_name, std::uint16_t major, std::uint16_t minor,
                      std::uint16_t fw_major, std::uint16_t fw_minor);
    void set_open_delay(std::uint32_t ms);
    void set_programs(bool running);

    // The next call of the named entry point answers code (queued per entry).
    void script(const std::string &entry, std::int32_t code);

    // Faults and the operator.
    void stick_axis(int axis, bool stuck);
    void fail_homing(int axis, bool fail);
    // The axis' joystick no longer follows the controller's switch.
    void ignore_joystick(int axis, bool ignore);
    void kill_switch(bool on);
    void controller_reset();
    void press_key(int key);
    void joystick_deflect(int axis, double counts_per_second);

    // What happened.
    vexa_stage_axis axis(int axis);
    vexa_stage_controller controller();
    // Connections the modules hold open (wrapper handles, boards).
    int sessions() const { return sessions_.load(); }
    // Connections opened so far.
    int opens() const { return opens_.load(); }
    // Where the world's stage axis is now.
    double stage(int axis);
    // Waits (real time) until no axis moves.
    bool wait_idle(int timeout_ms);

private:
    struct Axis {
        StageAxisConfig config;
        double counts = 0;          // the counter
        double velocity = 0;        // counts per second
        bool moving = false;
        bool homed = false;
        bool joystick = false;
        std::int32_t error = 0;     // the last error; status 3 while set
        double origin = 0;          // world position of counter 0
        double t0 = 0, x0 = 0, v0 = 0, target = 0, vmax = 0, acc = 0;
        bool homing = false;
        bool stuck = false;
        bool fail_home = false;
        bool joystick_deaf = false;
        double joy_rate = 0;
        double joy_t = 0;
    };

    static int32_t on_axis(void *context, int32_t axis, vexa_stage_axis *out);
    static void on_controller(void *context, vexa_stage_controller *out);
    static int32_t on_move(void *context, int32_t axis, double target, double velocity, double acceleration);
    static int32_t on_stop(void *context, int32_t axis);
    static int32_t on_home(void *context, int32_t axis, double velocity, double acceleration);
    static int32_t on_joystick(void *context, int32_t axis, int32_t on);
    static void on_indicator(void *context, int32_t on);
    static int32_t on_scripted(void *context, const char *entry);
    static void on_session(void *context, int32_t delta);
    static int32_t on_signal(void *context, void *event);
    static double on_time_scale(void *context);

    double now() const;
    Axis *axis_locked(int axis);
    std::int32_t start_locked(Axis &a, double target, double velocity, double acceleration, double t);
    void stop_locked(Axis &a, double t);
    void advance_locked(Axis &a, double t);
    vexa_stage_axis report_locked(const Axis &a) const;
    void update_locked(double t);
    void ticker();

    World &world_;
    mutable std::mutex lock_;
    std::array<Axis, VEXA_STAGE_AXES> axes_{};
    vexa_stage_controller controller_{};
    std::map<std::string, std::deque<std::int32_t>> scripts_;
    std::atomic<int> sessions_{0};
    std::atomic<int> opens_{0};
    double start_ = 0;

    vexa_stage_source source_{};
    std::list<platform::Module> modules_;
    std::atomic<bool> stopping_{false};
    platform::Thread ticker_;
};

}  // namespace vx::sim

#endif
