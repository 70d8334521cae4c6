// Motion and position-instrument figures, against the simulator at time scale 1:
//   - acknowledged commands per second over a pseudo-terminal;
//   - the cost of a cached mc_get_pos;
//   - the processor time of the calling thread while it waits for a 2 s move;
//   - how long an abort takes to stop the motion and return;
//   - position-instrument reads per second from the counter driver stand-in.
// It prints figures; it never fails on timing.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "core/errors.h"
#include "core/hooks.h"
#include "core/print.h"
#include "devices/device_table.h"
#include "instrument/sysinfo.h"
#include "motion/backend_serial.h"
#include "motion/motion.h"
#include "platform/clock.hpp"
#include "platform/module.hpp"
#include "platform/system.hpp"
#include "platform/thread.hpp"
#include "platform/time_scale.hpp"
#include "position/position.h"
#include "sim/motion_controller/motion_controller_sim.hpp"
#include "sim/position/dmi_boards.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The simulated axis counts 2000 / 25.4 ≈ 78.74 per unit, so 25.4 units are one inch and the
// limits of ±50 × 25.4 = ±1270 units are ±50 inches.
constexpr double kCountsPerInch = 2000.0;

// Written to a temporary file that mc_setup reads through si.motion.configFile.
const char *kConfig =
    "NAME bench\n"
    "VERSION 1 0\n"
    "AXIS 0 X\n"
    "STEPS_PER_REV 200\n"
    "MICROSTEP 10\n"
    "TRAVEL -40 40\n";

std::atomic<bool> g_abort{false};
// The abort check hook returns 1 once the aborter thread sets g_abort; it is installed only around
// the abort test.
int abort_when_asked(void *)
{
    return g_abort.load() ? 1 : 0;
}

