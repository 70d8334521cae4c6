// A Z axis closed through a CAN amplifier: the serial controller drives it, the
// amplifier on the CAN bus (the virtual instrument, reached through the stand-in
// bus library) closes its loop.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "can/live_bus.hpp"
#include "core/errors.h"
#include "devices/device_table.h"
#include "motion/backend_serial.h"
#include "motion/motion.h"
#include "motion_fixture.hpp"
#include "sim/control/control_channel.hpp"
#include "sim/control/motion_clients.hpp"
#include "sim/motion_controller/amplifier_node.hpp"
#include "sim/position/dmi_node.hpp"

namespace {

// Node id of the Z amplifier; the same number is written into the configuration as CAN_CLOSED_LOOP
// 21.
constexpr std::uint8_t kZNode = 21;

class ClosedLoop : public vx::test::LiveBus {
protected:
    void SetUp() override
    {
        LiveBus::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so this check keeps
        // the rest of setup from running on a broken bus.
        if (HasFatalFailure())
            return;
        // Two amplifiers: amps[0] is node 21, which the configuration names, and amps[1] is node
        // 20, which the null-record case in InitialisationClosesTheLoop drives.
        for (std::uint8_t id : {kZNode, std::uint8_t{20}}) {
            auto node = std::make_unique<vx::sim::AmplifierNode>(instrument->bus(), id);
            amps[id == kZNode ? 0 : 1] = node.get();
            ASSERT_TRUE(instrument->add_node(std::move(node)));
        }
        ASSERT_TRUE(instrument->add_node(
            std::make_unique<vx::sim::DmiNode>(instrument->bus(), instrument->world(), 1000.0)));
        // Each node must report operational before the controller talks to it; the DMI node is
        // waited for as well.
        for (std::uint8_t id : {kZNode, std::uint8_t{20}, vx::sim::DmiNode::kNodeId}) {
            ASSERT_TRUE(vx::test::eventually([&] {
                std::uint8_t state = 0;
                return bus->GetNodeState(id, &state) == 1 && state == CAN_NODE_OPERATIONAL;
            })) << int(id);
        }
        // The serial controller through the simulator's control channel (in this
        // process, or in the simulator program under Wine).
        const bool named = vx::platform::env_value(vx::sim::kSimulatorPortVariable).has_value();
        channel = vx::sim::open_control_channel();
        ASSERT_TRUE(channel != nullptr);
        ASSERT_TRUE(vx::sim::set_simulator_time_scale(*channel, kScale));
        sim = std::make_unique<vx::sim::MotionControllerSimClient>();
        if (!sim->start(*channel)) {
            ASSERT_FALSE(named) << "the simulator program cannot make the controller";
            GTEST_SKIP() << "no pseudo-terminal here: run the tests under vexa_serial_sim";
        }
        vx::sim::SimAxisConfig axis;
        axis.present = true;
        axis.counts_per_unit = vx::test::kCountsPerMm;
        // Three present axes with the same scale as the motion fixture, but without the limit
        // settings that fixture adds.
        for (int a = 0; a < 3; ++a)
            sim->set_axis(a, axis);
        sim->set_identity("simstage", 1, 0, 2, 3);
        ASSERT_EQ(dev_init_cntrl(0), 0);
        std::string text = vx::test::kStageConfig;
        // kStageConfig ends with the Z section, so this appended line applies to axis 2.
        text += "CAN_CLOSED_LOOP 21\n";
        vx::test::write_file(dir.file("stage.cfg"), text);
        std::snprintf(si.motion.configFile, sizeof si.motion.configFile, "%s", dir.file("stage.cfg").c_str());
        std::snprintf(si.motion.deviceSpec, sizeof si.motion.deviceSpec, "%s", sim->port_name().c_str());
    }

    // The controller is freed while the simulated controller and the bus still exist, then the
    // simulator client is released, then the bus is torn down.
    void TearDown() override
    {
        mc_free(&si);
        sim.reset();
        LiveBus::TearDown();
    }

    // Besides homing every axis on the controller, the Z amplifier must report its home as good;
    // HomeNeedsTheAmplifiersWord shows that a closed-loop axis is not homed without it.
    void setup_homed()
    {
        ASSERT_EQ(mc_setup(&si, 0), 0) << capture.text();
        for (int a = 0; a < 3; ++a)
            sim->set_homed(a);
        amps[0]->set_home_ok(true);
        ASSERT_EQ(mc_all_axes_homed(mc()), 1) << capture.text();
        ASSERT_EQ(mc_push_joystick(mc(), 0), 0);
        capture.clear();
    }

    mc_info *mc() { return si.motion.motionCtrlInfo; }

