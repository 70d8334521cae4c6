// The virtual instrument: one World, the CAN bus with its bridge and nodes, and
// a control port through which they are found and scripted.
//
// Tests host it in their own process; the vexasim command runs the same core as
// a process of its own. Either way it listens on loopback addresses only: the
// bridge on its own (ephemeral) port, where the stand-in bus library connects as
// it would to a real bridge, and the control port, which answers the stand-in's
// bridge discovery and takes the scripting commands of sim/vi/control.hpp. The
// control port's address ("127.0.0.1:PORT", address()) is what the stand-in
// finds in the environment variable VEXA_SIM_ADDRESS.
//
// The C++ control API below and the control protocol are the same operations;
// every fault a test scripts in-process can be scripted over the port.
#ifndef VEXA_SIM_VI_VIRTUAL_INSTRUMENT_HPP
#define VEXA_SIM_VI_VIRTUAL_INSTRUMENT_HPP

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/socket.hpp"
#include "platform/thread.hpp"
#include "sim/canbus/bridge_sim.hpp"
#include "sim/canbus/can_bus.hpp"
#include "sim/canbus/instrument_nodes.hpp"
#include "sim/world/world.hpp"

namespace vx::sim {

// Which nodes sit on the bus.
enum class InstrumentFamily {
    kr,   // bridge/ramper 127, LED 61, triple PZT 62, dual brush motor 63
    hvs,  // bridge/ramper 127, PZT 62 and 52, ND wheel 64, aux 66, ring/spot 68,
          // zoom diffuser 70, wands 72 and 73
    all,  // every node of both
};

struct InstrumentConfig {
    InstrumentFamily family = InstrumentFamily::all;
    BridgeSettings bridge;
    std::uint32_t boot_delay_ms = 0;  // nominal, for every node
    std::uint32_t led_product = product_id::kLed;
    std::uint32_t brush_motor_product = product_id::kBrushMotor;
    std::uint8_t zoom_positions = 6;
    std::uint8_t turret_positions = 4;
    std::uint16_t control_port = 0;  // 0: ephemeral
};

// The environment variable through which the stand-in bus library finds the
// virtual instrument.
constexpr const char *kSimAddressVariable = "VEXA_SIM_ADDRESS";

class VirtualInstrument {
public:
    explicit VirtualInstrument(const InstrumentConfig &config = InstrumentConfig{});
    ~VirtualInstrument();
    VirtualInstrument(const VirtualInstrument &) = delete;
    VirtualInstrument &operator=(const VirtualInstrument &) = delete;

    // Boots the nodes, opens the bridge and the control port. False when a
    // port cannot be opened or a thread cannot start.
    bool start();
    void stop();

    // "127.0.0.1:PORT" of the control port.
    std::string address() const;
    std::uint16_t control_port() const { return control_port_; }

    World &world() { return world_; }
    BridgeSim &bridge() { return *bridge_; }
    // The node with this ID, present or not; null when the family has none.
    CanopenNode *node(std::uint8_t id);
    BrushMotorNode *brush_motor();
    MotorDriverNode *motor_driver(std::uint8_t id);
    std::vector<std::uint8_t> node_ids() const;

    // Puts a node of another subsystem on the bus (a motion axis amplifier, the
    // position node): made on bus(), owned by the instrument from here on, and
    // started with the others (at once when the instrument runs). False when the
    // ID is taken.
    CanBus &bus() { return bus_; }
    bool add_node(std::unique_ptr<CanopenNode> node);

    // A node that is not present is not on the bus at all (not fitted).
    bool set_present(std::uint8_t id, bool present);
    bool present(std::uint8_t id) const;

    // The whole bus falls silent (a cable pulled, a supply lost) | comes back
    // and boots again.
    void drop_bus();
    void restore_bus();
    // The next count enumerations find no bridge at all.
    void hide_bridge(std::uint32_t count);

    // What the bus master asked, in order (sim/canbus/call_log.hpp).
    CallLog &call_log() { return call_log_; }

    // The control protocol: one command line in, the reply lines out (the last
    // one "ok..." or "error ...").
    std::string execute(const std::string &line);

private:
    void control_loop();
    void serve_control(platform::Socket socket);

    InstrumentConfig config_;
    CallLog call_log_;
    std::atomic<std::uint32_t> hidden_enumerations_{0};
    World world_;
    CanBus bus_;
    std::map<std::uint8_t, std::unique_ptr<CanopenNode>> nodes_;
    std::map<std::uint8_t, bool> present_;
    std::unique_ptr<BridgeSim> bridge_;
    platform::Socket control_;
    std::uint16_t control_port_ = 0;
    platform::Thread control_thread_;
    std::atomic<bool> stopping_{false};
    std::mutex clients_lock_;
    struct Client {
        std::unique_ptr<platform::Thread> thread;
        std::shared_ptr<std::atomic<bool>> done;  // set as the thread's last act
    };
    std::vector<Client> clients_;
    std::mutex execute_lock_;
};

}  // namespace vx::sim

#endif
