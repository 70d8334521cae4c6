/*
 * Simulates a CANopen servo drive whose object dictionary holds the statusword, controlword,
 * position window, position error, closed-loop flag and home-ok flag. A test changes what the
 * drive reports through the setters, each of which edits the objects under the node's lock. The
 * bus side reads and writes the same objects through the base class. after_write turns a
 * controlword write with bit 0x80 into a fault reset, which clears the statusword fault bit and
 * counts the reset.
 */
#include "sim/motion_controller/amplifier_node.hpp"

namespace vx::sim {

namespace {

constexpr std::uint16_t kStatusword = 0x6041;
constexpr std::uint16_t kControlword = 0x6040;
constexpr std::uint16_t kFault = 0x8;
constexpr std::uint16_t kTargetReached = 0x400;
constexpr std::uint16_t kOperationEnabled = 0x37;

NodeIdentity amplifier_identity()
{
    NodeIdentity id;
    id.device_type = 0x00020192;  // a CiA 402 servo drive
    id.product = 645020101;
    id.name = "Axis amplifier";
    return id;
}

}  // namespace

AmplifierNode::AmplifierNode(CanBus &bus, std::uint8_t id) : CanopenNode(bus, id, amplifier_identity())
{
    // The drive starts fault-free and in position: 0x37 | 0x400 = 0x437.
    add_object(kStatusword, 0, Access::read_only, 2, kOperationEnabled | kTargetReached);
    add_object(0x1002, 0, Access::read_only, 4, 0);
    add_object(kControlword, 0, Access::read_write, 2, 0x0F);
    add_object(0x6067, 0, Access::read_write, 4, 10);
    add_object(0x60F4, 0, Access::read_only, 4, 0);
    // Starts at 2, and closed_loop counts any nonzero value as on, so a new node reports the loop
    // as closed.
    add_object(0x21D6, 0, Access::read_write, 2, 2);
    add_object(0x21D7, 0, Access::read_write, 1, 0);
}

AmplifierNode::~AmplifierNode()
{
    // The node is stopped before its resets_ counter and objects go away.
    stop();
}

void AmplifierNode::set_status_bit(std::uint16_t bit, bool on)
{
    // Read-modify-write with no lock of its own; the public setters call it inside locked().
    const auto word = value<std::uint16_t>(kStatusword, 0);
    set_value<std::uint16_t>(kStatusword, 0, static_cast<std::uint16_t>(on ? word | bit : word & ~bit));
}

void AmplifierNode::set_fault(bool fault)
{
    locked([&] { set_status_bit(kFault, fault); });
}

void AmplifierNode::set_in_position(bool in_position)
{
    locked([&] { set_status_bit(kTargetReached, in_position); });
}

void AmplifierNode::set_position_error(std::int32_t error, std::uint32_t window)
{
    locked([&] {
        // A negative error is stored as its two's-complement bit pattern, so -5 reads back as
        // 0xFFFFFFFB.
        set_value<std::uint32_t>(0x60F4, 0, static_cast<std::uint32_t>(error));
        set_value<std::uint32_t>(0x6067, 0, window);
    });
}

void AmplifierNode::set_home_ok(bool ok)
{
    locked([&] { set_value<std::uint8_t>(0x21D7, 0, ok ? 1 : 0); });
}

bool AmplifierNode::closed_loop() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return value<std::uint16_t>(0x21D6, 0) != 0;
}

bool AmplifierNode::home_ok() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return value<std::uint8_t>(0x21D7, 0) != 0;
}

int AmplifierNode::fault_resets() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return resets_;
}

void AmplifierNode::after_write(std::uint16_t index, std::uint8_t)
{
    // A fault reset clears the fault.
    if (index == kControlword && (value<std::uint16_t>(kControlword, 0) & 0x80) != 0) {
        // Bit 0x80 stays set in the controlword, so every later write to 0x6040 that still has it
        // set counts as another reset, whether or not a fault was present. The subindex is
        // ignored.
        set_status_bit(kFault, false);
        ++resets_;
    }
}

}  // namespace vx::sim
