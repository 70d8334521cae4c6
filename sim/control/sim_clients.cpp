/*
 * Gives each test-side client a device made through the channel, and turns the client's calls into
 * request lines prefixed with the device's id. start must succeed before anything else: until then
 * call returns nothing, so every request fails. The destructor closes the device again through the
 * same channel, which is why the channel must outlive the client.
 */
#include "sim/control/sim_clients.hpp"

#include <bit>

namespace vx::sim {

DeviceClient::~DeviceClient()
{
    // The reply to close is ignored; a client never started sends nothing.
    if (channel_ != nullptr)
        channel_->call(join_words({"close", id_}));
}

bool DeviceClient::start(ControlChannel &channel)
{
    // A client is bound to one device; a second start fails without sending anything.
    if (channel_ != nullptr)
        return false;
    const std::optional<Words> words = ok_words(channel.call(join_words({"open", kind_})));
    // The reply must be at least ok ID PORT; the channel is kept only after such a reply, so a
    // failed start leaves the client unstarted.
    if (!words || words->size() < 2)
        return false;
    channel_ = &channel;
    id_ = (*words)[0];
    port_ = (*words)[1];
    // A third word other than wine is ignored.
    through_wine_ = words->size() > 2 && (*words)[2] == "wine";
    return true;
}

std::optional<Words> DeviceClient::call(const Words &request)
{
    if (channel_ == nullptr)
        return std::nullopt;
    // For id 2 and request received, the line sent is "2 received".
    Words line{id_};
    line.insert(line.end(), request.begin(), request.end());
    return ok_words(channel_->call(join_words(line)));
}

bool DeviceClient::send(const Bytes &bytes)
{
    return done({"send", hex_of(bytes)});
}

Bytes DeviceClient::received()
{
    const std::optional<Words> words = call({"received"});
    // Expects a single hex word; a failed call or any other shape gives no bytes, which looks the
    // same as nothing received.
    const std::optional<Bytes> bytes =
        words && words->size() == 1 ? bytes_of((*words)[0]) : std::nullopt;
    return bytes ? *bytes : Bytes{};
}

bool BoardSimClient::set_default(DefaultReply reply, const Bytes &echo_data)
{
    switch (reply) {
    case DefaultReply::kAcknowledge:
        return done({"default", "ack"});
    case DefaultReply::kSilence:
        return done({"default", "silence"});
    case DefaultReply::kEchoCommand:
        return done({"default", "echo", hex_of(echo_data)});
    }
    // Reached only for a value outside the three listed; nothing is sent then.
    return false;
}

std::vector<Bytes> BoardSimClient::requests()
{
    std::vector<Bytes> frames;
    const std::optional<Words> words = call({"requests"});
    for (const std::string &w : words ? *words : Words{}) {
        if (const std::optional<Bytes> bytes = bytes_of(w))
            frames.push_back(*bytes);
    }
    return frames;
}

int BoardSimClient::bad_checksums()
{
    const std::optional<Words> words = call({"bad_checksums"});
    const std::optional<std::int64_t> n =
        words && words->size() == 1 ? number_of((*words)[0]) : std::nullopt;
    // -1 marks a failed call, since zero is a real count.
    return n ? static_cast<int>(*n) : -1;
}

bool WaveMonitorSimClient::set_status(const std::array<std::uint32_t, 9> &words)
{
    Words request{"status"};
    // The nine status words are sent in decimal, in array order.
    for (std::uint32_t w : words)
        request.push_back(std::to_string(w));
    return done(request);
}

bool WaveMonitorSimClient::set_calibration(const Calibration &cal)
{
    Words request{"calibration"};
    // Floats go as the decimal of their bit pattern, so the device gets the exact value; 1.0f
    // travels as 1065353216. The order is the ADC gains, the system gain, the ADC offsets, then
    // the phase offsets.
    for (float g : cal.adc_gain)
        request.push_back(std::to_string(std::bit_cast<std::uint32_t>(g)));
    request.push_back(std::to_string(std::bit_cast<std::uint32_t>(cal.system_gain)));
    for (std::uint16_t o : cal.adc_offset)
        request.push_back(std::to_string(o));
    for (float p : cal.phase_offset)
        request.push_back(std::to_string(std::bit_cast<std::uint32_t>(p)));
    return done(request);
}

std::vector<std::string> WaveMonitorSimClient::commands()
{
    std::vector<std::string> texts;
    const std::optional<Words> words = call({"commands"});
    for (const std::string &w : words ? *words : Words{}) {
        if (const std::optional<Bytes> bytes = bytes_of(w))
            texts.emplace_back(bytes->begin(), bytes->end());
    }
    return texts;
}

bool WaveMonitorSimClient::laser_on()
{
    const std::optional<Words> words = call({"laser_on"});
    // Only a reply of exactly 1 counts as on; a failed call reads as off.
    return words && words->size() == 1 && (*words)[0] == "1";
}

}  // namespace vx::sim
