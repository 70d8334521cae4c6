// A closed-loop axis amplifier on the CAN bus: a CiA 402 drive that closes the
// loop of one motion axis through the position instrument. It holds the objects
// the motion library reads and writes (motion/closed_loop.hpp):
//   0x6041 statusword (fault 0x8, target reached 0x400), 0x1002 manufacturer
//   status, 0x6040 controlword (0x80 resets a fault), 0x6067 position window,
//   0x60F4 position error, 0x21D6 external closed loop (2 on, 0 off), 0x21D7
//   home-ok flag.
// A test decides what the drive reports: a fault, whether it is in position, its
// position error.
#ifndef VEXA_SIM_MOTION_CONTROLLER_AMPLIFIER_NODE_HPP
#define VEXA_SIM_MOTION_CONTROLLER_AMPLIFIER_NODE_HPP

#include "sim/canbus/canopen_node.hpp"

namespace vx::sim {

class AmplifierNode : public CanopenNode {
public:
    AmplifierNode(CanBus &bus, std::uint8_t id);
    ~AmplifierNode() override;

    void set_fault(bool fault);
    void set_in_position(bool in_position);
    void set_position_error(std::int32_t error, std::uint32_t window);
    void set_home_ok(bool ok);
    bool closed_loop() const;
    bool home_ok() const;
    int fault_resets() const;

protected:
    void after_write(std::uint16_t index, std::uint8_t sub) override;

private:
    void set_status_bit(std::uint16_t bit, bool on);
    int resets_ = 0;
};

}  // namespace vx::sim

#endif
