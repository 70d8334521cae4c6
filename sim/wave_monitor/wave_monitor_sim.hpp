// The simulated wave monitor: text commands ending in a carriage return, binary
// replies closed by ACK (0x06) or NAK (0x15).
//
// It knows the commands the library sends: LO? and LO= (laser), MS? (status), CC?
// (calibration constants, full or short form by status bit 30), CL=, SS= and
// RR=. Unknown commands get a NAK. A laser switch takes effect at the N-th laser
// query after it (set_laser_polls), or never. Tests script the rest: the next
// reply as raw bytes, NAK for a command, silence.
//
// Control requests (sim/control/): "status W0 ... W8", "calibration G0 G1 G2 G3
// SYSTEM O0 O1 O2 O3 P0 P1 P2" (floats as their 32-bit patterns), "laser 0|1",
// "laser_polls N", "ramp_answer A B", "script HEX", "nak HEX" (the command's
// text), "commands" (each as HEX), "laser_on".
#ifndef VEXA_SIM_WAVE_MONITOR_SIM_H
#define VEXA_SIM_WAVE_MONITOR_SIM_H

#include <array>
#include <deque>
#include <mutex>
#include <set>

#include "sim/serial/serial_line_sim.hpp"

namespace vx::sim {

class WaveMonitorSim : public SerialLineSim {
public:
    static constexpr std::uint8_t kAck = 0x06;
    static constexpr std::uint8_t kNak = 0x15;
    // set_laser_polls: the laser never reaches the requested state.
    static constexpr int kNever = -1;

    // Calibration constants in the device's full form.
    struct Calibration {
        std::array<float, 4> adc_gain{};
        float system_gain = 0;
        std::array<std::uint16_t, 4> adc_offset{};
        std::array<float, 3> phase_offset{};
    };

    WaveMonitorSim() = default;
    ~WaveMonitorSim() override;

    // The nine status words (word 0: bit 0 calibrated, bit 15 follows the laser,
    // bit 30 full constants available).
    void set_status(const std::array<std::uint32_t, 9> &words);
    void set_calibration(const Calibration &cal);
    void set_laser(bool on);
    void set_laser_polls(int polls);
    void set_ramp_answer(std::int32_t a, std::int32_t b);

    // The next command (whatever it is) gets these bytes instead of its answer;
    // empty means no answer at all.
    void script(const Bytes &raw);
    // Every command with this text (before any '=' value) gets a NAK.
    void nak(const std::string &command);

    // The commands received so far, without their carriage returns.
    std::vector<std::string> commands() const;
    bool laser_on() const;

    std::string control(const std::vector<std::string> &request) override;

protected:
    void on_bytes(const std::uint8_t *bytes, std::size_t count) override;

private:
    Bytes answer(const std::string &command);

    mutable std::mutex lock_;
    std::string pending_;
    std::vector<std::string> commands_;
    std::deque<Bytes> script_;
    std::set<std::string> naks_;
    std::array<std::uint32_t, 9> status_{};
    Calibration cal_;
    bool laser_on_ = false;
    bool laser_target_ = false;
    int laser_polls_ = 1;
    int polls_left_ = 0;
    std::int32_t ramp_answer_[2] = {0, 0};
};

}  // namespace vx::sim

#endif
