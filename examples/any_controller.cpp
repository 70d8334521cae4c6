// One application, any motion controller: the same few mc_ calls move the stage
// of a simulated instrument through each of the three controller families (the
// serial controller on a pseudo-terminal, the motion system behind the wrapper
// library, the PMAC board), and a position instrument (a linear encoder card
// behind its driver module) measures what the stage did.
//
// Everything runs in this process against the simulator: the closed libraries
// are their stand-ins, loaded by name from DP_MODULE_DIR exactly as the real
// ones would be. Run it from the build tree: examples/any_controller.
#include <cstdio>
#include <string>

#include "core/errors.h"
#include "core/print.h"
#include "devices/device_table.h"
#include "instrument/sysinfo.h"
#include "motion/motion.h"
#include "platform/system.hpp"
#include "platform/time_scale.hpp"
#include "position/position.h"
#include "sim/motion_controller/motion_controller_sim.hpp"
#include "sim/position/dmi_boards.hpp"
#include "sim/stage/motion_stage.hpp"

namespace {

// The controller configuration of the serial and PMAC families: one X axis of
// 1000 counts per millimetre on motor 1.
const char *kConfig =
    "CONFIG STAGE 1 0\n"
    "AXIS 0 X\nSTEPS_PER_REV 1000\nPITCH_GEARRATIO 1\nMOTOR_NUM 1\nTRAVEL -40 40\n";
// The wrapper library's own configuration.
const char *kWrapperConfig = "axis 0 X node=1 pitch=1000 min=-40 max=40\n";

std::string write_temp(const char *prefix, const char *text)
{
    const auto path = vx::platform::temp_file_name(prefix);
    if (!path)
        return {};
    if (std::FILE *f = std::fopen(path->c_str(), "w")) {
        std::fputs(text, f);
        std::fclose(f);
    }
    return *path;
}

// The application: open the controller, move X to distance millimetres from
// its home (where the stage stands) and wait, measure with the position instrument, close.
void drive(const char *family, const std::string &config, const std::string &device, pi_dmi &gauge,
           float distance)
{
    sysInfo si;
    sys_info_init(&si);
    std::snprintf(si.motion.configFile, sizeof si.motion.configFile, "%s", config.c_str());
    std::snprintf(si.motion.deviceSpec, sizeof si.motion.deviceSpec, "%s", device.c_str());
    if (const int rc = mc_setup(&si, 0)) {
        std::printf("%-8s could not be opened: %s\n", family, err_name(rc));
        return;
    }
    mc_info *mc = si.motion.motionCtrlInfo;
    double before = 0;
    double after = 0;
    pi_dmiCtrl_readPosUnits(&gauge, PI_UNIT_MILLIMETER, &before);
    const int rc = mc_move_axis_abs(mc, mc->x_axis, 0, distance, 1);
    pi_dmiCtrl_readPosUnits(&gauge, PI_UNIT_MILLIMETER, &after);
    float x = 0;
    mc_get_pos(mc, mc->x_axis, &x);
    std::printf("%-8s moved X by %+.3f mm: %s; the controller says X = %.3f mm, the encoder measured %+.3f mm\n",
                family, double(distance), rc == 0 ? "done" : err_name(rc), double(x), after - before);
    mc_free(&si);
}

}  // namespace

int main()
{
    u_set_print_hook(u_print_none);
    vx::platform::set_time_scale(0.1);
#ifdef _WIN32
    const char sep = ';';
#else
    const char sep = ':';
#endif
    const std::string dirs = std::string(VEXA_DMI_STANDIN_DIR) + sep + VEXA_MWI_DIR + sep + VEXA_PMAC_DIR;
    vx::platform::set_env_value(vx::platform::kModuleDirVariable, dirs.c_str());

    // The instrument: one world, its stage read by a linear encoder card.
    vx::sim::World world;
    vx::sim::DmiBoards encoders(world);
    vx::sim::DmiBoards::Board card;
    card.axis = 0;
    encoders.configure(3, card);
    if (!encoders.attach()) {
        std::printf("the position instrument's driver module was not found\n");
        return 1;
    }
    pi_dmi gauge;
    pi_dmi_init(&gauge);
    gauge.devType = 3;
    gauge.resolution = 1;
    if (pi_dmiCtrl_initDmi(&gauge, 0) != 0) {
        std::printf("the position instrument did not start\n");
        return 1;
    }
    dev_init_cntrl(0);
    const std::string config = write_temp("stage", kConfig);
    const std::string wrapper_config = write_temp("mwi", kWrapperConfig);

    // The serial controller on a pseudo-terminal.
    {
        vx::sim::MotionControllerSim serial(world);
        vx::sim::SimAxisConfig axis;
        axis.present = true;
        axis.limit_min = -50;
        axis.limit_max = 50;
        serial.set_axis(0, axis);
        serial.set_identity("STAGE", 1, 0, 2, 4);
        serial.set_homed(0);
        if (serial.start())
            drive("serial", config, serial.port_name(), gauge, 2.0f);
        else
            std::printf("serial   skipped: no pseudo-terminal on this platform\n");
    }
    // The two controllers behind closed libraries drive the stage of the same
    // world.
    vx::sim::StageAxisConfig axis;
    axis.present = true;
    axis.limit_min = -50;
    axis.limit_max = 50;
    {
        vx::sim::MotionStage stage(world);
        stage.set_axis(0, axis);
        stage.set_homed(0);
        if (stage.attach("MotionWrapperInterface.dll"))
            drive("wrapper", wrapper_config, "LumetrixX", gauge, 3.0f);
    }
    {
        vx::sim::MotionStage stage(world);
        stage.set_axis(0, axis);
        stage.set_identity("STAGE", 1, 0, 2, 4);
        stage.set_homed(0);
        if (stage.attach("PComm32.dll"))
            drive("pmac", config, "PMAC", gauge, -4.0f);
    }
    pi_dmiCtrl_close(&gauge);
    vx::platform::remove_file(config.c_str());
    vx::platform::remove_file(wrapper_config.c_str());
    std::printf("the stage ends at X = %.3f mm of the world\n", world.snapshot().stage[0]);
    return 0;
}
