// The layer against the stand-in bus library, bound by name, and the virtual
// instrument: the binding and its failures, SDO transfers with real refusals and
// scripted faults, motors that take time, and events from the nodes' own threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "can/can_events.h"
#include "can/can_nodes.h"
#include "can/can_sdo.h"
#include "core/errors.h"
#include "live_bus.hpp"
#include "sim/canbus/canopen_node.hpp"
#include "support/test_support.hpp"

using vx::test::eventually;
using vx::test::LiveBus;

// Binding failures: one message naming what is missing, then every CAN operation
// returns ERR_CAN_NOT_AVAIL without a word.
TEST(Binding, MissingEntryPoint)
{
    // This build must fail the binding; the message is checked in two pieces, so the library name
    // printed between them is not fixed by the test.
    vx::test::use_module_dir(VEXA_STANDIN_NO_GETPDO_DIR);
    vx::test::PrintCapture capture;
    EXPECT_EQ(can_library_bind(), ERR_CAN_NOT_AVAIL);
    const std::string message = capture.text();
    EXPECT_NE(message.find("can_library_bind: the CAN bus library "), std::string::npos) << message;
    EXPECT_NE(message.find(" has no entry point CAN_GetPDO\n"), std::string::npos) << message;
    // A complete instrument record is built, so every refusal below comes from the failed binding
    // and not from a missing record.
    sysInfo si{};
    BridgeInfo bridge{};
    vx::test::make_can_instrument(si, bridge);
    std::uint8_t status = 0;
    EXPECT_EQ(can_read_bridge_status(&si, &status), ERR_CAN_NOT_AVAIL);
    EXPECT_EQ(can_register_events(&si, 1), ERR_CAN_NOT_AVAIL);
    EXPECT_EQ(can_sdo_write2(61, 0x2001, 0, &status, 1, 1, ERR_CAN_SDO_LED_ERROR, "test"), ERR_CAN_NOT_AVAIL);
    int32_t major = -1, minor = -1;
    EXPECT_EQ(can_library_version(&major, &minor), ERR_CAN_NOT_AVAIL);
    // Binding again after a failure is refused the same way. The exact comparison that follows
    // shows that neither this call nor the refused operations added a word to the first message.
    EXPECT_EQ(can_library_bind(), ERR_CAN_NOT_AVAIL);
    EXPECT_EQ(capture.text(), message);
}

TEST(Binding, MissingModule)
{
    vx::test::TempDir empty;
    vx::platform::set_env_value(vx::platform::kModuleDirVariable, empty.path().string().c_str());
    vx::test::PrintCapture capture;
    EXPECT_EQ(can_library_bind(), ERR_CAN_NOT_AVAIL);
    // rfind from position 0 can only match at the start, so this is a prefix check; whatever is
    // reported after the colon is left free.
    EXPECT_EQ(capture.text().rfind("can_library_bind: cannot load the CAN bus library VexaCANopen.dll: ", 0), 0u)
        << capture.text();
    sysInfo si{};
    BridgeInfo bridge{};
    vx::test::make_can_instrument(si, bridge);
    EXPECT_EQ(can_write_llc(&si, 5, 0), ERR_CAN_NOT_AVAIL);
}

TEST(Binding, VersionOrNone)
{
    vx::test::use_module_dir(VEXA_STANDIN_NO_VERSION_DIR);
    // With this build the binding succeeds, the version call returns 0 and reports 0.0; the -1
    // starting values show both outputs are written.
    ASSERT_EQ(can_library_bind(), 0);
    int32_t major = -1, minor = -1;
    ASSERT_EQ(can_library_version(&major, &minor), 0);
    EXPECT_EQ(major, 0);
    EXPECT_EQ(minor, 0);
}

TEST_F(LiveBus, BoundByNameWithItsVersion)
{
    int32_t major = 0, minor = 0;
    ASSERT_EQ(can_library_version(&major, &minor), 0);
    EXPECT_EQ(major, VEXA_STANDIN_VERSION_MAJOR);
    EXPECT_EQ(minor, VEXA_STANDIN_VERSION_MINOR);
}

