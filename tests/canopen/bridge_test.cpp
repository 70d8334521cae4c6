// Bridge discovery, connection and the bridge's own requests, through the
// stand-in module against the simulated bridge.
#include "canopen_fixture.hpp"

namespace vx::test {
namespace {

TEST_F(CanopenTest, EnumerationReportsTheBridgeAddressAndMac)
{
    // Filled with 0xEE so the byte right after the first entry shows whether the enumeration wrote
    // past what it reported.
    std::uint8_t entries[CAN_MAX_BRIDGES * CAN_BRIDGE_ENTRY_BYTES];
    std::memset(entries, 0xEE, sizeof entries);
    // Returns the number of bridges found; the simulated instrument offers exactly one.
    ASSERT_EQ(1, can->enumerate_bridges(entries, CAN_MAX_BRIDGES));
    // An entry is the bridge's four IPv4 address bytes in order, here the loopback address the
    // simulator listens on, followed by six MAC bytes.
    const std::uint8_t expected[10] = {127, 0, 0, 1, 0x00, 0x50, 0xC2, 0x7A, 0x10, 0x01};
    EXPECT_EQ(0, std::memcmp(entries, expected, sizeof expected));
    // Nothing is written past the entries found.
    EXPECT_EQ(0xEE, entries[10]);
    // A capacity of 0 finds room for none.
    EXPECT_EQ(0, can->enumerate_bridges(entries, 0));
}

TEST_F(CanopenTest, EnumerationWithoutASimulatorFindsNoneAndWithABadAddressFails)
{
    std::uint8_t entries[CAN_MAX_BRIDGES * CAN_BRIDGE_ENTRY_BYTES];
    // With the simulator's address variable unset, enumeration is not an error: it finds no bridge
    // and returns 0.
    ASSERT_TRUE(platform::set_env_value(sim::kSimAddressVariable, nullptr));
    EXPECT_EQ(0, can->enumerate_bridges(entries, CAN_MAX_BRIDGES));
    // Each value is malformed in its own way: no port, port 0, a host name instead of a dotted
    // address, and a port above 65535. All must fail with -1 rather than report 0 bridges.
    for (const char *bad : {"127.0.0.1", "127.0.0.1:0", "localhost:80", "127.0.0.1:99999"}) {
        ASSERT_TRUE(platform::set_env_value(sim::kSimAddressVariable, bad));
        EXPECT_EQ(-1, can->enumerate_bridges(entries, CAN_MAX_BRIDGES)) << bad;
    }
    // Nobody listening there.
    platform::Socket closed = platform::Socket::listen_on(platform::kLoopbackAddress, 0);
    // Binding port 0 lets the system pick a free port. Closing the socket then leaves an address
    // that is well formed but has no listener, so the failure comes from the connection attempt
    // itself.
    const std::string nobody = "127.0.0.1:" + std::to_string(closed.local_port());
    closed.close();
    ASSERT_TRUE(platform::set_env_value(sim::kSimAddressVariable, nobody.c_str()));
    EXPECT_EQ(-1, can->enumerate_bridges(entries, CAN_MAX_BRIDGES));
}

TEST_F(CanopenTest, CallsBeforeConnectingReportNotConnected)
{
    std::uint8_t major = 0, minor = 0, table[CAN_NODE_TABLE_SIZE], state = 0;
    std::uint32_t value = 0;
    SdoResult result{};
    // -2 is what bridge and node requests return before any connection exists, which sets it apart
    // from the -1 of a failed request.
    EXPECT_EQ(-2, can->firmware(&major, &minor));
    EXPECT_EQ(-2, can->enumerate_nodes(table));
    EXPECT_EQ(-2, can->node_state(61, &state));
    EXPECT_EQ(-2, can->sdo_read(61, 0x1018, 2, &value, 4, &result));
    // An address no enumeration reported is no bridge.
    EXPECT_EQ(-1, can->connect(0x0A0B0C0D));
}

TEST_F(CanopenTest, BridgeReportsFirmwareAndAppliesANewConfigurationAtTheNextConnect)
{
    // Sets the pair the simulated bridge reports before any connection, so the first connect
    // already sees node 5 at 250.
    instrument->bridge().set_config(5, 250);
    connect();
    std::uint8_t major = 0, minor = 0;
    ASSERT_EQ(1, can->firmware(&major, &minor));
    EXPECT_EQ(2, major);
    EXPECT_EQ(3, minor);

    std::uint8_t node = 0;
    std::uint32_t rate = 0;
    ASSERT_EQ(1, can->get_config(&node, &rate));
    EXPECT_EQ(5, node);
    EXPECT_EQ(250u, rate);
    // The call succeeds at once but only stores the pair; get_config keeps reporting the active
    // pair until a reconnect.
    ASSERT_EQ(1, can->set_config(127, 1000));
    ASSERT_EQ(1, can->get_config(&node, &rate));
    EXPECT_EQ(5, node) << "the new pair waits for the next connection";

    // A second connect without a disconnect opens a new connection, and that connection applies
    // the stored pair; the bridge counts it as its second.
    connect();
    ASSERT_EQ(1, can->get_config(&node, &rate));
    EXPECT_EQ(127, node);
    EXPECT_EQ(1000u, rate);
    EXPECT_EQ(2u, instrument->bridge().connections());
}

TEST_F(CanopenTest, ResetClearsTheErrorAfterTheScriptedNumberOfResetsAndRefusesConnectionsWhileRestarting)
{
    // Scripts the bridge to report error 0x1234 until it has been reset twice.
    EXPECT_EQ("ok\n", instrument->execute("bridge-error 0x1234 2"));
    connect();
    std::uint32_t error = 0;
    ASSERT_EQ(1, can->last_error(&error));
    EXPECT_EQ(0x1234u, error);

    // The reset is accepted with 1, after which the bridge drops the connection and restarts.
    ASSERT_EQ(1, can->reset());
    // The bridge dropped us: until it is back, requests fail and a connect is
    // refused.
    std::uint8_t major, minor;
    // Polled because the drop happens asynchronously after the reset's reply.
    EXPECT_TRUE(eventually([&] { return can->firmware(&major, &minor) != 1; }));
    std::uint8_t entries[CAN_MAX_BRIDGES * CAN_BRIDGE_ENTRY_BYTES];
    // Enumeration still finds the bridge during the restart; only connecting is refused.
    ASSERT_EQ(1, can->enumerate_bridges(entries, CAN_MAX_BRIDGES));
    EXPECT_NE(1, can->connect(entry_address(entries)));

    ASSERT_TRUE(eventually([&] { return can->connect(entry_address(entries)) == 1; }));
    ASSERT_EQ(1, can->last_error(&error));
    EXPECT_EQ(0x1234u, error) << "one reset of two";
    ASSERT_EQ(1, can->reset());
    ASSERT_TRUE(eventually([&] { return can->connect(entry_address(entries)) == 1; }));
    ASSERT_EQ(1, can->last_error(&error));
    // After the second reset the scripted count is used up, so the error reads 0.
    EXPECT_EQ(0u, error);
    EXPECT_EQ(2u, instrument->bridge().resets());
}

TEST_F(CanopenTest, NodeTableListsThePresentNodesAndTheMasterStartsThem)
{
    connect();
    // A node taken off the bus leaves the table once its heartbeat is missed.
    instrument->set_present(sim::node_id::kWand2, false);
    std::uint8_t table[CAN_NODE_TABLE_SIZE];
    ASSERT_TRUE(eventually([&] { return can->enumerate_nodes(table) == 1 && table[sim::node_id::kWand2] == 0; }));
    // Every slot of the table is checked against the simulator, so nodes that were never present
    // must read 0 as well.
    for (std::uint8_t id = 0; id < CAN_NODE_TABLE_SIZE; ++id) {
        const bool expected = instrument->present(id);
        EXPECT_EQ(expected ? CAN_NODE_PRESENT : 0, table[id]) << "node " << int(id);
    }
    std::uint8_t state = 0;
    // find_node reports presence only, the same value the table holds.
    ASSERT_EQ(1, can->find_node(sim::node_id::kLed, &state));
    EXPECT_EQ(CAN_NODE_PRESENT, state);
    EXPECT_TRUE(eventually([&] { return can->find_node(sim::node_id::kWand2, &state) == 1 && state == 0; }));
    // Presence comes first and the master then starts the node, so CAN_NODE_OPERATIONAL is reached
    // only later.
    EXPECT_TRUE(eventually([&] {
        return can->node_state(sim::node_id::kLed, &state) == 1 && state == CAN_NODE_OPERATIONAL;
    }));
    EXPECT_EQ(sim::wire::kNmtOperational, instrument->node(sim::node_id::kLed)->nmt_state());
}

TEST_F(CanopenTest, NodeStatesFollowBootDelayRefusalAndDropOut)
{
    // A node fitted later boots after its delay; one that refuses to start
    // stays pre-operational; one that drops out is lost, and starts again when
    // it comes back.
    ASSERT_EQ("ok\n", instrument->execute("refuse-start 73 1"));
    ASSERT_EQ("ok\n", instrument->execute("present 73 0"));
    ASSERT_EQ("ok\n", instrument->execute("present 73 1"));
    connect_operational(sim::node_id::kLed);
    std::uint8_t state = 0;
    // State 1 is pre-operational: the node boots but ignores each start command.
    ASSERT_TRUE(eventually([&] { return can->node_state(sim::node_id::kWand2, &state) == 1 && state == 1; }));
    // Waiting and then reading again shows that repeated start attempts never bring the node to
    // operational.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(1, can->node_state(sim::node_id::kWand2, &state));
    EXPECT_EQ(1, state) << "started again and again, it stays pre-operational";

    instrument->set_present(sim::node_id::kWand, false);
    ASSERT_TRUE(eventually([&] { return can->node_state(sim::node_id::kWand, &state) == 1 && state == 0; }));
    // The boot delay is set while kWand is absent, so its next appearance waits out that delay
    // before booting.
    ASSERT_EQ("ok\n", instrument->execute("boot-delay 72 3000"));
    instrument->set_present(sim::node_id::kWand, true);
    // Read right after the node is fitted: with the delay pending, the master has not seen it yet,
    // so the state is 0.
    ASSERT_EQ(1, can->node_state(sim::node_id::kWand, &state));
    EXPECT_EQ(0, state) << "still booting";
    EXPECT_TRUE(eventually([&] {
        return can->node_state(sim::node_id::kWand, &state) == 1 && state == CAN_NODE_OPERATIONAL;
    }));

    // Dropping makes the node lost to the master; afterwards find_node reports it absent too.
    ASSERT_EQ("ok\n", instrument->execute("drop 61"));
    EXPECT_TRUE(eventually([&] { return can->node_state(sim::node_id::kLed, &state) == 1 && state == 0; }));
    ASSERT_EQ(1, can->find_node(sim::node_id::kLed, &state));
    EXPECT_EQ(0, state);
    // Once restored, the node is seen again and the master starts it anew.
    ASSERT_EQ("ok\n", instrument->execute("restore 61"));
    EXPECT_TRUE(eventually([&] {
        return can->node_state(sim::node_id::kLed, &state) == 1 && state == CAN_NODE_OPERATIONAL;
    }));
}

TEST_F(CanopenTest, ALostConnectionFailsCallsAndAReconnectRecovers)
{
    connect_operational(sim::node_id::kLed);
    ASSERT_EQ("ok\n", instrument->execute("bridge-drop"));
    std::uint32_t product = 0;
    SdoResult result{};
    EXPECT_TRUE(eventually([&] { return can->sdo_read(61, 0x1018, 2, &product, 4, &result) == -2; }));
    // A plain reconnect is enough here; no disconnect comes first.
    connect();
    // Object 0x1018 sub-index 2 is the CANopen identity's product code, read as 4 bytes and
    // compared with the LED node's product ID.
    EXPECT_EQ(1, can->sdo_read(61, 0x1018, 2, &product, 4, &result));
    EXPECT_EQ(sim::product_id::kLed, product);
}

}  // namespace
}  // namespace vx::test
