// A whole CAN instrument for the power tests: the virtual instrument of a family
// hosted in the test process, the stand-in bus library bound by name, the device
// table set up, and an instrument record configured as the system calibration
// would configure that family, with its bridge record from the allocation hooks.
#ifndef VEXA_TESTS_CAN_POWER_FIXTURE_H
#define VEXA_TESTS_CAN_POWER_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "can/can_library.h"
#include "can/can_power.h"
#include "can/can_ramps.h"
#include "devices/device_table.h"
#include "instrument/sysinfo.h"
#include "live_bus.hpp"
#include "platform/system.hpp"
#include "platform/time_scale.hpp"
#include "sim/vi/virtual_instrument.hpp"
#include "support/test_support.hpp"

namespace vx::test {

// The families as the tests power them on.
enum class Kind { kr1000, kr100p, hvs };

inline sim::InstrumentConfig family_config(Kind kind)
{
    sim::InstrumentConfig config;
    config.family = kind == Kind::hvs ? sim::InstrumentFamily::hvs : sim::InstrumentFamily::kr;
    return config;
}

// The record a calibration of that family gives, with no bridge record yet.
inline void configure(sysInfo &si, Kind kind)
{
    sys_info_init(&si);
    si.instrBdType = INSTR_BD_CAN;
    si.cameraType = 14;
    si.camera.frameRate = 30;
    si.can.lightSource = 1;
    si.can.ledPwmFrequency = 20000;
    si.can.ledSetup = 1;
    switch (kind) {
    case Kind::kr1000:
        si.sysType = 22;
        si.can.required.dualBrushMotor = 1;
        si.can.turretType = CAN_TURRET_ENCODED;
        si.can.zoomType = CAN_ZOOM_MOTORIZED;
        si.can.scanner.kind = CAN_SCANNER_DIGITAL_DDL;
        break;
    case Kind::kr100p:
        si.sysType = 29;
        si.can.required.dualBrushMotor = 1;
        si.can.required.triplePzt = 1;
        si.can.turretType = CAN_TURRET_MOTORIZED;
        break;
    case Kind::hvs:
        si.sysType = 23;
        si.can.required.triplePzt = 1;
        si.can.required.focusNdWheel = 1;
        si.can.required.zoomDiffuserDisk = 1;
        si.can.required.rsDiffuserDisk = 1;
        si.can.diffuserFactor = 2;
        si.can.objectiveMag[0] = 20;
        break;
    }
}

// Time stamps (u_print_stamped) as "<time> ", so transcripts compare exactly.
inline std::string without_stamps(const std::string &text)
{
    return vx::test::without_time_stamps(text, "<time>");
}

class PowerTest : public ::testing::Test {
protected:
    // Hardware waits of seconds run in a few hundred milliseconds; the simulator
    // keeps the same scale (its motors and heartbeats), the stand-in module real
    // time (its SDO time-outs).
    static constexpr double kScale = 0.02;

    void SetUp() override {}

    // Starts the family's instrument (prepare, when given, scripts it before it
    // boots: nodes left out are never on the bus) and configures the record for
    // it; the record's bridge carries the simulated bridge's MAC address.
    void start(Kind kind, const sim::InstrumentConfig &config,
               const std::function<void(sim::VirtualInstrument &)> &prepare = {})
    {
        platform::set_time_scale(kScale);
        ASSERT_TRUE(platform::set_env_value("DP_RAMPS_DIR", ramps.path().string().c_str()));
        instrument = std::make_unique<sim::VirtualInstrument>(config);
        if (prepare)
            prepare(*instrument);
        ASSERT_TRUE(instrument->start());
        ASSERT_TRUE(platform::set_env_value(sim::kSimAddressVariable, instrument->address().c_str()));
        use_module_dir(VEXA_STANDIN_DIR);
        ASSERT_EQ(can_library_bind(), 0);
        ASSERT_EQ(dev_init_cntrl(1), 0);
        configure(si, kind);
        const auto mac = instrument->bridge().mac();
        si.can.bridge = can_bridge_info_create(mac.data());
        ASSERT_NE(si.can.bridge, nullptr);
        // The nodes' first heartbeats, so that the bridge's table is full.
        ASSERT_TRUE(eventually([&] {
            for (std::uint8_t id : instrument->node_ids()) {
                if (instrument->present(id) && instrument->node(id)->nmt_state() == 0)
                    return false;
            }
            return true;
        }));
        instrument->call_log().clear();
        capture.clear();
    }
    void start(Kind kind) { start(kind, family_config(kind)); }

    void TearDown() override
    {
        if (si.can.bridge != nullptr)
            can_inst_off(&si);
        rr_free_ramp_table(&si);
        dev_close_cntrl();
        if (instrument)
            instrument->stop();
        platform::set_time_scale(1.0);
    }

    std::vector<std::string> calls() const { return instrument->call_log().entries(); }

    TempDir ramps;
    std::unique_ptr<sim::VirtualInstrument> instrument;
    sysInfo si{};
    PrintCapture capture;
};

}  // namespace vx::test

#endif