TEST_F(LiveBus, NodeOperationsReachTheNodes)
{
    uint32_t product = 0;
    ASSERT_EQ(can_read_productID(&si, CAN_NODE_ID_LED, &product), 0);
    EXPECT_EQ(product, vx::sim::product_id::kLed);
    // 0x8000 on the LED node sets the simulator's light level to 0x8000 / 65535 of full scale.
    ASSERT_EQ(can_write_llc(&si, 0x8000, 0), 0);
    EXPECT_NEAR(instrument->world().snapshot().light_level, 0x8000 / 65535.0, 1e-9);
    int32_t level = 0;
    // Read back with inversion set, the level is 0xFFFF minus the stored value: 65535 − 32768 =
    // 32767 = 0x7FFF.
    ASSERT_EQ(can_read_llc(&si, &level, 1), 0);
    EXPECT_EQ(level, 0x7FFF);
    uint8_t status = 0;
    ASSERT_EQ(can_read_bridge_status(&si, &status), 0);
    EXPECT_EQ(status & 0x08, 0x08);
    ASSERT_EQ(can_get_brmtr_config(&si), 0);
    EXPECT_EQ(si.can.numZoomPositions, 6);
    EXPECT_EQ(si.can.numTurretPositions, 4);
    // A whole ramp table, segmented.
    std::vector<uint16_t> ramp(CAN_RAMP_POINTS);
    // Point i holds 3i, so point 1000 is 3000 = 0x0BB8, well past the first segment; its bytes sit
    // low first at offsets 2000 and 2001.
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<uint16_t>(i * 3);
    ASSERT_EQ(can_write_ramp_data(&si, 1, ramp.data()), 0);
    std::vector<std::uint8_t> stored;
    // Slot 1's table lives at 0x2004 sub 5; the rows in node_ops_test likewise put slot n's ramp
    // objects at 0x2003 + n.
    ASSERT_TRUE(instrument->node(CAN_NODE_ID_RAMP)->read_object(0x2004, 5, stored));
    ASSERT_EQ(stored.size(), 2 * ramp.size());
    EXPECT_EQ(stored[2 * 1000], static_cast<std::uint8_t>(3000 & 0xFF));
    EXPECT_EQ(stored[2 * 1000 + 1], static_cast<std::uint8_t>(3000 >> 8));
    EXPECT_EQ(capture.text(), "");
}

// What a node refuses comes back as the caller's code with the node's abort code;
// what the bus cannot carry as the bus error.
TEST_F(LiveBus, RefusalsAndScriptedFaults)
{
    using Fault = vx::sim::SdoFault;
    vx::sim::CanopenNode *led = instrument->node(CAN_NODE_ID_LED);
    std::uint32_t id = 645000000;
    // The node refuses this write itself, so the result is the caller's group code, and the
    // message carries the node's abort code as eight hex digits with result=0.
    EXPECT_EQ(can_sdo_write2(CAN_NODE_ID_LED, 0x1018, 2, &id, 4, 1, ERR_CAN_SDO_LED_ERROR, "test"),
              ERR_CAN_SDO_LED_ERROR);
    EXPECT_EQ(capture.text(), "can_sdo_write2 called by test: err=ERR_CAN_SDO_LED_ERROR, result=0, abortcode=06010002\n");

    capture.clear();
    // The scripted abort reaches can_write_llc through can_sdo_write2, so the message names
    // can_write_llc as the caller and shows the scripted abort code unchanged.
    led->add_fault({Fault::Kind::abort, 0x2001, 0, 0x06090030, 1});
    EXPECT_EQ(can_write_llc(&si, 100, 0), ERR_CAN_SDO_LED_ERROR);
    EXPECT_EQ(capture.text(), "can_sdo_write2 called by can_write_llc: err=ERR_CAN_SDO_LED_ERROR, result=0, abortcode=06090030\n");

    // A short reply: the bytes that did not come are zeros.
    ASSERT_EQ(can_write_llc(&si, 0x1234, 0), 0);
    // Only one byte comes back: the low byte 0x34 of the stored 0x1234 arrives and the high byte
    // reads as zero, giving 0x0034.
    led->add_fault({Fault::Kind::short_reply, 0x2001, 0, 1, 1});
    int32_t level = -1;
    EXPECT_EQ(can_read_llc(&si, &level, 0), 0);
    EXPECT_EQ(level, 0x34);

    // A late answer within the time-out is fine; no answer is the bus's time-out.
    led->add_fault({Fault::Kind::delay, 0x2001, 0, 300, 1});
    EXPECT_EQ(can_read_llc(&si, &level, 0), 0);
    EXPECT_EQ(level, 0x1234);
    capture.clear();
    // With no answer the read fails with ERR_CAN_TIMEOUT, whose message has no result or abort
    // code, and the level from the earlier read, 0x1234, is left in place.
    led->add_fault({Fault::Kind::silent, 0x2001, 0, 0, 1});
    EXPECT_EQ(can_read_llc(&si, &level, 0), ERR_CAN_TIMEOUT);
    EXPECT_EQ(capture.text(), "can_sdo_read2 called by can_read_llc: err=ERR_CAN_TIMEOUT\n");
    EXPECT_EQ(level, 0x1234);
}

