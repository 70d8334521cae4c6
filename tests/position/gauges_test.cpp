// The serial gauges (types 8 to 12) on simulated lines, and the Z encoder of
// the motion controller (type 6).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "core/errors.h"
#include "motion/motion.h"
#include "position_fixture.hpp"
#include "sim/control/control_channel.hpp"
#include "sim/control/motion_clients.hpp"

namespace {

using vx::test::PositionTest;

// One instance per serial gauge type. Gauges marked absolute read relative to where they stood at
// initialisation: initialised at 3.0 and moved to 4.25, they read 1.25. Their initialisation also
// sends one request more than the others. read_failed is the first log line a failed read prints.
struct GaugeCase {
    int type;
    double counts_per_mm;   // 0: the gauge reports millimetres
    bool absolute;
    const char *read_failed;
};

class Gauges : public PositionTest, public ::testing::WithParamInterface<GaugeCase> {
protected:
    // The gauge is made through the simulator's control channel, in this
    // process or in the simulator program (tests/devices/serial_fixture.hpp).
    void SetUp() override
    {
        PositionTest::SetUp();
        const GaugeCase &c = GetParam();
        // If the simulator port variable is set, the gauge lives in the simulator program, and
        // failing to start it there is an error; in this process the same failure means there is
        // no pseudo-terminal, so the test is skipped.
        const bool named = vx::platform::env_value(vx::sim::kSimulatorPortVariable).has_value();
        channel = vx::sim::open_control_channel();
        ASSERT_TRUE(channel != nullptr);
        // A gauge in another process answers slower: more real time per deadline.
        const double scale = channel->remote() ? 0.2 : 0.05;
        vx::platform::set_time_scale(scale);
        // The simulator gets the same scale as this process, so deadlines agree on both sides.
        ASSERT_TRUE(vx::sim::set_simulator_time_scale(*channel, scale));
        gauge = std::make_unique<vx::sim::SerialGaugeSimClient>();
        if (!gauge->start(*channel)) {
            ASSERT_FALSE(named) << "the simulator program cannot make the gauge";
            GTEST_SKIP() << "no pseudo-terminal here: run the tests under vexa_serial_sim";
        }
        ASSERT_TRUE(gauge->configure(pi_type_name(c.type), 1, c.counts_per_mm));
        dmi.devType = c.type;
        // Millimetre gauges have 0 counts per mm and get a resolution of 1.0 in its place.
        dmi.resolution = c.counts_per_mm > 0 ? c.counts_per_mm : 1.0;
        // snprintf cuts a long port name to fit the field and always ends it with a terminating
        // zero.
        std::snprintf(dmi.portName, sizeof dmi.portName, "%s", gauge->port_name().c_str());
    }
    void TearDown() override
    {
        // Closes the instrument's port first, and only then destroys the simulated gauge behind
        // it.
        pi_dmiCtrl_close(&dmi);
        gauge.reset();
    }

    void move_gauge_stage(double mm) { gauge->set_stage(1, mm); }

    std::unique_ptr<vx::sim::ControlChannel> channel;
    std::unique_ptr<vx::sim::SerialGaugeSimClient> gauge;
};

TEST_P(Gauges, OpenInitialiseAndFollowTheStage)
{
    const GaugeCase &c = GetParam();
    // The stage sits at 3.0 when initialisation runs. The absolute gauges take that as their zero,
    // so after the move to 4.25 they read 4.25 - 3.0 = 1.25.
    move_gauge_stage(3.0);
    ASSERT_EQ(pi_dmiCtrl_initDmi(&dmi, 7), 0) << capture.text();
    const auto sent = gauge->requests();
    // ID? first, then INIT, and one more request from the absolute gauges.
    ASSERT_EQ(sent.size(), c.absolute ? 3u : 2u);
    EXPECT_EQ(sent[0], "ID?");
    // The caller's argument goes to the counting gauges only.
    EXPECT_EQ(sent[1], c.counts_per_mm > 0 ? "INIT 7" : "INIT 0");
    move_gauge_stage(4.25);
    double v = 0;
    // A count is as fine as the gauge resolves.
    const double step = c.counts_per_mm > 0 ? 1.0 / c.counts_per_mm : 1e-6;
    ASSERT_EQ(pi_dmiCtrl_readPosUnits(&dmi, 19, &v), 0);
    EXPECT_NEAR(v, c.absolute ? 1.25 : 4.25, step);
    // Only the two KMI501 types are read again with direction 24, which negates the reading.
    if (c.type == PI_TYPE_KMI501 || c.type == PI_TYPE_QMXKMI501) {
        dmi.direction = 24;
        ASSERT_EQ(pi_dmiCtrl_readPosUnits(&dmi, 19, &v), 0);
        EXPECT_NEAR(v, -4.25, step);
    }
}

TEST_P(Gauges, ErrorRepliesAndAWrongInstrument)
{
    ASSERT_EQ(pi_dmiCtrl_initDmi(&dmi, 0), 0);
    // The gauge answers its next request with error 5, so the read that follows fails.
    gauge->error_next(5);
    capture.clear();
    EXPECT_EQ(pi_dmiCtrl_readPos(&dmi), ERR_POS_INSTR_READ);
    EXPECT_EQ(capture.text(), std::string(GetParam().read_failed) + "ERR_POS_INSTR_READ\n"
                              "pi_dmiCtrl_readPos: ERR_POS_INSTR_READ\n");
    // Another type on this line does not answer to its name.
    pi_dmiCtrl_close(&dmi);
    // Type 9 becomes 12 and every other type becomes 9, so the type never matches the simulated
    // gauge on the line.
    dmi.devType = GetParam().type == 9 ? 12 : 9;
    EXPECT_EQ(pi_dmiCtrl_initDmi(&dmi, 0), ERR_POS_INSTR_COMM);
    // A failed initialisation leaves the handle at -1.
    EXPECT_EQ(dmi.handle, -1);
}

INSTANTIATE_TEST_SUITE_P(
    Position, Gauges,
    ::testing::Values(
        GaugeCase{8, 2000.0, false, "pi_dmiCtrl::readPosKmi501 - Error calling pi_kmi501_read_pos: "},
        GaugeCase{9, 0.0, true, "pi_dmiCtrl::readPosMetronics - Error calling pi_metronics_pos: "},
        GaugeCase{10, 500.0, false, "pi_dmiCtrl::readPosQmxKmi501 - Error calling pi_qmx_kmi501_read_pos: "},
        GaugeCase{11, 1000.0, false,
                  "pi_dmiCtrl::readRenishawStepnet - Error calling pi_renishaw_stepnet_read_pos: "},
        GaugeCase{12, 250.0, false, "pi_dmiCtrl::readStepnet - Error calling pi_stepnet_read_pos: "}),
    [](const ::testing::TestParamInfo<GaugeCase> &p) { return std::string(pi_type_name(p.param.type)); });

TEST_F(PositionTest, ZEncoderNeedsAMotionControllerWithAZAxis)
{
    dmi.devType = PI_TYPE_ZENCODER;
    // The record has no motion controller set, so initialisation of the Z encoder fails at once.
    EXPECT_EQ(pi_dmiCtrl_initDmi(&dmi, 0), ERR_MC_NOT_AVAIL);
    EXPECT_EQ(capture.text(), "pi_dmiCtrl::initZEncoder - No active motion controller\n"
                              "pi_dmiCtrl_initDmi: ERR_MC_NOT_AVAIL\n");
}

}  // namespace
