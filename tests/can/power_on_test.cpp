// Power-on against the virtual instrument: the exact transcript of each family,
// the bridge's call sequences (discovery, configuration, reset loop), the nodes
// that fail and the code each gives, and what a failed power-on leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ostream>
#include <string>
#include <vector>

#include "can/can_agc.h"
#include "can/can_events.h"
#include "can/can_nodes.h"
#include "can/can_power.h"
#include "core/errors.h"
#include "core/hooks.h"
#include "devices/device_table.h"
#include "power_fixture.hpp"

using namespace vx::test;
namespace sim = vx::sim;

namespace {

// Reads the expected transcript of a family from the fixtures directory under can/; it is compared
// with the captured output after without_stamps has replaced each time stamp with "<time>".
std::string golden(const char *name)
{
    return read_file(tree_path(std::string(VEXA_FIXTURES_DIR) + "/can/" + name));
}

// The bridge's own requests, without the node traffic.
std::vector<std::string> bridge_calls(const std::vector<std::string> &all)
{
    // Keeps the bridge-level entries in their order and drops the node traffic. rfind(prefix, 0)
    // only looks at position 0, so it tests whether the entry starts with "sdo-" or "nmt ".
    std::vector<std::string> out;
    for (const std::string &c : all) {
        if (c.rfind("sdo-", 0) != 0 && c.rfind("nmt ", 0) != 0)
            out.push_back(c);
    }
    return out;
}

// Counts only exact matches, so "reset" does not count an entry such as "set-config 127 1000".
std::size_t count(const std::vector<std::string> &calls, const std::string &what)
{
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), what));
}

// The idle hook of the discovery tests: counts its calls and runs an action at
// the first one.
std::atomic<int> g_idle_calls{0};
// The idle hook is a plain function pointer with no context, so the action to run and the call
// count live in globals; only one IdleCount should be alive at a time.
void (*g_first_idle)() = nullptr;
// Each call adds one. Only the call that brings the count to 1 runs g_first_idle, so later pauses
// are counted but trigger nothing.
void counting_idle()
{
    if (++g_idle_calls == 1 && g_first_idle != nullptr)
        g_first_idle();
}

// Installs counting_idle for its lifetime and puts back the previous hook on destruction, so the
// hook cannot leak into later tests; constructing one also resets the shared count.
class IdleCount {
public:
    explicit IdleCount(void (*first)() = nullptr)
    {
        g_idle_calls = 0;
        g_first_idle = first;
        previous_ = u_set_idle_hook(&counting_idle);
    }
    ~IdleCount() { u_set_idle_hook(previous_); }
    int calls() const { return g_idle_calls.load(); }

private:
    // The hook that u_set_idle_hook replaced, restored by the destructor.
    u_idle_fn previous_;
};

// The device table is keyed by a handle, so the CAN tag is widened to intptr_t and cast to
// vx_handle to ask whether the bus is registered.
bool can_device_registered()
{
    return dev_has_device(reinterpret_cast<vx_handle>(static_cast<intptr_t>(CAN_DEVICE_TAG))) != 0;
}

}  // namespace

// Each family's power-on, message for message.
struct GoldenCase {
    // Becomes the test's name suffix through PrintTo and the name generator.
    const char *name;
    Kind kind;
    // A file name under the fixtures' can/ directory, read by golden.
    const char *file;
};

// Cases are named in test output by their name alone.
void PrintTo(const GoldenCase &c, std::ostream *os)
{
    *os << c.name;
}

// PowerTest supplies the instrument and the record; the parameter picks the family and its
// expected transcript.
class Transcript : public PowerTest, public ::testing::WithParamInterface<GoldenCase> {};

// The whole transcript must match the golden file character for character, apart from time stamps.
TEST_P(Transcript, PowerOnSaysExactlyThis)
{
    start(GetParam().kind);
    ASSERT_EQ(can_inst_on(&si), 0) << capture.text();
    EXPECT_EQ(without_stamps(capture.text()), golden(GetParam().file));
    EXPECT_TRUE(can_device_registered());
}

