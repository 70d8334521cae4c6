// One client's simulated serial devices and its requests to them.
//
// Requests (one line each; sim/serial/control_text.hpp has the words):
//   open board | open wave_monitor | open motion_controller | open gauge
//                                    -> ok ID PORT [wine]
//   close ID                         -> ok
//   time_scale X                     -> ok (the devices' delays and motions)
//   ID REQUEST...                    -> the device's reply (SerialLineSim::control)
// PORT is the name the library opens. With a Wine prefix the session links each
// device's pseudo-terminal into the prefix as COM<100 + terminal number> and
// gives that name, marked "wine"; the links go with the devices.
#ifndef VEXA_SIM_CONTROL_CONTROL_SESSION_HPP
#define VEXA_SIM_CONTROL_CONTROL_SESSION_HPP

#include <map>
#include <memory>
#include <string>

#include "sim/serial/serial_line_sim.hpp"
#include "sim/world/world.hpp"

namespace vx::sim {

class ControlSession {
public:
    // wine_prefix: empty, or the Wine prefix whose dosdevices get the COM links.
    explicit ControlSession(std::string wine_prefix = {});
    ~ControlSession();
    ControlSession(const ControlSession &) = delete;
    ControlSession &operator=(const ControlSession &) = delete;

    std::string handle(const std::string &request);

private:
    struct Device {
        std::unique_ptr<SerialLineSim> sim;
        std::string link;  // the COM link in the Wine prefix, if any
    };

    std::string open(const std::string &kind);
    void close(Device &device);

    std::string wine_prefix_;
    // The world the session's motion controllers move and its gauges read;
    // declared before the devices, which it outlives.
    World world_;
    std::map<long, Device> devices_;
    long next_id_ = 1;
};

}  // namespace vx::sim

#endif
