// Figures of the two motion back-ends behind closed libraries, against their
// stand-ins and the virtual instrument's stage, at time scale 1:
//   - wrapper position reads per second (each one a library call);
//   - PMAC variable accesses per second (each one a drain and a variable read);
//   - how long a PMAC stop takes to return, and until the stage stands;
//   - 1,000 open/close cycles of each back-end: what is left afterwards
//     (sessions, board entries, open threads, threads of the process, module
//     references).
// It prints figures; it never fails on timing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "core/print.h"
#include "devices/device_table.h"
#include "instrument/sysinfo.h"
#include "motion/backend_pmac.h"
#include "motion/backend_wrapper.h"
#include "motion/backend_wrapper.hpp"
#include "motion/motion.h"
#include "motion/motion_wrapper.h"
#include "motion/pmac_comm.h"
#include "motion/wrapper_library.hpp"
#include "platform/module.hpp"
#include "platform/system.hpp"
#include "sim/stage/motion_stage.hpp"
#include "timing.hpp"

namespace {

using vx::bench::Clock;

// Converts the millisecond figure of vx::bench::ms_since into seconds, so a span of 1500.0 ms
// gives 1.5; the read loops compare against 1.0 with it and cycles reports with it.
double seconds_since(Clock::time_point t0)
{
    return vx::bench::ms_since(t0) / 1000.0;
}

// Answers the "module still held" column of both cycle reports with the result of attaching a
// local Module to the named module, after the stage and back-end have been torn down.
bool module_held(const char *name)
{
    vx::platform::Module m;
    return m.attach(name);
}

// Gives stage axes 0, 1 and 2 the same configuration: present, 1000 counts per unit and travel
// from -50 to 50. The config files written later set travel inside these limits (±40, and ±5 for
// Z).
void stage_axes(vx::sim::MotionStage &stage)
{
    vx::sim::StageAxisConfig axis;
    axis.present = true;
    axis.counts_per_unit = 1000.0;
    axis.limit_min = -50.0;
    axis.limit_max = 50.0;
    for (int a = 0; a < 3; ++a)
        stage.set_axis(a, axis);
}

// Writes text to a file of the given name in the system temporary directory, replacing any earlier
// file of that name, and returns the path; the path is returned even when fopen fails and nothing
// was written.
std::string write_text(const std::string &name, const char *text)
{
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    if (FILE *f = std::fopen(path.c_str(), "w")) {
        std::fputs(text, f);
        std::fclose(f);
    }
    return path;
}

// 1000 open/close cycles: the seconds they took and how many failed.
double cycles(sysInfo &si, int &failures)
{
    const auto t = Clock::now();
    failures = 0;
    for (int i = 0; i < 1000; ++i) {
        // mc_free runs after every mc_setup, whether it failed or not; a nonzero mc_setup return
        // adds one to failures.
        failures += mc_setup(&si, 0) != 0 ? 1 : 0;
        mc_free(&si);
    }
    // Seconds for all 1000 cycles together, not per cycle.
    return seconds_since(t);
}

// Resets the record with sys_info_init, then copies the config path and device name into it;
// snprintf with the field size truncates an over-long path or name instead of writing past the
// field.
void setup_record(sysInfo &si, const std::string &config, const char *device)
{
    sys_info_init(&si);
    std::snprintf(si.motion.configFile, sizeof si.motion.configFile, "%s", config.c_str());
    std::snprintf(si.motion.deviceSpec, sizeof si.motion.deviceSpec, "%s", device);
}

void bench_wrapper(const char *dir)
{
    // Set before the stage attaches and before mc_setup, so both see the module directory given
    // for this bench.
    vx::platform::set_env_value(vx::platform::kModuleDirVariable, dir);
    vx::sim::World world;
    vx::sim::MotionStage stage(world);
    stage_axes(stage);
    if (!stage.attach(MWI_MODULE)) {
        std::printf("wrapper: the stand-in cannot be loaded from %s\n", dir);
        return;
    }
    const std::string config = write_text("vexa_bench_wrapper.cfg",
                                          "axis 0 X node=10 pitch=1000 min=-40 max=40\n"
                                          "axis 1 Y node=11 pitch=1000 min=-40 max=40\n"
                                          "axis 2 Z node=12 pitch=1000 min=-5 max=5\n");
    sysInfo si{};
    setup_record(si, config, "LumetrixX");
    dev_init_cntrl(0);
    // Taken before the first mc_setup, so the later "before / after" figures span the first open,
    // the read loop and all 1000 cycles.
    const int threads_before = vx::platform::process_thread_count();
    if (mc_setup(&si, 0) != 0) {
        std::printf("wrapper: mc_setup failed\n");
        return;
    }
    // All three stage axes are marked homed before mc_update_home_states_qmx refreshes the
    // back-end's home states.
    for (int a = 0; a < 3; ++a)
        stage.set_homed(a);
    mc_info *mc = si.motion.motionCtrlInfo;
    mc_update_home_states_qmx(mc);
    int32_t counts = 0;
    long reads = 0;
    const auto t0 = Clock::now();
    // Reads come in batches of 1000 between clock checks, so checking the clock costs little
    // beside the library calls; the loop runs a little over one second and the rate divides by the
    // real elapsed time. Only reads returning 0 count.
    while (seconds_since(t0) < 1.0) {
        for (int i = 0; i < 1000; ++i)
            reads += mc_get_ipos_qmx(mc, 0, &counts) == 0 ? 1 : 0;
    }
    const double rate = double(reads) / seconds_since(t0);
    std::printf("wrapper: %.0f position reads/s (mc_get_ipos_qmx, one library call each; goal 200000)\n", rate);
    // Freed before the cycles, so each of the 1000 cycles begins from a closed back-end and reuses
    // the same record, config and device.
    mc_free(&si);

    int failures = 0;
    const double cycle_ms = cycles(si, failures);
    // Counted after the cycles but before detach and release, so threads the back-end left running
    // show as the difference from threads_before.
    const int threads_after = vx::platform::process_thread_count();
    // The stage is detached and the wrapper library released before the report, so the sessions,
    // open threads and module check describe what survives a full teardown.
    stage.detach();
    vx::motion::mwi::release();
    std::printf("wrapper: 1000 open/close cycles in %.2f s (%d failed): sessions left %d, open threads left %d, "
                "threads of the process %d before / %d after, module still held: %s\n",
                cycle_ms, failures, stage.sessions(), vx::motion::qmx::open_threads(), threads_before,
                threads_after, module_held(MWI_MODULE) ? "yes" : "no");
}

void bench_pmac(const char *dir)
{
    vx::platform::set_env_value(vx::platform::kModuleDirVariable, dir);
    vx::sim::World world;
    vx::sim::MotionStage stage(world);
    stage_axes(stage);
    // The identity "BENCH" given here is the one the config's first line names.
    stage.set_identity("BENCH", 3, 1, 2, 4);
    if (!stage.attach(PMAC_MODULE)) {
        std::printf("pmac: the stand-in cannot be loaded from %s\n", dir);
        return;
    }
    // Two axes, X on motor 1 and Y on motor 2, each with travel -40 to 40, though the stage has
    // three axes.
    const std::string config = write_text(
        "vexa_bench_pmac.cfg",
        "CONFIG BENCH 3 1\n"
        "AXIS 0 X\nSTEPS_PER_REV 1000\nPITCH_GEARRATIO 1\nMOTOR_NUM 1\nGOT_LIMITS 1\nTRAVEL -40 40\n"
        "AXIS 1 Y\nSTEPS_PER_REV 1000\nPITCH_GEARRATIO 1\nMOTOR_NUM 2\nGOT_LIMITS 1\nTRAVEL -40 40\n");
    sysInfo si{};
    setup_record(si, config, "PMAC");
    dev_init_cntrl(0);
    const int threads_before = vx::platform::process_thread_count();
    if (mc_setup(&si, 0) != 0) {
        std::printf("pmac: mc_setup failed\n");
        return;
    }
    mc_info *mc = si.motion.motionCtrlInfo;
    int32_t value = 0;
    long accesses = 0;
    const auto t0 = Clock::now();
    // Same batching as the wrapper read loop: 1000 accesses per clock check, only zero returns
    // counted, rate over the real elapsed time.
    while (seconds_since(t0) < 1.0) {
        for (int i = 0; i < 1000; ++i)
            accesses += mc_pmac_get_general_var_long(mc, 1, &value) == 0 ? 1 : 0;
    }
    std::printf("pmac: %.0f variable accesses/s (drain + read each; goal 100000)\n",
                double(accesses) / seconds_since(t0));

    // Stops of a slow move on its way.
    mc_disable_joystick_pmac(mc, MC_ALL_AXES);
    mc_set_mode_pmac(mc, 0, MC_MODE_ABSOLUTE);
    std::vector<double> returned;
    std::vector<double> standing;
    // Twenty stops; targets alternate between +30 and -30 (i = 0 gives +30, i = 1 gives -30), so
    // after the first move each has 60 units to travel. Each stop comes 100 ms into its move.
    for (int i = 0; i < 20; ++i) {
        mc_set_velocity_pmac(mc, 0, 400);
        mc_move_pmac(mc, 0, i % 2 == 0 ? 30.0f : -30.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto t = Clock::now();
        const int rc = mc_stop_pmac(mc, MC_ALL_AXES);
        // A failed stop records -1.0; it still enters the median, and it becomes the worst only if
        // every stop fails.
        returned.push_back(rc == 0 ? vx::bench::ms_since(t) : -1.0);
        // Its result is not checked; the standing figure is the time from the stop call until
        // wait_idle returns, limited to 5000 ms.
        stage.wait_idle(5000);
        standing.push_back(vx::bench::ms_since(t));
    }
    std::printf("pmac: stop returns in %.1f ms median, %.1f ms worst of 20; the stage stands %.1f ms median after "
                "the call (goal: within 100 ms)\n",
                vx::bench::median(returned), *std::max_element(returned.begin(), returned.end()),
                vx::bench::median(standing));
    mc_free(&si);

    int failures = 0;
    const double cycle_s = cycles(si, failures);
    // As in the wrapper bench, counted after the cycles and before detach; there is no library
    // release here, and leftover boards are counted with mc_pmac_open_boards.
    const int threads_after = vx::platform::process_thread_count();
    stage.detach();
    std::printf("pmac: 1000 open/close cycles in %.2f s (%d failed): board entries left %d, sessions left %d, "
                "threads of the process %d before / %d after, module still held: %s\n",
                cycle_s, failures, mc_pmac_open_boards(), stage.sessions(), threads_before, threads_after,
                module_held(PMAC_MODULE) ? "yes" : "no");
}

}  // namespace

int main()
{
    // Library lines are silenced for the whole run, so only the printf figures appear; main
    // returns 0 whatever the figures or failures.
    u_set_print_hook(u_print_none);
    bench_wrapper(VEXA_MWI_DIR);
    bench_pmac(VEXA_PMAC_DIR);
    return 0;
}