// The lambda names each instance after its case, e.g.
// Families/Transcript.PowerOnSaysExactlyThis/Kr1000.
INSTANTIATE_TEST_SUITE_P(Families, Transcript,
                         ::testing::Values(GoldenCase{"Kr1000", Kind::kr1000, "power_on_kr1000.txt"},
                                           GoldenCase{"Kr100P", Kind::kr100p, "power_on_kr100p.txt"},
                                           GoldenCase{"Hvs", Kind::hvs, "power_on_hvs.txt"}),
                         [](const auto &param) { return std::string(param.param.name); });

// A bridge that is not configured is never looked for.
TEST_F(PowerTest, UnconfiguredMacMakesNoCall)
{
    start(Kind::kr1000);
    si.can.bridge->macAddress[0] = 0xFF;
    // The check happens before any bridge call, so the call log stays empty.
    EXPECT_EQ(can_inst_on(&si), ERR_CAN_MACADDRESS_ERROR);
    EXPECT_EQ(calls(), std::vector<std::string>{});
    // This line carries no time stamp, so it is compared raw rather than through without_stamps.
    EXPECT_EQ(capture.text(), "can_inst_on: ERR_CAN_MACADDRESS_ERROR\n");
}

// A healthy bridge: found at once, right configuration, no error: no pause, no
// reset, no reconfiguration.
TEST_F(PowerTest, HealthyBridgeIsNeitherReconfiguredNorReset)
{
    start(Kind::kr1000);
    ASSERT_EQ(can_inst_on(&si), 0);
    // node-table is asked for twice: once right after connect and once after the last-error check.
    const std::vector<std::string> expected{"enumerate",  "connect",   "node-table", "firmware",
                                            "get-config", "last-error", "node-table"};
    EXPECT_EQ(bridge_calls(calls()), expected);
}

TEST_F(PowerTest, OtherConfigurationIsSetAndTakenByTheNextConnection)
{
    start(Kind::kr1000);
    // Makes the simulated bridge report a configuration other than the one power-on wants, so
    // power-on writes 127 and 1000 and connects again before going on.
    instrument->bridge().set_config(1, 500);
    ASSERT_EQ(can_inst_on(&si), 0) << capture.text();
    const std::vector<std::string> expected{"enumerate", "connect",    "node-table", "firmware",
                                            "get-config", "set-config 127 1000", "connect", "node-table",
                                            "last-error", "node-table"};
    EXPECT_EQ(bridge_calls(calls()), expected);
    std::uint8_t node = 0;
    std::uint32_t rate = 0;
    // Reads back what the bridge now holds, through the two output arguments.
    instrument->bridge().config(node, rate);
    EXPECT_EQ(node, 127);
    EXPECT_EQ(rate, 1000u);
}

// The reset loop: a bridge that the tenth reset cleans powers on; one that still
// reports its error after the tenth reset does not.
TEST_F(PowerTest, TenthResetThatCleansTheBridgeIsEnough)
{
    start(Kind::kr1000);
    // The error stays until the tenth reset clears it, as the test's name and its expectations
    // show.
    instrument->bridge().set_last_error(0x1234, 10);
    ASSERT_EQ(can_inst_on(&si), 0) << capture.text();
    const auto c = bridge_calls(calls());
    EXPECT_EQ(count(c, "reset"), 10u);
    // One last-error read comes before any reset and one follows each of the ten resets: 1 + 10 =
    // 11.
    EXPECT_EQ(count(c, "last-error"), 11u);
    EXPECT_EQ(instrument->bridge().resets(), 10u);
    // Each reset is followed by its pause and a new connection.
    const auto first_reset = std::find(c.begin(), c.end(), "reset");
    ASSERT_NE(first_reset, c.end());
    EXPECT_EQ(*(first_reset + 1), "connect");
}