int bench_motion()
{
    vx::sim::World world;
    vx::sim::MotionControllerSim sim(world);
    vx::sim::SimAxisConfig axis;
    axis.present = true;
    axis.counts_per_unit = kCountsPerInch / 25.4;
    axis.limit_min = -50 * 25.4;
    axis.limit_max = 50 * 25.4;
    sim.set_axis(0, axis);
    sim.set_identity("bench", 1, 0, 2, 3);
    // Without a pseudo-terminal the motion figures are skipped and count as success.
    if (!sim.start()) {
        std::printf("motion: no pseudo-terminal on this platform, skipped\n");
        return 0;
    }
    const auto config = vx::platform::temp_file_name("mcb");
    if (!config)
        return 1;
    if (std::FILE *f = std::fopen(config->c_str(), "w")) {
        std::fputs(kConfig, f);
        std::fclose(f);
    }
    dev_init_cntrl(0);
    sysInfo si;
    sys_info_init(&si);
    std::snprintf(si.motion.configFile, sizeof si.motion.configFile, "%s", config->c_str());
    std::snprintf(si.motion.deviceSpec, sizeof si.motion.deviceSpec, "%s", sim.port_name().c_str());
    u_set_print_hook(&u_print_none);
    if (mc_setup(&si, 0) != 0) {
        std::printf("motion: set-up failed\n");
        return 1;
    }
    mc_info *mc = si.motion.motionCtrlInfo;
    sim.set_homed(0);
    mc_all_axes_homed(mc);
    mc_push_joystick(mc, 0);

    // Acknowledged commands.
    const int commands = 5000;
    auto t0 = Clock::now();
    // Each call is one command sent and acknowledged, so the rate is round trips per second.
    for (int i = 0; i < commands; ++i)
        mc_enable_fkey_nova(mc);
    double s = seconds_since(t0);
    std::printf("acknowledged commands over a pseudo-terminal: %.0f per second (%d in %.3f s)\n",
                commands / s, commands, s);

    // A cached position.
    mc_move_axis_abs(mc, 0, 0, 0.5f, 1);
    const int reads = 2000000;
    float x = 0;
    t0 = Clock::now();
    for (int i = 0; i < reads; ++i)
        mc_get_pos(mc, 0, &x);
    // The mean cost per call is s × 1e9 / reads nanoseconds.
    s = seconds_since(t0);
    std::printf("cached mc_get_pos: %.1f ns per call (%.4f inch)\n", s * 1e9 / reads, double(x));

    // The processor time of a wait during a 2 s move: 15 inches at the default
    // rate of 15259 counts per second.
    const double cpu0 = vx::platform::thread_cpu_seconds();
    t0 = Clock::now();
    // From 0.5 to 15.5 inches is 15 × 2000 = 30000 counts, 30000 / 15259 ≈ 1.97 s, during which
    // this thread only waits.
    mc_move_axis_abs(mc, 0, 0, 15.5f, 1);
    const double wall = seconds_since(t0);
    const double cpu = vx::platform::thread_cpu_seconds() - cpu0;
    // The share of a core is cpu / wall × 100, e.g. 0.02 s over 2 s is 1 %.
    std::printf("wait during a %.2f s move: %.4f s processor time of the waiting thread (%.2f %% of a core)\n",
                wall, cpu, 100.0 * cpu / wall);

    // An abort half a second into a long move.
    u_set_abort_check_hook(&abort_when_asked);
    std::atomic<double> aborted_at{0};
    vx::platform::Thread aborter;
    const auto start = Clock::now();
    // The aborter records the moment it sets g_abort, so the printed delay runs from that request
    // to the move's return.
    aborter.start([&] {
        vx::platform::sleep_ms(500);
        aborted_at = seconds_since(start);
        g_abort = true;
    });
    // From 15.5 to −15 is 30.5 inches, 61000 counts or about 4 s, so the move is still running
    // when the abort comes at 0.5 s.
    const int rc = mc_move_axis_abs(mc, 0, 0, -15.0f, 1);
    const double returned = seconds_since(start);
    // Sampled right after the return and before joining the aborter, so it shows whether the abort
    // stopped the axis.
    const bool stopped = !sim.axis(0).moving;
    aborter.join();
    // "returned" only when the move reports ERR_DUNEPORT_ABORTED; any other code prints "ended".
    std::printf("abort: %s %.0f ms after the request, axis %s\n", rc == ERR_DUNEPORT_ABORTED ? "returned" : "ended",
                (returned - aborted_at.load()) * 1000.0, stopped ? "stopped" : "STILL MOVING");
    u_set_abort_check_hook(nullptr);
    mc_free(&si);
    vx::platform::remove_file(config->c_str());
    return 0;
}

int bench_position()
{
    vx::sim::World world;
    vx::sim::DmiBoards boards(world);
    vx::sim::DmiBoards::Board b;
    b.counts_per_mm = 1000;
    boards.configure(2, b);
    if (!boards.attach()) {
        std::printf("position: the driver stand-ins were not found (DP_MODULE_DIR)\n");
        return 1;
    }
    pi_dmi dmi;
    pi_dmi_init(&dmi);
    dmi.devType = PI_TYPE_KMI;
    dmi.resolution = 1;
    if (pi_dmiCtrl_initDmi(&dmi, 0) != 0)
        return 1;
    const int reads = 1000000;
    const auto t0 = Clock::now();
    for (int i = 0; i < reads; ++i)
        pi_dmiCtrl_readPos(&dmi);
    const double s = seconds_since(t0);
    std::printf("position-instrument reads from the counter stand-in: %.0f per second\n", reads / s);
    return 0;
}

}  // namespace

int main()
{
    vx::platform::set_time_scale(1.0);
    if (!vx::platform::env_value(vx::platform::kModuleDirVariable))
        vx::platform::set_env_value(vx::platform::kModuleDirVariable, VEXA_DMI_STANDIN_DIR);
    const int a = bench_motion();
    const int b = bench_position();
    // Exit status 1 if either part failed; skipped motion figures count as success.
    return a != 0 || b != 0 ? 1 : 0;
}
