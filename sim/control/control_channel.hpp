// The simulator's control channel: how a test (or a tool) asks the simulated
// serial devices for what it needs (sim/control/control_session.hpp lists the
// requests; sim/serial/control_text.hpp the words).
//
// The devices sit on pseudo-terminals, so they run where those exist. A test of
// the native build runs them in its own process (LocalChannel). A test of the
// Windows build under Wine cannot open a pseudo-terminal: it runs under the
// native simulator program (vexa_serial_sim run -- ...), which maps each
// device's terminal into the Wine prefix as a COM port and takes requests on a
// loopback connection (RemoteChannel) whose port it passes in the environment
// variable VEXA_SERIAL_SIM. The requests and replies are the same either way.
#ifndef VEXA_SIM_CONTROL_CONTROL_CHANNEL_HPP
#define VEXA_SIM_CONTROL_CONTROL_CHANNEL_HPP

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/loopback.hpp"
#include "sim/control/control_session.hpp"

namespace vx::sim {

// The variable that names the simulator program's control port.
constexpr char kSimulatorPortVariable[] = "VEXA_SERIAL_SIM";

class ControlChannel {
public:
    virtual ~ControlChannel() = default;
    // One request line in, its reply line out; "" when the channel failed.
    // Safe from several threads (one request at a time).
    virtual std::string call(const std::string &request) = 0;
    // True for the simulator program, false for devices in this process.
    virtual bool remote() const = 0;
};

// The devices in this process.
class LocalChannel final : public ControlChannel {
public:
    std::string call(const std::string &request) override;
    bool remote() const override { return false; }

private:
    std::mutex lock_;
    ControlSession session_;
};

// The simulator program, over a loopback connection.
class RemoteChannel final : public ControlChannel {
public:
    explicit RemoteChannel(std::uint16_t port);
    ~RemoteChannel() override;
    RemoteChannel(const RemoteChannel &) = delete;
    RemoteChannel &operator=(const RemoteChannel &) = delete;

    bool connected() const { return socket_ != platform::kInvalidSocket; }
    std::string call(const std::string &request) override;
    bool remote() const override { return true; }

private:
    std::mutex lock_;
    platform::SocketHandle socket_;
    std::string pending_;
};

// The simulator program named by VEXA_SERIAL_SIM when it is set (null when it
// cannot be reached), else the devices in this process.
std::unique_ptr<ControlChannel> open_control_channel();

}  // namespace vx::sim

#endif