TEST_F(PowerTest, BridgeWithAnErrorAfterTenResetsFails)
{
    start(Kind::kr1000);
    // With 0 in place of 10, the error is still reported after the tenth reset, so power-on gives
    // up.
    instrument->bridge().set_last_error(0x1234, 0);
    EXPECT_EQ(can_inst_on(&si), ERR_CAN_BRIDGE_ERROR);
    const auto c = bridge_calls(calls());
    EXPECT_EQ(count(c, "reset"), 10u);
    EXPECT_EQ(count(c, "last-error"), 11u);
    // The bridge error 0x1234 is printed in decimal, as 4660.
    const std::string tail = "<time> can_inst_on: Unable to reset bridge with no errors after 10 tries: "
                             "CAN_GetLastBridgeError = 4660\n"
                             "can_inst_on: ERR_CAN_BRIDGE_ERROR\n";
    const std::string text = without_stamps(capture.text());
    // Without this guard, substr would be called with a start beyond the end of a short transcript
    // and would throw.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
}

// Discovery: three enumerations two pauses apart, then the MAC's own code; a
// network without any bridge ends at once.
TEST_F(PowerTest, BridgeOfAnotherMacIsLookedForThreeTimes)
{
    start(Kind::kr1000);
    // Only the last MAC byte changes, so the record no longer matches the simulated bridge; three
    // enumerations with a pause between each pair give two idle calls.
    si.can.bridge->macAddress[5] = 0x02;
    IdleCount idle;
    EXPECT_EQ(can_inst_on(&si), ERR_CAN_MACADDRESS_ERROR);
    EXPECT_EQ(calls(), (std::vector<std::string>{"enumerate", "enumerate", "enumerate"}));
    EXPECT_EQ(idle.calls(), 2);
    EXPECT_EQ(without_stamps(capture.text()),
              "<time> CAN bridge with MAC address 00 50 C2 7A 10 02 not found on network\n"
              "can_inst_on: ERR_CAN_MACADDRESS_ERROR\n");
    // The record's IP address is not filled in, because no bridge matched; its first byte is
    // expected to read 255.
    EXPECT_EQ(si.can.bridge->ipAddress[0], 255);
}

namespace {
// The idle action is a lambda with no capture, so it reaches the instrument through this pointer.
sim::VirtualInstrument *g_instrument = nullptr;
}  // namespace

TEST_F(PowerTest, BridgeThatAnswersAtTheSecondEnumerationIsFound)
{
    start(Kind::kr1000);
    const auto mac = instrument->bridge().mac();
    // The first enumeration then sees no bridge with the record's MAC address.
    instrument->bridge().set_mac({0x00, 0x50, 0xC2, 0x7A, 0x10, 0x99});
    g_instrument = instrument.get();
    static std::array<std::uint8_t, 6> s_mac;
    s_mac = mac;
    // At the first pause the bridge takes back its real MAC address, so the second enumeration
    // finds it; s_mac is static so that a lambda with no capture can use it.
    IdleCount idle([] { g_instrument->bridge().set_mac(s_mac); });
    ASSERT_EQ(can_inst_on(&si), 0) << capture.text();
    EXPECT_EQ(count(calls(), "enumerate"), 2u);
    // At least one, because later pauses in power-on also pass through the idle hook.
    EXPECT_GE(idle.calls(), 1);
}

TEST_F(PowerTest, NetworkWithoutBridgesEndsAtOnce)
{
    start(Kind::kr1000);
    instrument->hide_bridge(3);
    EXPECT_EQ(can_inst_on(&si), ERR_CAN_FINDING_BRIDGE);
    // A single enumeration with no pause, unlike the three seen when a bridge with another MAC
    // address answers.
    EXPECT_EQ(calls(), std::vector<std::string>{"enumerate"});
    EXPECT_EQ(capture.text(),
              "find_bridge: CAN_EnumerateBridges found no CAN bridges\ncan_inst_on: ERR_CAN_FINDING_BRIDGE\n");
}

