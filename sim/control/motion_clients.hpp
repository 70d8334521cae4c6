// The simulated serial motion controller and the serial gauges as a test drives
// them: through a control channel (sim/control/control_channel.hpp), so the same
// test runs against devices in its own process or in the simulator program under
// Wine. The calls mirror the devices' own (sim/motion_controller,
// sim/position/serial_gauge_sim.hpp); the devices of one channel share one world
// model, which stage() and set_stage() read and move.
#ifndef VEXA_SIM_CONTROL_MOTION_CLIENTS_HPP
#define VEXA_SIM_CONTROL_MOTION_CLIENTS_HPP

#include <string>
#include <vector>

#include "sim/control/sim_clients.hpp"
#include "sim/motion_controller/motion_controller_sim.hpp"

namespace vx::sim {

// Runs the channel's devices at the caller's time scale (the simulator program
// keeps a scale of its own).
bool set_simulator_time_scale(ControlChannel &channel, double scale);

class MotionControllerSimClient : public DeviceClient {
public:
    MotionControllerSimClient() : DeviceClient("motion_controller") {}

    bool set_identity(const std::string &config_name, std::uint16_t major, std::uint16_t minor,
                      std::uint16_t fw_major, std::uint16_t fw_minor);
    bool set_axis(int axis, const SimAxisConfig &config);
    bool set_z_stop(int axis, double position);
    bool set_homed(int axis) { return verb("set_homed", axis); }

    bool nak_next(int count) { return verb("nak_next", count); }
    bool silence_next(int count) { return verb("silence_next", count); }
    bool delay_next(int ms) { return verb("delay_next", ms); }
    bool garbage_next(const std::string &bytes) { return done({"garbage_next", text(bytes)}); }
    bool split_next() { return done({"split_next"}); }
    bool overlong_next() { return done({"overlong_next"}); }
    bool corrupt_next() { return done({"corrupt_next"}); }
    bool unsolicited_before_next(const std::string &line) { return done({"unsolicited_before_next", text(line)}); }
    bool wrong_axis_next() { return done({"wrong_axis_next"}); }
    bool stick_axis(int axis, bool stuck) { return verb("stick_axis", axis, stuck ? 1 : 0); }
    bool fail_homing(int axis, bool fail) { return verb("fail_homing", axis, fail ? 1 : 0); }
    bool kill_switch(bool on) { return verb("kill_switch", on ? 1 : 0); }
    bool controller_reset() { return done({"controller_reset"}); }
    bool press_key(int key) { return verb("press_key", key); }
    bool set_report_period(int ms) { return verb("set_report_period", ms); }
    bool joystick_deflect(int axis, double counts_per_second);
    bool unsolicited(const std::string &line) { return done({"unsolicited", text(line)}); }

    int count(const std::string &mnemonic) { return number({"count", text(mnemonic)}); }
    int naks_sent() { return number({"naks_sent"}); }
    int lines_received() { return number({"lines_received"}); }
    std::vector<std::string> commands();
    SimAxisState axis(int axis);
    std::string fkey_label();
    bool reports_on() { return number({"reports_on"}) == 1; }
    bool wait_idle(int timeout_ms) { return number({"wait_idle", std::to_string(timeout_ms)}) == 1; }
    double stage(int axis);
    bool set_stage(int axis, double position);

protected:
    static std::string text(const std::string &t) { return hex_of(Bytes(t.begin(), t.end())); }
    bool verb(const char *name, int a) { return done({name, std::to_string(a)}); }
    bool verb(const char *name, int a, int b) { return done({name, std::to_string(a), std::to_string(b)}); }
    // The one number a request answers, or -1.
    int number(const Words &request);
};

class SerialGaugeSimClient : public DeviceClient {
public:
    SerialGaugeSimClient() : DeviceClient("gauge") {}

    bool configure(const std::string &name, int axis, double counts_per_mm);
    bool error_next(int code) { return done({"error_next", std::to_string(code)}); }
    bool silence_next() { return done({"silence_next"}); }
    std::vector<std::string> requests();
    double stage(int axis);
    bool set_stage(int axis, double position);
};

}  // namespace vx::sim

#endif
