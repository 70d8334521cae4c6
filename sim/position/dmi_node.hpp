// The position node on the CAN bus (node 48): a four-channel interferometer
// whose counts follow the world model's stage (position/lcdmi.cpp has the
// objects the library uses: 0x2100 reset, 0x2101 sub n the count of channel
// n - 1). Each channel reads one stage axis at a number of counts per millimetre.
#ifndef VEXA_SIM_POSITION_DMI_NODE_HPP
#define VEXA_SIM_POSITION_DMI_NODE_HPP

#include <array>

#include "sim/canbus/canopen_node.hpp"
#include "sim/world/world.hpp"

namespace vx::sim {

class DmiNode : public CanopenNode {
public:
    static constexpr std::uint8_t kNodeId = 48;
    static constexpr int kChannels = 4;

    DmiNode(CanBus &bus, World &world, double counts_per_mm);
    ~DmiNode() override;

    // Channel c reads stage axis.
    void set_channel_axis(int channel, int axis);

protected:
    void before_read(std::uint16_t index, std::uint8_t sub) override;
    void after_write(std::uint16_t index, std::uint8_t sub) override;

private:
    std::int64_t raw(int channel) const;

    World &world_;
    const double counts_per_mm_;
    std::array<int, kChannels> axis_{2, 0, 1, 2};
    std::array<std::int64_t, kChannels> zero_{};
};

}  // namespace vx::sim

#endif