// Nodes that fail, by family: the code each gives and the line that says so.
enum class Fault { never_operational, missing, home_fails, bad_led };
// One failing-node scenario: which nodes to spoil, how, the code power-on must return, and a piece
// of text that must appear in the transcript.
struct NodeCase {
    const char *name;
    Kind kind;
    std::int32_t sys_type;  // 0: the family's own
    std::vector<std::uint8_t> nodes;
    Fault fault;
    int code;
    const char *line;  // a line of the transcript
};

// Google Test prints a parameter through this overload, so failure messages show only the case's
// name.
void PrintTo(const NodeCase &c, std::ostream *os)
{
    *os << c.name;
}

class FailingNode : public PowerTest, public ::testing::WithParamInterface<NodeCase> {};

TEST_P(FailingNode, GivesItsCode)
{
    const NodeCase &c = GetParam();
    sim::InstrumentConfig config = family_config(c.kind);
    // Only the bad_led case changes the instrument's configuration; the expected line names the
    // same product ID.
    if (c.fault == Fault::bad_led)
        config.led_product = 645000001;
    // prepare runs before the instrument boots, so each fault is in place from the node's first
    // heartbeat. For bad_led the node list is empty and the switch does nothing.
    start(c.kind, config, [&c](sim::VirtualInstrument &vi) {
        for (std::uint8_t id : c.nodes) {
            switch (c.fault) {
            case Fault::never_operational:
                vi.node(id)->refuse_start(true);
                break;
            case Fault::missing:
                // A node that is not present is never on the bus at all.
                vi.set_present(id, false);
                break;
            case Fault::home_fails:
                vi.motor_driver(id)->fail_home(true);
                break;
            case Fault::bad_led:
                break;
            }
        }
    });
    // start has already called configure, which sets the family's sysType, so an override must
    // come after it.
    if (c.sys_type != 0)
        si.sysType = c.sys_type;
    EXPECT_EQ(can_inst_on(&si), c.code) << capture.text();
    const std::string text = without_stamps(capture.text());
    // line may be any substring of the transcript, from a node name to several whole lines.
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
    // Cases that expect 0, such as the two wands, only check the line; a failure must also end
    // with the error's name and leave no device entry.
    if (c.code != 0) {
        EXPECT_NE(text.find(std::string("can_inst_on: ") + err_name(c.code) + "\n"), std::string::npos) << text;
        EXPECT_FALSE(can_device_registered());
    }
}

