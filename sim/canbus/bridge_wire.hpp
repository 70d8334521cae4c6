// The bridge's wire protocol: how a bus master talks to a network CAN bridge
// over one TCP connection.
//
// The bridge is a gateway. Every CAN frame it sees on the bus goes to the
// connected master, and every frame the master sends goes onto the bus; the
// bridge does not interpret SDO, PDO or NMT traffic (its own CANopen objects
// answer on the bus at node 127 like any node's). Besides frames, the master
// asks the bridge about itself with management requests, one at a time; each
// gets exactly one reply, which may arrive between bus frames.
//
// Every message, in both directions, is
//
//     +------+--------+---------------------+
//     | type | length | body (length bytes) |
//     +------+--------+---------------------+
//       1 B    1 B       0-255 B
//
// Multi-byte numbers in bodies are big-endian, as on most network protocols.
//
//  type  direction        body
//  0x01  both             CAN frame: COB-ID (2 B, 11 bits: 0-0x7FF), DLC (1 B,
//                         0-8), data (8 B; bytes past the DLC are zero). 11 B.
//  0x10  master->bridge   firmware version?           (empty)
//  0x11  master->bridge   configuration pair?         (empty)
//  0x12  master->bridge   set configuration pair: node ID (1 B), bit rate in
//                         kbit/s (4 B); it takes effect at the next connection
//  0x13  master->bridge   last error?                 (empty)
//  0x14  master->bridge   reset: the bridge answers, closes the connection and
//                         refuses connections while it restarts
//  0x15  master->bridge   node table?                 (empty)
//  0x16  master->bridge   digital output: value (1 B) (the same byte as object
//                         0x6200 sub-index 1 of its node)
//  0x17  master->bridge   digital output?             (empty)
//  0x80 | request type    bridge->master reply: status (1 B: 1 done, 0 refused),
//                         then the request's answer:
//                           firmware    major (1 B), minor (1 B)
//                           config      node ID (1 B), bit rate (4 B)
//                           last error  error (4 B, 0 = none)
//                           node table  128 B, one per node ID: 0 = not heard,
//                                       else the NMT state of its last
//                                       heartbeat (0x7F pre-operational,
//                                       0x05 operational, 0x04 stopped)
//                           digital output?  value (1 B)
//                           the others  nothing
//
// A message of an unknown type, a frame with a COB-ID above 0x7FF or a DLC
// above 8, or a body of the wrong length is a protocol error: the receiving side
// closes the connection, since it can no longer trust where the next message
// begins.
#ifndef VEXA_SIM_CANBUS_BRIDGE_WIRE_HPP
#define VEXA_SIM_CANBUS_BRIDGE_WIRE_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vx::sim::wire {

enum MessageType : std::uint8_t {
    kFrame = 0x01,
    kGetFirmware = 0x10,
    kGetConfig = 0x11,
    kSetConfig = 0x12,
    kGetLastError = 0x13,
    kReset = 0x14,
    kGetNodeTable = 0x15,
    kSetDigitalOut = 0x16,
    kGetDigitalOut = 0x17,
    kReplyFlag = 0x80,
};

constexpr std::size_t kHeaderBytes = 2;
constexpr std::size_t kMaxBody = 255;
constexpr std::size_t kFrameBody = 11;
constexpr std::uint16_t kMaxCobId = 0x7FF;
constexpr std::size_t kNodeTableBytes = 128;

// NMT states as heartbeats carry them.
constexpr std::uint8_t kNmtBootUp = 0x00;
constexpr std::uint8_t kNmtStopped = 0x04;
constexpr std::uint8_t kNmtOperational = 0x05;
constexpr std::uint8_t kNmtPreOperational = 0x7F;

struct CanFrame {
    std::uint16_t cob_id = 0;
    std::uint8_t dlc = 0;
    std::array<std::uint8_t, 8> data{};
};

struct Message {
    std::uint8_t type = 0;
    std::vector<std::uint8_t> body;
};

// The encoded message, header included.
std::vector<std::uint8_t> encode(std::uint8_t type, const std::uint8_t *body, std::size_t count);
std::vector<std::uint8_t> encode_frame(const CanFrame &frame);
// The frame in a message of type kFrame; false when the body is not a valid
// frame.
bool decode_frame(const Message &message, CanFrame &frame);
// Whether type is one this protocol knows and body fits it.
bool well_formed(std::uint8_t type, std::size_t body_length);

// Splits a byte stream into messages. Feed it what the connection delivers, in
// any pieces; take complete messages with next(). After a protocol error it
// stays failed and delivers nothing more.
class MessageReader {
public:
    void feed(const std::uint8_t *bytes, std::size_t count);
    // The next complete message; false when none is complete yet (or failed()).
    bool next(Message &out);
    bool failed() const { return failed_; }

private:
    std::vector<std::uint8_t> pending_;
    std::size_t start_ = 0;
    bool failed_ = false;
};

}  // namespace vx::sim::wire

#endif
