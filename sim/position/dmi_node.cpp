/*
 * Simulates a CANopen position node whose channel counts follow stage axes from the world model.
 * The base node calls before_read before it serves an object; that hook refreshes the requested
 * channel from the stage minus the channel's zero. Any write to the reset object makes after_write
 * store the current raw value of all four channels as their new zeros.
 */
#include "sim/position/dmi_node.hpp"

#include <cmath>

namespace vx::sim {

namespace {

constexpr std::uint16_t kReset = 0x2100;
constexpr std::uint16_t kCounts = 0x2101;

NodeIdentity dmi_identity()
{
    NodeIdentity id;
    id.product = 645030101;
    id.name = "Position instrument";
    return id;
}

}  // namespace

DmiNode::DmiNode(CanBus &bus, World &world, double counts_per_mm)
    : CanopenNode(bus, kNodeId, dmi_identity()), world_(world), counts_per_mm_(counts_per_mm)
{
    // Reset is a 1-byte write-only object, and each channel count is a 4-byte read-only object in
    // sub-indices 1 to 4.
    add_object(kReset, 0, Access::write_only, 1, 0);
    for (std::uint8_t sub = 1; sub <= kChannels; ++sub)
        add_object(kCounts, sub, Access::read_only, 4, 0);
}

DmiNode::~DmiNode()
{
    // The node is stopped here, while this class's overrides and members still exist.
    stop();
}

void DmiNode::set_channel_axis(int channel, int axis)
{
    // Channel must be 0 to 3; there is no range check.
    locked([&] { axis_[static_cast<std::size_t>(channel)] = axis; });
}

std::int64_t DmiNode::raw(int channel) const
{
    const double mm = world_.snapshot().stage[static_cast<std::size_t>(axis_[static_cast<std::size_t>(channel)])];
    return std::llround(mm * counts_per_mm_);
}

void DmiNode::before_read(std::uint16_t index, std::uint8_t sub)
{
    if (index != kCounts || sub < 1 || sub > kChannels)
        return;
    const int c = sub - 1;
    // The board's 32-bit counter.
    const auto count = static_cast<std::uint32_t>(raw(c) - zero_[static_cast<std::size_t>(c)]);
    set_value<std::uint32_t>(kCounts, sub, count);
}

void DmiNode::after_write(std::uint16_t index, std::uint8_t)
{
    if (index != kReset)
        return;
    // The value written is ignored; any write re-zeroes every channel.
    for (int c = 0; c < kChannels; ++c)
        zero_[static_cast<std::size_t>(c)] = raw(c);
}

}  // namespace vx::sim
