// The bridge protocol's framing: messages split anywhere, and the malformed
// streams that must end the connection.
#include <gtest/gtest.h>

#include "sim/canbus/bridge_wire.hpp"

namespace vx::sim::wire {
namespace {

TEST(BridgeWire, FramesSurviveAnySplitOfTheStream)
{
    // A frame with the largest 11-bit COB-ID and a DLC below 8. A node-table reply follows it in
    // the same byte stream, so two message kinds share one stream.
    CanFrame a;
    a.cob_id = 0x7FF;
    a.dlc = 3;
    a.data = {1, 2, 3, 0, 0, 0, 0, 0};
    std::vector<std::uint8_t> stream = encode_frame(a);
    // Only the first body byte is set and the rest are zero, which makes the body 1 +
    // kNodeTableBytes long, the length a reply of that type must have.
    const std::uint8_t table_reply_body[1 + kNodeTableBytes] = {1};
    const auto reply = encode(kReplyFlag | kGetNodeTable, table_reply_body, sizeof table_reply_body);
    stream.insert(stream.end(), reply.begin(), reply.end());
    // Every chunk size is tried, from single bytes up to the whole stream. After each feed all
    // complete messages are drained, so a message split at any boundary must still come out whole.
    for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
        MessageReader reader;
        std::vector<Message> got;
        for (std::size_t i = 0; i < stream.size(); i += piece) {
            reader.feed(&stream[i], std::min(piece, stream.size() - i));
            Message m;
            while (reader.next(m))
                got.push_back(m);
        }
        ASSERT_EQ(2u, got.size()) << piece;
        CanFrame back;
        ASSERT_TRUE(decode_frame(got[0], back));
        EXPECT_EQ(0x7FF, back.cob_id);
        EXPECT_EQ(3, back.dlc);
        EXPECT_EQ(a.data, back.data);
        EXPECT_EQ(kReplyFlag | kGetNodeTable, got[1].type);
        EXPECT_EQ(1 + kNodeTableBytes, got[1].body.size());
    }
}

TEST(BridgeWire, MalformedMessagesFailTheStreamForGood)
{
    // Each case is complete bytes: a type byte, a body length byte, then the body. A frame body is
    // 11 bytes (two COB-ID bytes, the DLC, eight data bytes), so 10 is too short, 0x0800 exceeds
    // 0x7FF and 9 exceeds 8.
    struct Case {
        const char *what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"unknown type", {0x42, 0}},
        {"frame body too short", {kFrame, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"COB-ID above 11 bits", {kFrame, 11, 0x08, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"DLC above 8", {kFrame, 11, 0x01, 0x80, 9, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"request with a body", {kGetFirmware, 1, 0}},
        {"reply of the wrong length", {kReplyFlag | kGetConfig, 2, 1, 0}},
    };
    // A valid request is fed after each bad case. The reader must not return it, which shows that
    // a failure ends the stream for good.
    const auto good = encode(kGetFirmware, nullptr, 0);
    for (const Case &c : cases) {
        MessageReader reader;
        reader.feed(c.bytes.data(), c.bytes.size());
        reader.feed(good.data(), good.size());
        Message m;
        EXPECT_FALSE(reader.next(m)) << c.what;
        EXPECT_TRUE(reader.failed()) << c.what;
        EXPECT_FALSE(reader.next(m)) << c.what << ": nothing after the failure";
    }
}

TEST(BridgeWire, BytesPastTheDlcReadAsZero)
{
    // Type, length 11, the COB-ID as two bytes high first (0x01, 0x81 gives 0x181), DLC 2, then
    // eight data bytes of which only the first two count.
    const std::vector<std::uint8_t> bytes{kFrame, 11, 0x01, 0x81, 2, 0xAA, 0xBB, 0xCC, 0xDD, 0, 0, 0, 0};
    MessageReader reader;
    reader.feed(bytes.data(), bytes.size());
    Message m;
    ASSERT_TRUE(reader.next(m));
    CanFrame f;
    ASSERT_TRUE(decode_frame(m, f));
    EXPECT_EQ(0x181, f.cob_id);
    const std::array<std::uint8_t, 8> expected{0xAA, 0xBB, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(expected, f.data);
}

}  // namespace
}  // namespace vx::sim::wire
