// The position node on the CAN bus (type 4) through the library's CAN layer,
// bound to the stand-in bus library, against the virtual instrument.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "can/live_bus.hpp"
#include "core/errors.h"
#include "position/position.h"
#include "sim/position/dmi_node.hpp"

namespace {

class CanPosition : public vx::test::LiveBus {
protected:
    void SetUp() override
    {
        LiveBus::SetUp();
        // If the base setup failed fatally there is no bus to add the node to, so setup stops
        // here.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(instrument->add_node(
            std::make_unique<vx::sim::DmiNode>(instrument->bus(), instrument->world(), kCountsPerMm)));
        // Waits until the node is operational: the state call must return 1 and report
        // CAN_NODE_OPERATIONAL.
        ASSERT_TRUE(vx::test::eventually([&] {
            std::uint8_t state = 0;
            return bus->GetNodeState(vx::sim::DmiNode::kNodeId, &state) == 1 && state == CAN_NODE_OPERATIONAL;
        }));
        // The record is reset before its type and resolution are set. The capture is cleared so
        // each test sees only its own output.
        pi_dmi_init(&dmi);
        dmi.devType = PI_TYPE_LCDMI;
        dmi.resolution = kCountsPerMm;
        capture.clear();
    }

    void move_z(double mm)
    {
        instrument->world().update([&](vx::sim::WorldState &w) { w.stage[2] = mm; });
    }

    static constexpr double kCountsPerMm = 2000.0;
    pi_dmi dmi{};
};

TEST_F(CanPosition, ReadsTheNodeInAnyUnit)
{
    // The first reading initialises the node, so at 3.0 mm it reads 0. The move to 4.5 is a step
    // of 1.5 mm, which reads 1500 in micrometres.
    move_z(3.0);
    double v = 1;
    ASSERT_EQ(pi_dmiCtrl_readPosUnits(&dmi, PI_UNIT_MILLIMETER, &v), 0) << capture.text();
    EXPECT_EQ(dmi.handle, 48);
    EXPECT_NEAR(v, 0.0, 1e-9);
    move_z(4.5);
    ASSERT_EQ(pi_dmiCtrl_readPosUnits(&dmi, PI_UNIT_MICROMETER, &v), 0);
    EXPECT_NEAR(v, 1500.0, 0.5);
    // Direction 24 negates the same 1.5 mm step to -1.5.
    dmi.direction = 24;
    ASSERT_EQ(pi_dmiCtrl_readPosUnits(&dmi, PI_UNIT_MILLIMETER, &v), 0);
    EXPECT_NEAR(v, -1.5, 1e-3);
}

TEST_F(CanPosition, ARefusedTransferIsAReadError)
{
    ASSERT_EQ(pi_dmiCtrl_initDmi(&dmi, 0), 0) << capture.text();
    vx::sim::SdoFault fault;
    // The node aborts transfers at index 0x2101 with a general abort, which the driver reports as
    // ERR_CAN_SDO_DMI_ERROR.
    fault.index = 0x2101;
    fault.value = vx::sim::sdo_abort::kGeneral;
    instrument->node(vx::sim::DmiNode::kNodeId)->add_fault(fault);
    const double before = dmi.position;
    capture.clear();
    EXPECT_EQ(pi_dmiCtrl_readPos(&dmi), ERR_CAN_SDO_DMI_ERROR);
    EXPECT_NE(capture.text().find("pi_dmiCtrl::readPosLcdmi - Error calling pi_lcdmi_read_pos: "
                                  "ERR_CAN_SDO_DMI_ERROR\npi_dmiCtrl_readPos: ERR_CAN_SDO_DMI_ERROR\n"),
              std::string::npos)
        << capture.text();
    // The failed read leaves the stored position unchanged.
    EXPECT_EQ(dmi.position, before);
}

TEST_F(CanPosition, NoNodeNoInstrument)
{
    // With the node taken off the bus, the open fails and the handle stays at -1.
    ASSERT_TRUE(instrument->set_present(vx::sim::DmiNode::kNodeId, false));
    EXPECT_NE(pi_dmiCtrl_initDmi(&dmi, 0), 0);
    EXPECT_EQ(dmi.handle, -1);
    EXPECT_NE(capture.text().find("pi_dmiCtrl::initLcdmi - Error calling pi_lcdmi_open: "), std::string::npos);
}

}  // namespace
