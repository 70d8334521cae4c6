// The Z encoder (type 6) reads the motion controller's Z axis, and smart Z
// homing takes its zero from the position instrument.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/errors.h"
#include "motion/motion_fixture.hpp"
#include "platform/module.hpp"
#include "platform/system.hpp"
#include "position/position.h"
#include "sim/control/motion_clients.hpp"
#include "sim/position/dmi_boards.hpp"

namespace {

using vx::test::MotionSimTest;

class ZEncoder : public MotionSimTest {
protected:
    // Z with home type 5: the special home.
    void setup_special_z()
    {
        std::string text = vx::test::kStageConfig;
        text.replace(text.rfind("HOME_TYPE 1\n"), 12, "HOME_TYPE 5\n");
        write_config(text);
        ASSERT_EQ(mc_setup(&si, 0), 0) << capture.text();
    }
};

TEST_F(ZEncoder, ReadsTheZAxisInMillimetres)
{
    setup_homed();
    pi_dmi &dmi = si.position.dmi;
    dmi.devType = PI_TYPE_ZENCODER;
    dmi.mc = mc();
    double v = 1;
    ASSERT_EQ(pi_dmiCtrl_readPosUnits(&dmi, PI_UNIT_MILLIMETER, &v), 0) << capture.text();
    EXPECT_EQ(v, 0.0);
    ASSERT_EQ(mc_move_z_abs(mc(), 0.5f, 1), 0);
    ASSERT_EQ(pi_dmiCtrl_readPosUnits(&dmi, PI_UNIT_MILLIMETER, &v), 0);
    EXPECT_NEAR(v, 12.7, 1e-4);
    ASSERT_EQ(pi_dmiCtrl_readPosUnits(&dmi, PI_UNIT_MICROMETER, &v), 0);
    EXPECT_NEAR(v, 12700, 0.1);
    // Without a Z axis there is no encoder.
    mc()->z_axis = MC_AXIS_NOT_FOUND;
    capture.clear();
    EXPECT_EQ(pi_dmiCtrl_initDmi(&dmi, 0), ERR_MC_NO_ACTIVE_ZENCODER);
    EXPECT_EQ(capture.text(), "pi_dmiCtrl::initZEncoder - No Z axis\n"
                              "pi_dmiCtrl_initDmi: ERR_MC_NO_ACTIVE_ZENCODER\n");
}

TEST_F(ZEncoder, SpecialHomeTypeHomesZFirst)
{
    setup_special_z();
    pi_dmi &dmi = si.position.dmi;
    dmi.devType = PI_TYPE_ZENCODER;
    dmi.mc = mc();
    const int homings = sim.count("FH");
    ASSERT_EQ(pi_dmiCtrl_initDmi(&dmi, 0), 0) << capture.text();
    EXPECT_EQ(sim.count("FH"), homings + 1);
    sim.fail_homing(2, true);
    capture.clear();
    EXPECT_EQ(pi_dmiCtrl_initDmi(&dmi, 0), ERR_POS_INSTR_INIT);
    EXPECT_NE(capture.text().find("pi_dmiCtrl::initZEncoder - Error calling mc_find_home: ERR_MC_CANT_FIND_HOME\n"
                                  "pi_dmiCtrl_initDmi: ERR_POS_INSTR_INIT\n"),
              std::string::npos)
        << capture.text();
}

TEST_F(ZEncoder, SmartZHomingTakesTheZeroFromTheInstrument)
{
    setup_special_z();
    // The gauge reads the Z stage the controller moves: the same channel, the
    // same world.
    vx::sim::SerialGaugeSimClient gauge;
    ASSERT_TRUE(gauge.start(*channel));
    ASSERT_TRUE(gauge.configure("METRONICS", 2, 0.0));
    pi_dmi &dmi = si.position.dmi;
    dmi.devType = PI_TYPE_METRONICS;
    std::snprintf(dmi.portName, sizeof dmi.portName, "%s", gauge.port_name().c_str());
    si.position.zReference = 1;
    si.sysType = 2;
    si.motion.systemId = 1000;
    // The instrument zeroed where Z found home; Z then moves up half an inch.
    ASSERT_EQ(pi_dmiCtrl_initDmi(&dmi, 0), 0);
    ASSERT_EQ(mc_move_z_abs(mc(), 0.5f, 1), 0);
    ASSERT_EQ(mc_smart_z_home(&si, mc()), 0) << capture.text();
    EXPECT_NEAR(mc_get_z_user_zero(mc()), -0.5f, 1e-5);
    pi_dmiCtrl_close(&dmi);
}

TEST_F(ZEncoder, SmartZHomingNeverStoresAZeroThatIsNoNumber)
{
    vx::platform::set_env_value(vx::platform::kModuleDirVariable,
                                vx::test::tree_path(VEXA_DMI_STANDIN_DIR).c_str());
    vx::sim::World boards_world;
    vx::sim::DmiBoards boards(boards_world);
    ASSERT_TRUE(boards.attach());
    setup_special_z();
    si.sysType = 2;
    si.motion.systemId = 1000;
    si.position.zReference = 1;
    pi_dmi &dmi = si.position.dmi;
    dmi.devType = PI_TYPE_ORBIS;
    dmi.resolution = 1;
    // No wavelength: the instrument can give no length.
    dmi.direction = 0;
    const float before = mc_get_z_user_zero(mc());
    EXPECT_EQ(mc_smart_z_home(&si, mc()), ERR_POS_INSTR_READ);
    EXPECT_TRUE(std::isfinite(mc_get_z_user_zero(mc())));
    EXPECT_EQ(mc_get_z_user_zero(mc()), before);
    EXPECT_NE(capture.text().find("mc_smart_z_home failed: ERR_POS_INSTR_READ\n"), std::string::npos);
}

}  // namespace
