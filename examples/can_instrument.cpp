// A CAN instrument from power-on to power-off, without hardware.
//
// The program hosts the virtual instrument of an HVS system (its bridge, ramp
// generator, PZT, ND wheel, diffuser disks and wands) in its own process, reads
// the system calibration file of that instrument (sim/instruments/hvs.cal, or
// the file given), and reaches the instrument exactly as the instrument
// software reaches a real one: the bus
// library "VexaCANopen" is loaded by name (the simulator's stand-in, found in
// the build's module directory unless DP_MODULE_DIR names another), the bridge
// is found on the network by its MAC address, and everything goes through the
// library's C interface:
//
//   inst_on -> move the ND wheel -> load and start a ramp -> wait for it ->
//   inst_off
//
// The library's own messages go to standard error as always; the program's
// account of each step goes to standard output.
//
//   can_instrument [time-scale [calibration-file]]
//     time-scale: default 1, hardware time; 0.1 runs ten times faster (every
//     wait of the library and of the simulated nodes shrinks alike)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "can/can_library.h"
#include "can/can_nodes.h"
#include "can/can_agc.h"
#include "can/can_power.h"
#include "can/can_ramps.h"
#include "core/errors.h"
#include "core/timing.h"
#include "devices/device_table.h"
#include "instrument/instrument_power.h"
#include "instrument/sysinfo.h"
#include "instrument/system_cal.h"
#include "platform/system.hpp"
#include "sim/vi/virtual_instrument.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A SWLI ramp for the triple PZT: a straight drive from 1000 to 15000.
int add_ramp(sysInfo &si)
{
    std::vector<std::uint16_t> points(256);
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = static_cast<std::uint16_t>(1000 + i * 14000 / (points.size() - 1));
    rr_ramp_record r{};
    std::snprintf(r.name, sizeof r.name, "%s", "example_swli");
    r.rampType = RR_TYPE_SWLI;
    r.nPoints = static_cast<std::int32_t>(points.size());
    r.points = points.data();
    r.rate = 1.0f;
    r.cameraRate = 30;
    r.start = 1000;
    r.end = 15000;
    r.t[0] = r.t[1] = r.t[2] = 1.0f;
    r.scanLen = 20;
    r.nBuckets = 256;
    r.rampMux = 0;
    r.instrBdType = INSTR_BD_CAN;
    if (const int rc = rr_add_ramp(&si, &r))
        return rc;
    const std::int32_t index = si.can.rampCount - 1;
    return rr_assign_ramp_id(&si, index);
}

int fail(const char *what, int rc)
{
    std::printf("%s failed: %s\n", what, err_name(rc));
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
    if (!(scale > 0)) {
        std::fprintf(stderr, "usage: can_instrument [time-scale > 0 [calibration-file]]\n");
        return 2;
    }
    // The program's lines and the library's (standard error) in the order they happen.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    u_set_time_scale(scale);
    if (!vx::platform::env_value("DP_MODULE_DIR"))
        vx::platform::set_env_value("DP_MODULE_DIR", VEXA_STANDIN_DIR);

    vx::sim::InstrumentConfig config;
    config.family = vx::sim::InstrumentFamily::hvs;
    auto instrument = std::make_unique<vx::sim::VirtualInstrument>(config);
    if (!instrument->start()) {
        std::printf("the virtual instrument did not start\n");
        return 1;
    }
    vx::platform::set_env_value(vx::sim::kSimAddressVariable, instrument->address().c_str());
    std::printf("virtual instrument at %s, time scale %g\n", instrument->address().c_str(), scale);

    if (const int rc = can_library_bind())
        return fail("can_library_bind", rc);
    if (const int rc = dev_init_cntrl(1))
        return fail("dev_init_cntrl", rc);
    // The calibration names the bridge by the MAC address the simulated one has.
    const char *calibration = argc > 2 ? argv[2] : VEXA_SIM_INSTRUMENTS_DIR "/hvs.cal";
    sysInfo si{};
    sys_info_init(&si);
    if (const int rc = sb_read_system_cal(&si, calibration))
        return fail("sb_read_system_cal", rc);

    // Power-on: discovery, bring-up of every node, registrations, threads.
    auto t0 = Clock::now();
    if (const int rc = inst_on(&si, 0, 0, 0))
        return fail("inst_on", rc);
    can_power_timing timing{};
    can_power_last_timing(&timing);
    std::printf("instrument on after %.0f ms (%.0f ms of it the instrument's own pauses)\n", ms_since(t0),
                static_cast<double>(timing.paused) / 1000.0);

    // The ND wheel: a new level, and the light the camera would see.
    const auto world = [&] { return instrument->world().snapshot(); };
    std::printf("ND wheel at %d, transmission %.3f\n", world().nd_position, world().nd_transmission);
    t0 = Clock::now();
    if (const int rc = can_write_ndw_llcLevel(&si, 20000, 0))
        return fail("can_write_ndw_llcLevel", rc);
    if (const int rc = ac_llc_wait(&si))
        return fail("ac_llc_wait", rc);
    std::int32_t level = 0;
    if (const int rc = can_read_ndw_llcLevel(&si, &level, 0))
        return fail("can_read_ndw_llcLevel", rc);
    std::printf("ND wheel moved to %d in %.0f ms: wheel at %d, transmission %.3f\n", level, ms_since(t0),
                world().nd_position, world().nd_transmission);

    // A ramp: into a slot of the triple PZT, started, run to its end.
    if (const int rc = add_ramp(si))
        return fail("rr_add_ramp", rc);
    const std::int32_t ramp = si.can.rampCount - 1;
    std::printf("%d ramp slots; loading ramp %s (ID %d)\n", rr_get_max_num_instr_ramps(&si), si.can.ramps[ramp].name,
                si.can.ramps[ramp].rampId);
    if (const int rc = rr_load_ramp(&si, ramp))
        return fail("rr_load_ramp", rc);
    std::printf("ramp loaded into slot %d\n", si.can.ramps[ramp].slot);
    t0 = Clock::now();
    if (const int rc = rr_ramp_start_index(&si, ramp))
        return fail("rr_ramp_start_index", rc);
    std::printf("ramp started\n");
    if (const int rc = rr_wait_ramp_idle(&si, 5))
        return fail("rr_wait_ramp_idle", rc);
    std::printf("ramp ran for %.0f ms and the generator is idle\n", ms_since(t0));

    // Power-off undoes it all.
    if (const int rc = inst_off(&si, 0))
        return fail("inst_off", rc);
    std::printf("instrument off\n");
    rr_free_ramp_table(&si);
    dev_close_cntrl();
    instrument->stop();
    return 0;
}