// The same fault can give different codes by family: a triple PZT that never starts gives
// ERR_CAN_RAMP_ERROR on Kr100P but ERR_CAN_TRIPLEPZT_ERROR on Hvs.
INSTANTIATE_TEST_SUITE_P(
    Nodes, FailingNode,
    ::testing::Values(
        NodeCase{"KrRamper", Kind::kr1000, 0, {127}, Fault::never_operational, ERR_CAN_RAMP_ERROR,
                 "<time> wait_for_node_operational: Timeout waiting for node CAN_NODE_ID_RAMP operational: "
                 "CAN_GetNodeState status = 1\n"},
        NodeCase{"KrLed", Kind::kr1000, 0, {61}, Fault::never_operational, ERR_CAN_LED_ERROR, "CAN_NODE_ID_LED"},
        NodeCase{"KrLedProduct", Kind::kr1000, 0, {}, Fault::bad_led, ERR_CAN_INVALID_PRODUCTID,
                 "can_kr1000_kr2000_on: Invalid productID = 645000001 for CAN_NODE_ID_LED\n"},
        NodeCase{"KrBrushMotor", Kind::kr1000, 0, {63}, Fault::never_operational, ERR_CAN_BRMOTOR_ERROR,
                 "CAN_NODE_ID_BRUSHMOTOR"},
        NodeCase{"KrBrushMotorMissing", Kind::kr1000, 0, {63}, Fault::missing, ERR_CAN_NODE_MISSING,
                 "  Dual Brush Motor : No\n  Triple PZT       : Yes, Ignore\nMissing the CAN Dual Brush Motor node\n"},
        NodeCase{"Kr100PTriplePzt", Kind::kr100p, 0, {62}, Fault::never_operational, ERR_CAN_RAMP_ERROR,
                 "CAN_NODE_ID_TRIPLEPZT"},
        NodeCase{"Kr100PBothMissing", Kind::kr100p, 0, {63, 62}, Fault::missing, ERR_CAN_NODE_MISSING,
                 "  Triple PZT       : No\nMissing the CAN Triple PZT node\ncan_inst_on"},
        NodeCase{"Kr100PBrushMotor", Kind::kr100p, 0, {63}, Fault::never_operational, ERR_CAN_BRMOTOR_ERROR,
                 "CAN_NODE_ID_BRUSHMOTOR"},
        NodeCase{"HvsTriplePzt", Kind::hvs, 0, {62}, Fault::never_operational, ERR_CAN_TRIPLEPZT_ERROR,
                 "CAN_NODE_ID_TRIPLEPZT"},
        NodeCase{"HvsLargeAperture", Kind::hvs, 0, {52}, Fault::never_operational, ERR_CAN_LARGEAP_ERROR,
                 "CAN_NODE_ID_LARGEAP"},
        NodeCase{"HvsZoomDisk", Kind::hvs, 0, {70}, Fault::never_operational, ERR_CAN_DD_ZOOM_ERROR,
                 "CAN_NODE_ID_DD_ZOOM"},
        NodeCase{"HvsRingSpotDisk", Kind::hvs, 0, {68}, Fault::never_operational, ERR_CAN_DD_RS_ERROR,
                 "CAN_NODE_ID_DD_RS"},
        NodeCase{"HvsNdWheel", Kind::hvs, 0, {64}, Fault::never_operational, ERR_CAN_FOCUS_NDW_ERROR,
                 "CAN_NODE_ID_FOCUS_NDW"},
        NodeCase{"HvsNdWheelHome", Kind::hvs, 0, {64}, Fault::home_fails, ERR_CAN_NDW_HOME_ERROR,
                 "can_home_ndw: llcHomeStatus=16\ncan_hvs_on: Error homing the ND wheel\n"},
        NodeCase{"HvsAuxMotor", Kind::hvs, 0, {66}, Fault::never_operational, ERR_CAN_AUX_MOTOR_ERROR,
                 "CAN_NODE_ID_AUX_MOTOR"},
        NodeCase{"HvsWandsOnlyUnavailable", Kind::hvs, 0, {72, 73}, Fault::never_operational, 0,
                 "CAN_NODE_ID_WAND2"},
        // Missing nodes are named in their order of checking, whatever order they went in.
        NodeCase{"HvsMissingInOrder", Kind::hvs, 0, {64, 68, 70}, Fault::missing, ERR_CAN_NODE_MISSING,
                 "  Auxiliary Motor     : Yes\nMissing the CAN Zoom & Diffuser Disk node\ncan_inst_on"},
        NodeCase{"HvsNdWheelMissing", Kind::hvs, 0, {64}, Fault::missing, ERR_CAN_NODE_MISSING,
                 "Missing the CAN Focus & ND Wheel node\n"},
        NodeCase{"Hvs26AuxMissing", Kind::hvs, 26, {66}, Fault::missing, ERR_CAN_NODE_MISSING,
                 "Missing the CAN Auxiliary Motor node\n"}),
    [](const auto &param) { return std::string(param.param.name); });

TEST_F(PowerTest, WandThatNeverComesUpOnlyClearsItsFlag)
{
    start(Kind::hvs);
    // Power-on still succeeds: only primaryWand is cleared, and secondaryWand stays 1.
    instrument->node(CAN_NODE_ID_WAND)->refuse_start(true);
    ASSERT_EQ(can_inst_on(&si), 0) << capture.text();
    EXPECT_EQ(si.can.available.primaryWand, 0);
    EXPECT_EQ(si.can.available.secondaryWand, 1);
}