TEST_F(LiveBus, MotorsMoveAndAreWaitedFor)
{
    ASSERT_EQ(can_home_ndw(&si, 1, 10000), 0) << capture.text();
    si.sysType = 23;
    ASSERT_EQ(can_rs_move(&si, 1, 1), 0) << capture.text();
    uint8_t position = 0;
    // The position read is one more than the move's first argument: moving to 1 reads 2, moving to
    // 0 reads 1.
    ASSERT_EQ(can_read_rs_position(&si, &position), 0);
    EXPECT_EQ(position, 2);
    ASSERT_EQ(can_rs_move(&si, 0, 1), 0) << capture.text();
    ASSERT_EQ(can_read_rs_position(&si, &position), 0);
    EXPECT_EQ(position, 1);
    si.sysType = 26;
    ASSERT_EQ(can_aux_motor_move(&si, 1), 0) << capture.text();

    // The capture was never cleared, so the exact comparison also proves the successful moves
    // above printed nothing.
    instrument->motor_driver(CAN_NODE_ID_FOCUS_NDW)->fail_home(true);
    EXPECT_EQ(can_home_ndw(&si, 1, 10000), ERR_CAN_NDW_HOME_ERROR);
    EXPECT_EQ(capture.text(), "can_home_ndw: llcHomeStatus=16\n");
}

// The wheel's PDOs, through the handlers and the pump, drive the homing when its
// status is not read.
TEST_F(LiveBus, NdWheelHomesFromItsPdos)
{
    si.sysType = 23;
    ASSERT_EQ(can_register_events(&si, 1), 0);
    ASSERT_EQ(can_home_ndw(&si, 0, 10000), 0) << capture.text();
}

TEST_F(LiveBus, EventsFromTheNodesThreads)
{
    si.sysType = 23;
    ASSERT_EQ(can_register_events(&si, 1), 0);
    // The COB-ID checked below is 0x180 + 72 = 0x180 + 0x48 = 0x1C8; data byte 02 gives
    // CAN_EVENT_WAND_2, as 03 later gives CAN_EVENT_WAND_3.
    EXPECT_EQ(instrument->execute("pdo 72 1 02"), "ok\n");
    EXPECT_EQ(instrument->execute("emcy 64 0x8110 0x11 1 2 3 4 5"), "ok\n");
    PdoEventRecord pdo{};
    // Events come from the nodes' own threads, so each try pumps first and reads only when the
    // pump returns true, retrying for up to five seconds.
    ASSERT_TRUE(eventually([&] { return can_event_pump(&si) && can_read_pdo_event(&pdo); }));
    EXPECT_EQ(pdo.code, CAN_EVENT_WAND_2);
    EXPECT_EQ(pdo.pdo.cobId & 0x7FF, 0x1C8u);
    CanEventRecord emcy{};
    ASSERT_TRUE(eventually([&] { return can_event_pump(&si) && can_read_can_event(&emcy); }));
    EXPECT_EQ(emcy.kind, CAN_EVENT_EMCY);
    EXPECT_EQ(emcy.emcy.errorCode, 0x8110u);
    EXPECT_EQ(emcy.emcy.errorRegister, 0x11);
    const std::uint8_t manufacturer[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(std::memcmp(emcy.emcy.manufacturer, manufacturer, 5), 0);
    // A PDO nobody subscribed to never arrives.
    EXPECT_EQ(instrument->execute("pdo 61 1 01"), "ok\n");
    // The node-61 PDO was sent first; had it been queued, it would be read before this one, so
    // reading CAN_EVENT_WAND_3 next shows it never arrived.
    EXPECT_EQ(instrument->execute("pdo 73 1 03"), "ok\n");
    ASSERT_TRUE(eventually([&] { return can_event_pump(&si) && can_read_pdo_event(&pdo); }));
    EXPECT_EQ(pdo.code, CAN_EVENT_WAND_3);
}

TEST_F(LiveBus, ZoomChangerReportsItsMotion)
{
    si.sysType = 22;
    si.can.zoomType = CAN_ZOOM_MOTORIZED;
    ASSERT_EQ(can_register_events(&si, 1), 0);
    can_reset_zoom_decoder();
    EXPECT_EQ(instrument->execute("zoom 3"), "ok\n");
    std::vector<int32_t> codes;
    // Each try drains every queued record before looking for CAN_EVENT_ZOOM_STOPPED, so no code is
    // lost between tries and their order is kept.
    ASSERT_TRUE(eventually([&] {
        can_event_pump(&si);
        PdoEventRecord r;
        while (can_read_pdo_event(&r))
            codes.push_back(r.code);
        return std::find(codes.begin(), codes.end(), CAN_EVENT_ZOOM_STOPPED) != codes.end();
    }));
    ASSERT_FALSE(codes.empty());
    // Motion is reported in order: moving first, at least one position on the way, stopped last.
    EXPECT_EQ(codes.front(), CAN_EVENT_ZOOM_MOVING);
    EXPECT_NE(std::find(codes.begin(), codes.end(), CAN_EVENT_ZOOM_POSITION), codes.end());
    EXPECT_EQ(codes.back(), CAN_EVENT_ZOOM_STOPPED);
}
