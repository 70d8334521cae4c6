// The simulated network CAN bridge: a TCP server on a loopback address that
// speaks the bridge protocol (sim/canbus/bridge_wire.hpp) to one bus master at a
// time and puts the master's frames on the simulated bus.
//
// It keeps what a bridge keeps about itself: IP and MAC address, firmware
// version, the configuration pair (a new pair waits for the next connection),
// the last error (a scripted error survives a given number of resets) and the
// node table, which it learns from the heartbeats on the bus. A reset answers,
// drops the connection and refuses new ones while the bridge restarts. A new
// connection replaces the current one.
#ifndef VEXA_SIM_CANBUS_BRIDGE_SIM_HPP
#define VEXA_SIM_CANBUS_BRIDGE_SIM_HPP

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/socket.hpp"
#include "platform/thread.hpp"
#include "sim/canbus/call_log.hpp"
#include "sim/canbus/can_bus.hpp"
#include "sim/canbus/heartbeat_table.hpp"
#include "sim/canbus/instrument_nodes.hpp"

namespace vx::sim {

struct BridgeSettings {
    std::uint32_t address = platform::kLoopbackAddress;
    std::array<std::uint8_t, 6> mac{0x00, 0x50, 0xC2, 0x7A, 0x10, 0x01};
    std::uint8_t firmware_major = 2;
    std::uint8_t firmware_minor = 3;
    std::uint8_t config_node = 127;
    std::uint32_t config_bit_rate = 1000;
    std::uint32_t restart_ms = 500;  // nominal time a reset keeps it away
};

class BridgeSim : public BusParticipant {
public:
    // own_node holds the bridge's CANopen objects (digital output); may be null.
    // log, when given, records the master's requests (sim/canbus/call_log.hpp).
    BridgeSim(CanBus &bus, const BridgeSettings &settings, CanopenNode *own_node, CallLog *log = nullptr);
    ~BridgeSim() override;
    BridgeSim(const BridgeSim &) = delete;
    BridgeSim &operator=(const BridgeSim &) = delete;

    // Listens on an ephemeral port of its address; false when it cannot.
    bool start();
    void stop();

    std::uint32_t address() const { return settings_.address; }
    std::uint16_t port() const { return port_; }
    std::array<std::uint8_t, 6> mac() const;
    // Another MAC address from now on (a replaced bridge).
    void set_mac(const std::array<std::uint8_t, 6> &mac);

    // Scripting: an error that the bridge reports until `resets` resets have
    // cleared it (0: until replaced).
    void set_last_error(std::uint32_t error, std::uint32_t resets);
    // The pair the bridge runs now (as if configured earlier).
    void set_config(std::uint8_t node, std::uint32_t bit_rate);
    void config(std::uint8_t &node, std::uint32_t &bit_rate) const;
    std::uint32_t resets() const;
    std::uint32_t connections() const;
    bool connected() const;
    // Drops the current connection, as a network failure would.
    void disconnect();

    void on_frame(const CanFrame &frame) override;

private:
    struct Connection {
        platform::Socket socket;
        std::mutex send_lock;
        platform::Thread reader;
        std::atomic<bool> stopping{false};
    };

    void accept_loop();
    void serve(const std::shared_ptr<Connection> &connection);
    void answer(Connection &connection, const wire::Message &request);
    bool send(Connection &connection, const std::vector<std::uint8_t> &bytes);
    void replace_connection(std::shared_ptr<Connection> next);
    void log(std::string entry);
    void log_frame(const wire::CanFrame &frame);

    CanBus &bus_;
    BridgeSettings settings_;
    CanopenNode *own_node_;
    CallLog *log_;
    HeartbeatTable heartbeats_;
    platform::Socket listener_;
    std::uint16_t port_ = 0;
    platform::Thread acceptor_;
    std::atomic<bool> stopping_{false};

    mutable std::mutex lock_;  // everything below
    std::shared_ptr<Connection> connection_;
    std::uint8_t pending_node_ = 0;
    std::uint32_t pending_bit_rate_ = 0;
    bool pending_ = false;
    std::uint32_t last_error_ = 0;
    std::uint32_t error_resets_ = 0;
    std::uint32_t resets_ = 0;
    std::uint32_t connections_ = 0;
    Clock::time_point restart_until_{};
};

}  // namespace vx::sim

#endif
