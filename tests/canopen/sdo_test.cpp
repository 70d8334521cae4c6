// SDO transfers of the stand-in master against the simulated nodes: expedited
// and segmented, both directions, refusals with their abort codes, and the
// scripted faults.
#include "canopen_fixture.hpp"

#include <cmath>

namespace vx::test {
namespace {

using sim::node_id::kBrushMotor;
using sim::node_id::kBridge;
using sim::node_id::kLed;

TEST_F(CanopenTest, ExpeditedReadsReturnTheNodesValuesAndTheByteCount)
{
    connect_operational(kLed);
    struct Case {
        std::uint8_t node;
        std::uint16_t index;
        std::uint8_t sub;
        std::uint32_t size;
        std::uint32_t expected;
    } cases[] = {
        {kLed, 0x1018, 2, 4, sim::product_id::kLed},
        {kBrushMotor, 0x1018, 2, 4, sim::product_id::kBrushMotor},
        {kBridge, 0x2010, 1, 1, 0x08},     // bridge status: 12 V good
        {kBrushMotor, 0x2020, 1, 2, 0x0406},  // 6 zoom, 4 turret positions
        {kLed, 0x1017, 0, 2, 1000},        // heartbeat producer time
    };
    for (const Case &c : cases) {
        std::uint32_t value = 0;
        // Every field starts at 9, not zero, so the checks below prove sdo_read wrote each one;
        // with a zeroed result, an abortCode that was never written would still pass as 0.
        SdoResult result{9, 9, 9};
        // A return of 1 means the transfer finished on the bus, and result.result says whether the
        // node accepted it; the refused-transfer test gets 1 here and 0 there.
        ASSERT_EQ(1, can->sdo_read(c.node, c.index, c.sub, &value, 4, &result)) << std::hex << c.index;
        EXPECT_EQ(1u, result.result);
        EXPECT_EQ(0u, result.abortCode);
        EXPECT_EQ(c.size, result.reserved) << "bytes transferred";
        // value starts at zero because 1- and 2-byte objects fill only the first bytes of the
        // 4-byte buffer, so on a little-endian host the bridge status byte reads as 0x08.
        EXPECT_EQ(c.expected, value) << std::hex << c.index;
    }
}

TEST_F(CanopenTest, ExpeditedWritesReachTheNodeAndTheWorld)
{
    connect_operational(kLed);
    std::uint16_t level = 0x8000;
    SdoResult result{};
    ASSERT_EQ(1, can->sdo_write(kLed, 0x2001, 0, &level, 2, &result));
    EXPECT_EQ(1u, result.result);
    // The world's light level is the raw value divided by 65535, so 0x8000 gives 32768 / 65535,
    // about 0.500008.
    EXPECT_NEAR(0x8000 / 65535.0, instrument->world().snapshot().light_level, 1e-9);
    std::uint16_t back = 0;
    ASSERT_EQ(1, can->sdo_read(kLed, 0x2001, 0, &back, 2, &result));
    EXPECT_EQ(level, back);
}

TEST_F(CanopenTest, SegmentedTransfersCarryLongValuesBothWays)
{
    connect_operational(kBridge);
    // Upload: the device name, longer than four bytes.
    char name[64] = {};
    SdoResult result{};
    // The 9 bytes transferred carry no terminator, so EXPECT_STREQ depends on the zeroed 64-byte
    // buffer to end the string.
    ASSERT_EQ(1, can->sdo_read(kLed, 0x1008, 0, name, sizeof name, &result));
    EXPECT_EQ(1u, result.result);
    EXPECT_STREQ("LED light", name);
    EXPECT_EQ(9u, result.reserved);

    // Six zoom codes in one 6-byte object.
    std::uint8_t codes[6] = {};
    ASSERT_EQ(1, can->sdo_read(kBrushMotor, 0x2015, 0, codes, sizeof codes, &result));
    const std::uint8_t expected[6] = {0, 1, 2, 3, 4, 5};
    EXPECT_EQ(0, std::memcmp(expected, codes, 6));

    // Download: a full ramp table makes its slot valid, byte for byte.
    std::vector<std::uint8_t> ramp(32768);
    // The byte value i * 7 + 3 repeats only every 256 bytes because 7 is odd, so a chunk lost or
    // repeated at any other offset shifts the data and fails the comparison; bytes 0, 1 and 2 are
    // 3, 10 and 17.
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<std::uint8_t>(i * 7 + 3);
    ASSERT_EQ(1, can->sdo_write(kBridge, 0x2004, 5, ramp.data(), static_cast<std::uint32_t>(ramp.size()), &result));
    EXPECT_EQ(1u, result.result);
    EXPECT_EQ(ramp.size(), result.reserved);
    std::vector<std::uint8_t> stored;
    // The stored table is read straight from the simulated node's object, bypassing SDO, so an
    // error in the upload path cannot hide one in the download.
    ASSERT_TRUE(instrument->node(kBridge)->read_object(0x2004, 5, stored));
    EXPECT_EQ(ramp, stored);
    std::uint8_t valid = 0;
    ASSERT_EQ(1, can->sdo_read(kBridge, 0x2004, 1, &valid, 1, &result));
    EXPECT_EQ(1, valid);
}

TEST_F(CanopenTest, RefusedTransfersCarryTheNodesAbortCode)
{
    connect_operational(kLed);
    struct Case {
        const char *what;
        bool write;
        std::uint8_t node;
        std::uint16_t index;
        std::uint8_t sub;
        std::uint32_t value;
        std::uint32_t size;
        std::uint32_t abort;
    } cases[] = {
        {"no such object", false, kLed, 0x3000, 0, 0, 4, 0x06020000},
        {"no such sub-index", false, kLed, 0x1018, 9, 0, 4, 0x06090011},
        {"read-only", true, kLed, 0x1018, 2, 1, 4, 0x06010002},
        {"write-only", false, kBridge, 0x2003, 5, 0, 4, 0x06010001},
        {"wrong length", true, kLed, 0x2001, 0, 1, 4, 0x06070010},
        {"above the limit", true, kLed, 0x2004, 0, 10001, 2, 0x06090031},
        {"ramp without data", true, kBridge, 0x2000, 0, 1, 1, 0x08000022},
    };
    for (const Case &c : cases) {
        // For writes, value holds the data sent; for reads, it is the receive buffer, and c.size
        // is the length in both cases, e.g. the wrong-length case sends 4 bytes to 0x2001, which
        // took 2 bytes in the write test.
        std::uint32_t value = c.value;
        SdoResult result{};
        const std::int32_t status = c.write ? can->sdo_write(c.node, c.index, c.sub, &value, c.size, &result)
                                            : can->sdo_read(c.node, c.index, c.sub, &value, c.size, &result);
        // A refusal still returns 1 because the node answered; the refusal shows only as
        // result.result 0 together with the node's code.
        EXPECT_EQ(1, status) << c.what;
        EXPECT_EQ(0u, result.result) << c.what;
        EXPECT_EQ(c.abort, result.abortCode) << c.what;
    }
    // The limit itself is accepted.
    std::uint16_t limit = 10000;
    SdoResult result{};
    // 10001 was refused above and 10000 passes here, so the limit on 0x2004 includes its own
    // value.
    ASSERT_EQ(1, can->sdo_write(kLed, 0x2004, 0, &limit, 2, &result));
    EXPECT_EQ(1u, result.result);
}

TEST_F(CanopenTest, AValueLargerThanTheBufferIsRefusedWithoutOverrunningIt)
{
    connect_operational(kLed);
    // guard lies directly after bytes in the same struct, so a read that wrote past 4 bytes would
    // change its '#' filler.
    struct {
        char bytes[4];
        char guard[4];
    } buffer;
    std::memset(&buffer, '#', sizeof buffer);
    SdoResult result{};
    // -5 means the object does not fit the buffer: here the 9-byte device name into 4 bytes, and
    // next the 4-byte product id into 2, so expedited objects are size-checked too.
    EXPECT_EQ(-5, can->sdo_read(kLed, 0x1008, 0, buffer.bytes, sizeof buffer.bytes, &result));
    EXPECT_EQ(0, std::memcmp(buffer.guard, "####", 4));
    std::uint16_t small = 0;
    EXPECT_EQ(-5, can->sdo_read(kLed, 0x1018, 2, &small, 2, &result));
    // The node is ready for the next transfer.
    std::uint32_t product = 0;
    ASSERT_EQ(1, can->sdo_read(kLed, 0x1018, 2, &product, 4, &result));
    EXPECT_EQ(sim::product_id::kLed, product);
}

TEST_F(CanopenTest, ScriptedFaultsAbortShortenOrDelayTheReply)
{
    connect_operational(kLed);
    // All three faults are armed before any transfer, and each is tied to its own object and
    // sub-index, so each transfer below meets only the fault meant for it.
    ASSERT_EQ("ok\n", instrument->execute("fault 61 abort 0x2001 0 0x06090030 1"));
    ASSERT_EQ("ok\n", instrument->execute("fault 61 short 0x1018 2 2 1"));
    ASSERT_EQ("ok\n", instrument->execute("fault 61 delay 0x1018 1 500 1"));

    std::uint16_t level = 5;
    SdoResult result{};
    ASSERT_EQ(1, can->sdo_write(kLed, 0x2001, 0, &level, 2, &result));
    EXPECT_EQ(0u, result.result);
    EXPECT_EQ(0x06090030u, result.abortCode);
    // Only once: the next write goes through.
    ASSERT_EQ(1, can->sdo_write(kLed, 0x2001, 0, &level, 2, &result));
    EXPECT_EQ(1u, result.result);

    // A short reply fills only the bytes it carries and says how many.
    std::uint8_t product[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    ASSERT_EQ(1, can->sdo_read(kLed, 0x1018, 2, product, 4, &result));
    EXPECT_EQ(1u, result.result);
    EXPECT_EQ(2u, result.reserved);
    // Only the 2 bytes the short reply carries are written; product[2] and product[3] keep the
    // 0xAA filler.
    EXPECT_EQ(sim::product_id::kLed & 0xFF, product[0]);
    EXPECT_EQ(0xAA, product[2]);

    // A late reply inside the time-out is still the reply.
    std::uint32_t vendor = 0;
    ASSERT_EQ(1, can->sdo_read(kLed, 0x1018, 1, &vendor, 4, &result));
    EXPECT_EQ(0x56Au, vendor);
}

TEST_F(CanopenTest, ASilentNodeTimesOutAndTheNextTransferWorks)
{
    // The stand-in's own time scale makes its one-second time-out short.
    ASSERT_TRUE(platform::set_env_value("VEXA_SIM_TIME_SCALE", "0.2"));
    connect_operational(kLed);
    // The wildcards cover every object, and the successful read after the time-out shows that the
    // trailing 1 silences only one transfer.
    ASSERT_EQ("ok\n", instrument->execute("fault 61 silent * * 1"));
    std::uint32_t value = 0x55555555;
    SdoResult result{};
    EXPECT_EQ(-3, can->sdo_read(kLed, 0x1018, 2, &value, 4, &result));
    // -3 marks the time-out, and the untouched 0x55555555 shows that nothing was written into the
    // buffer.
    EXPECT_EQ(0x55555555u, value);
    ASSERT_EQ(1, can->sdo_read(kLed, 0x1018, 2, &value, 4, &result));
    EXPECT_EQ(sim::product_id::kLed, value);

    // A node that is gone times out the same way.
    ASSERT_EQ("ok\n", instrument->execute("drop 61"));
    // After drop the node never answers, so a write ends with the same -3 as the silenced read.
    EXPECT_EQ(-3, can->sdo_write(kLed, 0x2001, 0, &value, 2, &result));
}

TEST_F(CanopenTest, ConcurrentTransfersAreSerialisedAndEachGetsItsOwnAnswer)
{
    connect_operational(kBrushMotor);
    std::atomic<int> wrong{0};
    auto reader = [&](std::uint8_t node, std::uint32_t expected) {
        for (int i = 0; i < 50; ++i) {
            std::uint32_t value = 0;
            SdoResult result{};
            // Each thread asks a different node for its product id, so a reply handed to the wrong
            // caller shows up as a wrong value; 50 reads per thread make the two interleave.
            if (can->sdo_read(node, 0x1018, 2, &value, 4, &result) != 1 || value != expected)
                ++wrong;
        }
    };
    std::thread a(reader, kLed, sim::product_id::kLed);
    std::thread b(reader, kBrushMotor, sim::product_id::kBrushMotor);
    a.join();
    b.join();
    EXPECT_EQ(0, wrong.load());
}

}  // namespace
}  // namespace vx::test
