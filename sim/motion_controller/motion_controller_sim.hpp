// The simulated serial motion controller: a six-axis stepper controller on a
// pseudo-terminal that speaks the serial text protocol (motion/serial_protocol.hpp).
//
// Every command the library's serial back-end sends is understood; an unknown
// mnemonic, bad arguments or a bad checksum are answered with a negative
// acknowledgement. Axes move with trapezoidal profiles built from the rate and
// acceleration the host programs:
//     rate value r      -> r * 8000000 / (rate_mult * 32768) counts per second
//     accel value a     -> 9.77e8 / (a * rate_mult) counts per second squared
// under the library's time scale (a 2 s move takes 2 s at scale 1, 100 ms at
// 0.05). A stop decelerates at ten times the programmed acceleration.
//
// Each axis moves the stage of the world model: world = origin + counts /
// counts_per_unit, so the position instruments read what the controller did.
// Limit switches stop an axis at their world position (error 18); the Z stop
// sensor stops a Z move (error 19), except the Z-stop seek of Z homing (a
// relative move of +-16777215 counts), which stops there with the limit signal
// (error 18) and is then finished by ZH. FH drives an axis to its home switch,
// zeroes its counter there and reports "FH <axis> 1".
//
// The kill switch stops everything, reports EP, and makes every axis report
// status 7 and error 21 until it is released. Position reports (PE) come every
// report period; function keys (FE) come as RF lines.
//
// Faults are scripted for the next answers: negative acknowledgements, silence,
// a delay, garbage before the answer, an answer written byte by byte, an
// over-long line, a corrupt checksum, unsolicited lines before the answer, a
// reply that names another axis; and per axis: stuck (reports moving forever),
// failing homing.
#ifndef VEXA_SIM_MOTION_CONTROLLER_SIM_HPP
#define VEXA_SIM_MOTION_CONTROLLER_SIM_HPP

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/thread.hpp"
#include "sim/serial/serial_line_sim.hpp"
#include "sim/world/world.hpp"

namespace vx::sim {

struct SimAxisConfig {
    bool present = false;
    // Controller counts per world unit (millimetre or degree).
    double counts_per_unit = 1000.0;
    std::uint16_t rate_mult = 16;
    // World positions of the limit switches; equal values mean none.
    double limit_min = 0.0;
    double limit_max = 0.0;
    // World position of the home switch.
    double home = 0.0;
};

struct SimAxisState {
    double counts = 0;       // the controller's counter
    double velocity = 0;     // counts per second
    bool moving = false;
    bool homed = false;
    bool joystick = false;
    int status = 2;
    int error = 0;
    std::uint16_t rate = 0;
    std::uint16_t accel = 0;
    std::uint16_t mode = 0;  // 0 relative, 1 absolute
};

class MotionControllerSim : public SerialLineSim {
public:
    explicit MotionControllerSim(World &world);
    ~MotionControllerSim() override;

    // What the controller reports about itself.
    void set_identity(const std::string &config_name, std::uint16_t major, std::uint16_t minor,
                      std::uint16_t fw_major, std::uint16_t fw_minor);
    void set_axis(int axis, const SimAxisConfig &config);
    // Which axis has the Z stop sensor, and where (world units).
    void set_z_stop(int axis, double position);
    // Marks an axis homed with its counter zero at the current position.
    void set_homed(int axis);

    // Faults for the next answers.
    void nak_next(int count);
    void silence_next(int count);
    void delay_next(int ms);
    void garbage_next(const std::string &bytes);
    void split_next();
    void overlong_next();
    void corrupt_next();
    void unsolicited_before_next(const std::string &text);
    void wrong_axis_next();
    // Axis faults.
    void stick_axis(int axis, bool stuck);
    void fail_homing(int axis, bool fail);

    // Events.
    void kill_switch(bool on);
    void controller_reset();
    void press_key(int key);
    void set_report_period(int ms);
    // The operator's joystick: moves a joystick-enabled axis at this rate.
    void joystick_deflect(int axis, double counts_per_second);
    // Sends one unsolicited line (text without checksum) at once.
    void unsolicited(const std::string &text);

    // What happened.
    int count(const std::string &mnemonic) const;
    int naks_sent() const;
    int lines_received() const;
    std::vector<std::string> commands() const;
    SimAxisState axis(int axis) const;
    std::string fkey_label() const;
    bool reports_on() const;
    // Waits (real time) until no axis moves.
    bool wait_idle(int timeout_ms);
    // The stage of the world model, and moving it by hand (world units).
    double stage(int axis) const;
    void set_stage(int axis, double position);

    // The control protocol (sim/control/): every call above as a request, named
    // as the call ("nak_next 4", "axis 0", ...); motion_clients.hpp has the words.
    std::string control(const std::vector<std::string> &request) override;

protected:
    void on_bytes(const std::uint8_t *bytes, std::size_t count) override;

private:
    struct Axis {
        SimAxisConfig config;
        SimAxisState state;
        double origin = 0;      // world position of counter 0
        // The profile in progress: from x0 with v0 at t0 towards target.
        double t0 = 0, x0 = 0, v0 = 0, target = 0, vmax = 0, acc = 0;
        bool seek = false;      // the Z-stop seek of Z homing
        bool homing = false;
        bool stuck = false;
        bool fail_home = false;
        bool report_on = true;
        double joy_rate = 0;
        double joy_t = 0;
    };

    void handle_line(const std::string &line);
    void answer(const std::string &reply_text, bool ack);
    void emit_raw(const std::string &bytes, bool split);
    std::string frame(const std::string &text) const;
    void ticker();
    double now() const;
    void update_locked(double t);
    void advance_locked(int i, double t);
    void start_move_locked(int i, double target, double t, bool seek);
    void stop_locked(int i, double t, double decel_factor);
    double counts_per_second(const Axis &a) const;
    double accel_counts(const Axis &a) const;
    void sync_world_locked();
    std::string report_line_locked() const;

    World &world_;
    mutable std::mutex lock_;
    std::mutex write_lock_;
    // Held from a command's arrival until its answer is written: the lines the
    // command causes (a homing's end, say) follow its acknowledgement, as on the
    // controller. Taken before lock_, never while holding it.
    std::mutex answer_lock_;
    std::string pending_;
    std::array<Axis, 6> axes_{};
    std::string config_name_ = "sim";
    std::uint16_t config_major_ = 1, config_minor_ = 0;
    std::uint16_t fw_major_ = 2, fw_minor_ = 3;
    int z_axis_ = -1;
    double z_stop_ = 0;
    bool killed_ = false;
    bool fkeys_on_ = false;
    bool reports_on_ = false;
    int report_ms_ = 100;
    double last_report_ = 0;
    std::string label_;
    // Faults.
    int nak_ = 0;
    int silence_ = 0;
    int delay_ms_ = 0;
    std::string garbage_;
    bool split_ = false;
    bool overlong_ = false;
    bool corrupt_ = false;
    bool wrong_axis_ = false;
    std::vector<std::string> before_;
    std::deque<std::string> later_;   // answers the ticker sends (FH results)
    // Log.
    std::map<std::string, int> counts_;
    std::vector<std::string> commands_;
    int naks_ = 0;
    int lines_ = 0;
    double start_ = 0;

    std::atomic<bool> stopping_{false};
    platform::Thread ticker_;
};

}  // namespace vx::sim

#endif
