// A simulated serial gauge of the position instruments (position/serial_gauge.hpp)
// on a pseudo-terminal: it names itself, takes its initialisation and reports
// one stage axis of the world model, in millimetres (METRONICS) or in counts.
// Faults: an ERR reply to the next request, or silence.
#ifndef VEXA_SIM_POSITION_SERIAL_GAUGE_SIM_HPP
#define VEXA_SIM_POSITION_SERIAL_GAUGE_SIM_HPP

#include <mutex>
#include <string>
#include <vector>

#include "sim/serial/serial_line_sim.hpp"
#include "sim/world/world.hpp"

namespace vx::sim {

class SerialGaugeSim : public SerialLineSim {
public:
    // name: what ID? answers ("METRONICS", "StepNet", ...); counts_per_mm 0 means
    // the gauge reports millimetres.
    SerialGaugeSim(World &world, std::string name, int axis, double counts_per_mm);
    ~SerialGaugeSim() override;

    // What the gauge is: its name, the stage axis it reads, its counts per
    // millimetre (0: it reports millimetres).
    void configure(const std::string &name, int axis, double counts_per_mm);
    void error_next(int code);
    void silence_next();
    std::vector<std::string> requests() const;

    // The control protocol (sim/control/): "configure NAME AXIS CPM",
    // "error_next CODE", "silence_next", "requests", "stage AXIS", "set_stage
    // AXIS MM" (names and texts in hexadecimal).
    std::string control(const std::vector<std::string> &request) override;

protected:
    void on_bytes(const std::uint8_t *bytes, std::size_t count) override;

private:
    std::string answer(const std::string &request);

    World &world_;
    mutable std::mutex lock_;
    std::string name_;
    int axis_;
    double counts_per_mm_;
    std::string pending_;
    std::vector<std::string> requests_;
    int error_ = 0;
    bool silence_ = false;
    std::string init_arg_;
};

}  // namespace vx::sim

#endif