    vx::test::TempDir dir;
    std::unique_ptr<vx::sim::ControlChannel> channel;
    std::unique_ptr<vx::sim::MotionControllerSimClient> sim;
    vx::sim::AmplifierNode *amps[2] = {};
};

TEST_F(ClosedLoop, InitialisationClosesTheLoop)
{
    // The fault is set before setup so the test can see that initialisation resets it exactly
    // once.
    amps[0]->set_fault(true);
    ASSERT_EQ(mc_setup(&si, 0), 0) << capture.text();
    EXPECT_EQ(mc()->axis[2].can_closed_loop, 1);
    EXPECT_EQ(mc()->axis[2].node_id, kZNode);
    // A faulted amplifier is reset, and the loop switched on.
    EXPECT_EQ(amps[0]->fault_resets(), 1);
    EXPECT_TRUE(amps[0]->closed_loop());
    EXPECT_EQ(si.motion.zExternalClosedLoop, 1);
    uint8_t enabled = 0;
    EXPECT_EQ(mc_get_external_closed_loop_enabled_nova(mc(), 2, &enabled), 0);
    EXPECT_EQ(enabled, 1);
    // Without a record the setting goes to the Z amplifier of node 20.
    EXPECT_EQ(mc_set_z_external_closed_loop_enabled(nullptr, 0), 0);
    EXPECT_FALSE(amps[1]->closed_loop());
    EXPECT_EQ(mc_set_z_external_closed_loop_enabled(mc(), 0), 0);
    EXPECT_FALSE(amps[0]->closed_loop());
}

TEST_F(ClosedLoop, HomeNeedsTheAmplifiersWord)
{
    ASSERT_EQ(mc_setup(&si, 0), 0) << capture.text();
    // The controller alone says axis 2 is homed, but the amplifier never reports home, so the home
    // state reads 0.
    sim->set_homed(2);
    uint8_t homed = 1;
    ASSERT_EQ(mc_home_state_nova(mc(), 2, &homed), 0);
    EXPECT_EQ(homed, 0);
}

TEST_F(ClosedLoop, AFaultedAmplifierRefusesTheMove)
{
    setup_homed();
    amps[0]->set_fault(true);
    uint8_t fault = 0;
    EXPECT_EQ(mc_get_external_closed_loop_amp_fault_nova(mc(), 2, &fault), 0);
    EXPECT_EQ(fault, 1);
    // The number of MV commands before the move; finding the same count afterwards shows that the
    // move was refused before anything was sent.
    const int moves = sim->count("MV");
    EXPECT_EQ(mc_move_axis_abs(mc(), 2, 0, 0.5f, 1), ERR_MC_CAN_AMPLIFIER_FAULT);
    EXPECT_EQ(sim->count("MV"), moves);
}

TEST_F(ClosedLoop, WaitsUntilTheAmplifierIsInPosition)
{
    setup_homed();
    amps[0]->set_in_position(true);
    ASSERT_EQ(mc_move_axis_abs(mc(), 2, 0, 0.5f, 1), 0) << capture.text();
    // The move waited for the amplifier to report in position, and moved is clear once it returns.
    EXPECT_EQ(mc()->axis[2].moved, 0);
}

TEST_F(ClosedLoop, SettleTimeOutJudgesThePositionErrorAndRestoresTheLoop)
{
    setup_homed();
    amps[0]->set_in_position(false);
    // A position error of 25 against a window of 10 exceeds twice the window (20), so the settle
    // wait times out.
    amps[0]->set_position_error(25, 10);
    EXPECT_EQ(mc_move_axis_abs(mc(), 2, 0, 0.5f, 1), ERR_MC_CAN_CLOSED_LOOP_TIMEOUT);
    EXPECT_TRUE(amps[0]->closed_loop());
    // Within twice the window the axis counts as in position.
    amps[0]->set_position_error(-20, 10);
    EXPECT_EQ(mc_move_axis_abs(mc(), 2, 0, 0.25f, 1), 0) << capture.text();
    EXPECT_TRUE(amps[0]->closed_loop());
}

TEST_F(ClosedLoop, AFaultWhileSettlingClearsTheHome)
{
    setup_homed();
    amps[0]->set_in_position(false);
    // With 0 as the last argument the move does not settle, unlike the moves above that pass 1, so
    // the fault set next is met by mc_wait_for_stop.
    ASSERT_EQ(mc_move_axis_abs(mc(), 2, 0, 0.5f, 0), 0);
    amps[0]->set_fault(true);
    EXPECT_EQ(mc_wait_for_stop(mc(), 2), ERR_MC_CAN_AMPLIFIER_FAULT);
    EXPECT_FALSE(amps[0]->home_ok());
}

}  // namespace
