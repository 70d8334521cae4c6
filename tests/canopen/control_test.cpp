// The virtual instrument's control protocol over its loopback port, and the
// vexasim program that serves it.
#include "canopen_fixture.hpp"

#include "platform/process.hpp"
#include "support/test_support.hpp"

namespace vx::test {
namespace {

class ControlTest : public CanopenTest {
protected:
    void SetUp() override
    {
        CanopenTest::SetUp();
        control = platform::Socket::connect_to(platform::kLoopbackAddress, instrument->control_port(), 2000);
        ASSERT_TRUE(control.valid());
    }

    // Sends one command and returns the reply up to its closing "ok"/"error" line.
    std::string ask(const std::string &command)
    {
        const std::string line = command + "\n";
        if (!control.send_all(line.data(), line.size()))
            return "send failed";
        std::string reply;
        char buffer[512];
        while (!complete(reply)) {
            const long n = control.receive(buffer, sizeof buffer, 2000);
            if (n <= 0)
                return reply + "<no reply>";
            reply.append(buffer, static_cast<std::size_t>(n));
        }
        return reply;
    }

    // Whether the reply's last line is its closing line.
    static bool complete(const std::string &reply)
    {
        if (reply.empty() || reply.back() != '\n')
            return false;
        const std::size_t start = reply.rfind('\n', reply.size() - 2);
        const std::string last = reply.substr(start == std::string::npos ? 0 : start + 1);
        return last.rfind("ok", 0) == 0 || last.rfind("error", 0) == 0;
    }

    platform::Socket control;
};

TEST_F(ControlTest, ObjectsAndTheWorldCanBeReadAndWrittenOverThePort)
{
    EXPECT_EQ("ok 7D137226\n", ask("read 61 0x1018 2"));
    EXPECT_EQ("ok\n", ask("write 61 0x2001 0 0xFF 0xFF"));
    EXPECT_EQ("ok FFFF\n", ask("read 61 0x2001 0"));
    // A raw write bypasses the node's behaviour: the light stays off.
    EXPECT_EQ("ok light=0.000000 nd=65535 transmission=1.000000 zoom=0 turret=0\n", ask("world"));
    const std::string nodes = ask("nodes");
    EXPECT_NE(std::string::npos, nodes.find("node 61 1 "));
    EXPECT_NE(std::string::npos, nodes.find("node 127 1 "));
    EXPECT_EQ("ok\n", ask("turret 3"));
    EXPECT_EQ("ok light=0.000000 nd=65535 transmission=1.000000 zoom=0 turret=2\n", ask("world"));
}

TEST_F(ControlTest, ScriptedFaultsOverThePortReachTheStandIn)
{
    connect_operational(sim::node_id::kLed);
    EXPECT_EQ("ok\n", ask("fault 61 abort * * 0x08000020 2"));
    std::uint32_t value = 0;
    SdoResult result{};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(1, can->sdo_read(sim::node_id::kLed, 0x1018, 2, &value, 4, &result));
        EXPECT_EQ(0x08000020u, result.abortCode);
    }
    ASSERT_EQ(1, can->sdo_read(sim::node_id::kLed, 0x1018, 2, &value, 4, &result));
    EXPECT_EQ(1u, result.result);
    EXPECT_EQ("ok\n", ask("fault 61 abort * * 0x08000020"));
    EXPECT_EQ("ok\n", ask("clear-faults 61"));
    ASSERT_EQ(1, can->sdo_read(sim::node_id::kLed, 0x1018, 2, &value, 4, &result));
    EXPECT_EQ(1u, result.result);
}

TEST_F(ControlTest, BadCommandsAreAnsweredWithAnErrorAndTheConnectionGoesOn)
{
    const char *bad[] = {
        "",                               // (blank lines are commands too)
        "jump",
        "read 200 0x1000 0",              // node ID above 127
        "read 99 0x1000 0",               // no such node
        "read 61 0x1000",                 // missing sub-index
        "read 61 0x3000 0",               // no such object
        "write 61 0x2001 0 1",            // wrong length
        "fault 61 melt * *",
        "fault 61 abort * * 0x1G",
        "fault 61 abort * *",
        "emcy 61 0x10000 1",              // code wider than 16 bits
        "flood 61 0x800 1 0",             // COB-ID wider than 11 bits
        "zoom 9",
        "turret 0",
        "present 61 2",
        "bridge-config 1",
    };
    for (const char *command : bad) {
        const std::string reply = ask(command);
        EXPECT_EQ(0u, reply.rfind("error ", 0)) << command << " -> " << reply;
    }
    EXPECT_EQ("ok\n", ask("bridge-error 7"));
}

TEST(Vexasim, RunsTheInstrumentAndPrintsItsAddress)
{
    TempDir dir;
    const std::string out = dir.file("out.txt");
    const std::string err = dir.file("err.txt");
    // Standard input is empty: the simulator starts, reports and ends.
    ASSERT_EQ(0, platform::run_program({VEXASIM_PATH, "--family", "kr", "--time-scale", "0.1"}, out, err));
    EXPECT_EQ(0u, read_file(out).rfind("VEXA_SIM_ADDRESS=127.0.0.1:", 0)) << read_file(out);
    EXPECT_EQ(1, platform::run_program({VEXASIM_PATH, "--family", "xyz"}, out, err));
    EXPECT_NE(std::string::npos, read_file(err).find("usage: vexasim"));
}

}  // namespace
}  // namespace vx::test
