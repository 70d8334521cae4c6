// The simulated serial devices as a test drives them: through a control channel,
// so the same test runs against devices in its own process or in the simulator
// program (sim/control/control_channel.hpp). The calls mirror the devices' own
// (sim/instrument_board, sim/wave_monitor); a call that the channel could not
// carry returns false, or nothing.
#ifndef VEXA_SIM_CONTROL_SIM_CLIENTS_HPP
#define VEXA_SIM_CONTROL_SIM_CLIENTS_HPP

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/control/control_channel.hpp"
#include "sim/instrument_board/instrument_board_sim.hpp"
#include "sim/serial/control_text.hpp"
#include "sim/wave_monitor/wave_monitor_sim.hpp"

namespace vx::sim {

// What every device takes.
class DeviceClient {
public:
    DeviceClient() = default;
    ~DeviceClient();
    DeviceClient(const DeviceClient &) = delete;
    DeviceClient &operator=(const DeviceClient &) = delete;

    // Makes the device on the channel's side; false when it cannot be made. The
    // channel must outlive this object.
    bool start(ControlChannel &channel);
    // The name the library opens the device's port by.
    const std::string &port_name() const { return port_; }
    // The port is a pseudo-terminal that Wine maps as a COM port.
    bool through_wine() const { return through_wine_; }

    bool send(const Bytes &bytes);
    Bytes received();

protected:
    explicit DeviceClient(const char *kind) : kind_(kind) {}
    // The reply's words after "ok" to the device's request.
    std::optional<Words> call(const Words &request);
    bool done(const Words &request) { return call(request).has_value(); }

private:
    const char *kind_ = "";
    ControlChannel *channel_ = nullptr;
    std::string id_;
    std::string port_;
    bool through_wine_ = false;
};

class BoardSimClient : public DeviceClient {
public:
    using DefaultReply = InstrumentBoardSim::DefaultReply;

    BoardSimClient() : DeviceClient("board") {}

    static Bytes frame(const Bytes &payload) { return InstrumentBoardSim::frame(payload); }
    static Bytes corrupt(Bytes framed) { return InstrumentBoardSim::corrupt(std::move(framed)); }

    bool script(const Bytes &raw) { return done({"script", hex_of(raw)}); }
    bool set_default(DefaultReply reply, const Bytes &echo_data = {});
    bool unsolicited(const Bytes &payload) { return done({"unsolicited", hex_of(payload)}); }
    std::vector<Bytes> requests();
    int bad_checksums();
};

class WaveMonitorSimClient : public DeviceClient {
public:
    using Calibration = WaveMonitorSim::Calibration;
    static constexpr std::uint8_t kAck = WaveMonitorSim::kAck;
    static constexpr std::uint8_t kNak = WaveMonitorSim::kNak;
    static constexpr int kNever = WaveMonitorSim::kNever;

    WaveMonitorSimClient() : DeviceClient("wave_monitor") {}

    bool set_status(const std::array<std::uint32_t, 9> &words);
    bool set_calibration(const Calibration &cal);
    bool set_laser(bool on) { return done({"laser", on ? "1" : "0"}); }
    bool set_laser_polls(int polls) { return done({"laser_polls", std::to_string(polls)}); }
    bool set_ramp_answer(std::int32_t a, std::int32_t b)
    {
        return done({"ramp_answer", std::to_string(a), std::to_string(b)});
    }
    bool script(const Bytes &raw) { return done({"script", hex_of(raw)}); }
    bool nak(const std::string &command)
    {
        return done({"nak", hex_of(Bytes(command.begin(), command.end()))});
    }
    std::vector<std::string> commands();
    bool laser_on();
};

}  // namespace vx::sim

#endif
