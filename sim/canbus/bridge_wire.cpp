// The bridge protocol's framing. The reader keeps unconsumed bytes in one buffer
// and compacts it only when the consumed part dominates, so a burst of frames
// costs one copy per message, not one per byte.
#include "sim/canbus/bridge_wire.hpp"

#include <cstring>

#include "core/byte_order.hpp"

namespace vx::sim::wire {

std::vector<std::uint8_t> encode(std::uint8_t type, const std::uint8_t *body, std::size_t count)
{
    if (count > kMaxBody)
        return {};
    // Sized once and copied: GCC's -O3 sees an overread in a range insert
    // after reserve that cannot happen.
    std::vector<std::uint8_t> out(kHeaderBytes + count);
    out[0] = type;
    out[1] = static_cast<std::uint8_t>(count);
    if (count > 0)
        std::memcpy(out.data() + kHeaderBytes, body, count);
    return out;
}

std::vector<std::uint8_t> encode_frame(const CanFrame &frame)
{
    std::uint8_t body[kFrameBody] = {};
    store_be<std::uint16_t>(body, frame.cob_id);
    body[2] = frame.dlc;
    for (std::size_t i = 0; i < frame.dlc && i < 8; ++i)
        body[3 + i] = frame.data[i];
    return encode(kFrame, body, sizeof body);
}

bool decode_frame(const Message &message, CanFrame &frame)
{
    if (message.type != kFrame || message.body.size() != kFrameBody)
        return false;
    const auto cob_id = load_be<std::uint16_t>(message.body.data());
    const std::uint8_t dlc = message.body[2];
    if (cob_id > kMaxCobId || dlc > 8)
        return false;
    frame.cob_id = cob_id;
    frame.dlc = dlc;
    for (std::size_t i = 0; i < 8; ++i)
        frame.data[i] = i < dlc ? message.body[3 + i] : 0;
    return true;
}

bool well_formed(std::uint8_t type, std::size_t body_length)
{
    switch (type) {
    case kFrame:
        return body_length == kFrameBody;
    case kGetFirmware:
    case kGetConfig:
    case kGetLastError:
    case kReset:
    case kGetNodeTable:
    case kGetDigitalOut:
        return body_length == 0;
    case kSetConfig:
        return body_length == 5;
    case kSetDigitalOut:
        return body_length == 1;
    case kReplyFlag | kGetFirmware:
        return body_length == 3;
    case kReplyFlag | kGetConfig:
        return body_length == 6;
    case kReplyFlag | kGetLastError:
        return body_length == 5;
    case kReplyFlag | kGetNodeTable:
        return body_length == 1 + kNodeTableBytes;
    case kReplyFlag | kGetDigitalOut:
        return body_length == 2;
    case kReplyFlag | kSetConfig:
    case kReplyFlag | kReset:
    case kReplyFlag | kSetDigitalOut:
        return body_length == 1;
    default:
        return false;
    }
}

void MessageReader::feed(const std::uint8_t *bytes, std::size_t count)
{
    if (failed_ || count == 0)
        return;
    if (start_ > 0 && start_ * 2 >= pending_.size()) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    pending_.insert(pending_.end(), bytes, bytes + count);
}

bool MessageReader::next(Message &out)
{
    if (failed_ || pending_.size() - start_ < kHeaderBytes)
        return false;
    const std::uint8_t type = pending_[start_];
    const std::size_t length = pending_[start_ + 1];
    // The header alone tells whether the message can be valid: fail at once
    // rather than wait for a body that would be thrown away.
    if (!well_formed(type, length)) {
        failed_ = true;
        pending_.clear();
        start_ = 0;
        return false;
    }
    if (pending_.size() - start_ < kHeaderBytes + length)
        return false;
    const auto body = pending_.begin() + static_cast<std::ptrdiff_t>(start_ + kHeaderBytes);
    out.type = type;
    out.body.assign(body, body + static_cast<std::ptrdiff_t>(length));
    start_ += kHeaderBytes + length;
    if (type == kFrame) {
        CanFrame frame;
        if (!decode_frame(out, frame)) {
            failed_ = true;
            pending_.clear();
            start_ = 0;
            return false;
        }
    }
    return true;
}

}  // namespace vx::sim::wire