// A failed HVS bring-up stops the diffuser disks it had started.
TEST_F(PowerTest, FailedHvsBringUpStopsTheDisks)
{
    start(Kind::hvs);
    // The ND wheel fails after both diffuser disks have been started, so the failure path has
    // disks to stop.
    instrument->node(CAN_NODE_ID_FOCUS_NDW)->refuse_start(true);
    ASSERT_EQ(can_inst_on(&si), ERR_CAN_FOCUS_NDW_ERROR);
    // Both IDs are converted to std::uint8_t so the braced list has a single element type.
    for (std::uint8_t id : {std::uint8_t{CAN_NODE_ID_DD_ZOOM}, std::uint8_t{CAN_NODE_ID_DD_RS}}) {
        std::vector<std::uint8_t> control;
        ASSERT_TRUE(instrument->node(id)->read_object(0x2000, 0, control));
        // Each disk's object 0x2000, subindex 0, must have bit 0 of its first byte clear.
        EXPECT_EQ(control.at(0) & 1, 0) << int(id);
    }
}

// A power-on that fails after the bus was registered takes it all back: no
// device entry, no handlers, gain control not left suspended; the bridge stays
// connected and power-off still works.
TEST_F(PowerTest, FailureLateInPowerOnUndoesTheRegistrations)
{
    start(Kind::hvs);
    // An SDO abort on the ramp node's object 0x2010, subindex 2, makes power-on fail after the bus
    // was registered.
    instrument->node(CAN_NODE_ID_RAMP)->add_fault({sim::SdoFault::Kind::abort, 0x2010, 2, 0x08000022, -1});
    ASSERT_EQ(can_inst_on(&si), ERR_CAN_SDO_RAMP_ERROR);
    EXPECT_FALSE(can_device_registered());
    can_agc_status agc{};
    can_agc_get_status(&agc);
    // Gain control must not be left suspended by the failed power-on, and must not be running.
    EXPECT_EQ(agc.suspendCount, 0);
    EXPECT_EQ(agc.running, 0);
    // Nobody listens to the wheel any more.
    instrument->node(CAN_NODE_ID_FOCUS_NDW)->flood(0x2C0, 50, 0, {0x02});
    ASSERT_TRUE(eventually([&] { return !instrument->node(CAN_NODE_ID_FOCUS_NDW)->flooding(); }));
    CanQueueStats stats{};
    can_events_stats(&stats);
    EXPECT_EQ(stats.length[0], 0u);
    EXPECT_TRUE(instrument->bridge().connected());
    // Faults are cleared so power-off can talk to the ramp node without aborts.
    instrument->node(CAN_NODE_ID_RAMP)->clear_faults();
    capture.clear();
    // The bridge record is still set, so power-off runs in full and prints its usual single line.
    EXPECT_EQ(can_inst_off(&si), 0);
    EXPECT_EQ(without_stamps(capture.text()), "<time> Instrument OFF\n");
}

// Power-on waits the bridge's time and the motors' time, on the time scale.
TEST_F(PowerTest, TimingRecordAccountsForThePauses)
{
    start(Kind::hvs);
    ASSERT_EQ(can_inst_on(&si), 0);
    can_power_timing t{};
    can_power_last_timing(&t);
    EXPECT_EQ(t.result, 0);
    EXPECT_GT(t.total, 0);
    // paused holds the waits, scaled by the fixture's time scale, and cannot exceed the total.
    EXPECT_GT(t.paused, 0);  // the ND wheel's home search is polled
    EXPECT_LE(t.paused, t.total);
    // The phases may leave time unaccounted between them, so their sum is only bounded by the
    // total.
    EXPECT_LE(t.discovery + t.bridge + t.bringUp + t.ramps + t.setup + t.registration, t.total);
}
