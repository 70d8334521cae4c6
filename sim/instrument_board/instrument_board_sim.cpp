/*
 * Simulates a serial instrument board that receives length-prefixed frames (count byte, payload,
 * additive checksum) and answers each one. on_bytes reassembles whole frames from the byte stream,
 * records each one and counts any checksum mismatch. It then takes the reply from the front of the
 * script queue, or builds it from the default-reply setting. The tests' setters and on_bytes share
 * the queue, the recorded requests and the default under lock_. Replies are collected while that
 * lock is held and sent only after it is released.
 */
#include "sim/instrument_board/instrument_board_sim.hpp"

#include <algorithm>

#include "sim/serial/control_text.hpp"

namespace vx::sim {

namespace {

// Sums the bytes and keeps the low 8 bits, so 0x80 and 0x90 give 0x110, which becomes 0x10.
std::uint8_t checksum(const std::uint8_t *bytes, std::size_t count)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += bytes[i];
    return static_cast<std::uint8_t>(sum);
}

}  // namespace

InstrumentBoardSim::~InstrumentBoardSim()
{
    // The line is stopped here, while the members that on_bytes uses still exist; by the time the
    // base destructor runs they are already destroyed.
    stop();
}

Bytes InstrumentBoardSim::frame(const Bytes &payload)
{
    Bytes out(payload.size() + 2);
    // The count covers the payload plus the checksum, so payload {0x01, 0x02} becomes 03 01 02 03.
    // A payload longer than 254 bytes does not fit the count byte.
    out[0] = static_cast<std::uint8_t>(payload.size() + 1);
    std::copy(payload.begin(), payload.end(), out.begin() + 1);
    out.back() = checksum(payload.data(), payload.size());
    return out;
}

Bytes InstrumentBoardSim::corrupt(Bytes framed)
{
    // Only the checksum byte is bumped by one, wrapping at 0xFF; an empty input is returned
    // unchanged.
    if (!framed.empty())
        framed.back() = static_cast<std::uint8_t>(framed.back() + 1);
    return framed;
}

void InstrumentBoardSim::script(const Bytes &raw)
{
    std::lock_guard<std::mutex> guard(lock_);
    script_.push_back(raw);
}

void InstrumentBoardSim::set_default(DefaultReply reply, const Bytes &echo_data)
{
    std::lock_guard<std::mutex> guard(lock_);
    default_reply_ = reply;
    echo_data_ = echo_data;
}

bool InstrumentBoardSim::unsolicited(const Bytes &payload)
{
    // Returns false when send cannot put the frame on the line; control reports this as "the line
    // is gone".
    return send(frame(payload));
}

std::vector<Bytes> InstrumentBoardSim::requests() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

int InstrumentBoardSim::bad_checksums() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return bad_checksums_;
}

std::string InstrumentBoardSim::control(const Words &request)
{
    const std::string verb = request.empty() ? std::string() : request[0];
    // The hex bytes are always read from the last word, so "default echo HEX" takes its data from
    // the third word and the other verbs from the second.
    const std::optional<Bytes> bytes = request.size() >= 2 ? bytes_of(request.back()) : std::nullopt;
    if (request.size() == 2 && (verb == "script" || verb == "unsolicited")) {
        if (!bytes)
            return error_reply("bad bytes");
        if (verb == "unsolicited")
            return unsolicited(*bytes) ? ok_reply() : error_reply("the line is gone");
        script(*bytes);
        return ok_reply();
    }
    if (verb == "default" && request.size() == 2 && request[1] == "ack") {
        set_default(DefaultReply::kAcknowledge);
        return ok_reply();
    }
    if (verb == "default" && request.size() == 2 && request[1] == "silence") {
        set_default(DefaultReply::kSilence);
        return ok_reply();
    }
    if (verb == "default" && request.size() == 3 && request[1] == "echo" && bytes) {
        set_default(DefaultReply::kEchoCommand, *bytes);
        return ok_reply();
    }
    if (verb == "requests" && request.size() == 1) {
        Words frames;
        for (const Bytes &r : requests())
            frames.push_back(hex_of(r));
        return ok_reply(frames);
    }
    if (verb == "bad_checksums" && request.size() == 1)
        return ok_reply({std::to_string(bad_checksums())});
    // Any other request, including a known verb with the wrong number of words, goes to the base
    // class.
    return SerialLineSim::control(request);
}

void InstrumentBoardSim::on_bytes(const std::uint8_t *bytes, std::size_t count)
{
    std::vector<Bytes> replies;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Bytes left over from earlier calls stay in pending_ until their frame is complete.
        pending_.insert(pending_.end(), bytes, bytes + count);
        // Whole frames only: a command may arrive in pieces.
        while (!pending_.empty() && pending_.size() > pending_[0]) {
            // A frame is n + 1 bytes long, counting its own count byte. Example: 03 10 20 30 has n
            // = 3, payload 10 20 and checksum 0x30.
            const std::size_t n = pending_[0];
            Bytes request(pending_.begin(), pending_.begin() + static_cast<long>(n) + 1);
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(n) + 1);
            // A bare zero count byte is dropped without being recorded or answered.
            if (n == 0)
                continue;
            // A frame with a wrong checksum is still recorded and answered; it only adds to the
            // counter.
            if (checksum(request.data() + 1, n - 1) != request[n])
                ++bad_checksums_;
            requests_.push_back(request);
            // Scripted replies are used up one per command, in the order they were added, before
            // the default is used again. An empty scripted reply is skipped when sending, so the
            // board stays silent for that command.
            if (!script_.empty()) {
                replies.push_back(script_.front());
                script_.pop_front();
            } else if (default_reply_ == DefaultReply::kAcknowledge) {
                replies.push_back(frame({0xFF}));
            } else if (default_reply_ == DefaultReply::kEchoCommand) {
                // The echoed command code is the first payload byte. A frame with n = 1 holds only
                // a checksum, so 0 is echoed instead. kSilence falls through and adds no reply.
                Bytes payload{n >= 2 ? request[1] : std::uint8_t{0}};
                payload.insert(payload.end(), echo_data_.begin(), echo_data_.end());
                replies.push_back(frame(payload));
            }
        }
    }
    // Sending happens outside lock_, so a slow or blocking send does not stall the test's setters
    // and getters.
    for (const Bytes &reply : replies) {
        if (!reply.empty())
            send(reply);
    }
}

}  // namespace vx::sim
