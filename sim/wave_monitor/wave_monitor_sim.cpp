/*
 * Simulates a wave monitor on a serial line. on_bytes gathers bytes into commands at each carriage
 * return and logs each one. It then replies with the next scripted bytes if any are queued,
 * otherwise with what answer() builds from the current state. Tests change that state through the
 * setters or through control(), which turns text requests into the same setter calls. lock_ guards
 * all of it, so test threads and line traffic can interleave.
 */
#include "sim/wave_monitor/wave_monitor_sim.hpp"

#include <bit>
#include <cstring>

#include "sim/serial/control_text.hpp"

namespace vx::sim {

namespace {

// Bit 15 of status word 0 mirrors the laser in MS? and is the whole LO? answer; bit 30 of word 0
// picks the long CC? form.
constexpr std::uint32_t kLaserBit = 1u << 15;
constexpr std::uint32_t kFullCalBit = 1u << 30;

// Little-endian: 0x01020304 goes out as 04 03 02 01.
void put32(Bytes &out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_float(Bytes &out, float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    put32(out, bits);
}

}  // namespace

// stop() runs here, while lock_, the script queue and the other members on_bytes reads still
// exist.
WaveMonitorSim::~WaveMonitorSim()
{
    stop();
}

void WaveMonitorSim::set_status(const std::array<std::uint32_t, 9> &words)
{
    std::lock_guard<std::mutex> guard(lock_);
    status_ = words;
}

void WaveMonitorSim::set_calibration(const Calibration &cal)
{
    std::lock_guard<std::mutex> guard(lock_);
    cal_ = cal;
}

// A direct switch: state and target agree at once, and any countdown left by an earlier LO= is
// dropped.
void WaveMonitorSim::set_laser(bool on)
{
    std::lock_guard<std::mutex> guard(lock_);
    laser_on_ = on;
    laser_target_ = on;
    polls_left_ = 0;
}

void WaveMonitorSim::set_laser_polls(int polls)
{
    std::lock_guard<std::mutex> guard(lock_);
    laser_polls_ = polls;
}

void WaveMonitorSim::set_ramp_answer(std::int32_t a, std::int32_t b)
{
    std::lock_guard<std::mutex> guard(lock_);
    ramp_answer_[0] = a;
    ramp_answer_[1] = b;
}

void WaveMonitorSim::script(const Bytes &raw)
{
    std::lock_guard<std::mutex> guard(lock_);
    script_.push_back(raw);
}

void WaveMonitorSim::nak(const std::string &command)
{
    std::lock_guard<std::mutex> guard(lock_);
    naks_.insert(command);
}

std::vector<std::string> WaveMonitorSim::commands() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return commands_;
}

bool WaveMonitorSim::laser_on() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return laser_on_;
}

// Called with lock_ held.
Bytes WaveMonitorSim::answer(const std::string &command)
{
    // head is the text up to and including the first '=', or the whole command when there is none:
    // LO=1 gives LO=, MS? gives MS?. A NAK entry matches the head or the exact command, so
    // nak("LO=") refuses every LO= while nak("LO=1") refuses only that one.
    const std::string head = command.substr(0, command.find('=') == std::string::npos
                                                   ? command.size()
                                                   : command.find('=') + 1);
    if (naks_.count(head) != 0 || naks_.count(command) != 0)
        return Bytes{kNak};
    Bytes out;
    if (command == "LO?") {
        // The query that brings the countdown to zero already reports the new state: with the
        // default of one poll, LO=1 then LO? answers on. kNever leaves polls_left_ at -1, which
        // never passes the test.
        if (polls_left_ > 0 && --polls_left_ == 0)
            laser_on_ = laser_target_;
        put32(out, laser_on_ ? kLaserBit : 0);
    } else if (head == "LO=") {
        // Any value but exactly 0 asks for on, an empty one included; the reply is a bare ACK.
        laser_target_ = command.substr(3) != "0";
        polls_left_ = laser_polls_;
        if (laser_polls_ == 0)
            laser_on_ = laser_target_;
    } else if (command == "MS?") {
        for (int i = 0; i < 9; ++i) {
            std::uint32_t w = status_[static_cast<std::size_t>(i)];
            if (i == 0)
                w = laser_on_ ? (w | kLaserBit) : (w & ~kLaserBit);
            put32(out, w);
        }
    } else if (command == "CC?") {
        // Full form: 4 gains, the system gain, 4 16-bit offsets and 3 phases, 16 + 4 + 8 + 12 = 40
        // bytes before the ACK; the short form is the system gain alone, 4 bytes.
        if ((status_[0] & kFullCalBit) != 0) {
            for (float g : cal_.adc_gain)
                put_float(out, g);
            put_float(out, cal_.system_gain);
            for (std::uint16_t o : cal_.adc_offset) {
                out.push_back(static_cast<std::uint8_t>(o));
                out.push_back(static_cast<std::uint8_t>(o >> 8));
            }
            for (float p : cal_.phase_offset)
                put_float(out, p);
        } else {
            put_float(out, cal_.system_gain);
        }
    } else if (head == "RR=") {
        put32(out, static_cast<std::uint32_t>(ramp_answer_[0]));
        put32(out, static_cast<std::uint32_t>(ramp_answer_[1]));
    } else if (head != "CL=" && head != "SS=") {
        return Bytes{kNak};
    }
    out.push_back(kAck);
    return out;
}

namespace {

// The request's words from index first on as 32-bit values; false when one is
// not a number of that range.
template <std::size_t N>
bool words_of(const Words &request, std::size_t first, std::array<std::uint32_t, N> &out)
{
    if (request.size() != first + N)
        return false;
    for (std::size_t i = 0; i < N; ++i) {
        const std::optional<std::int64_t> v = number_of(request[first + i]);
        // Signed and unsigned 32-bit spellings are both accepted; a negative value wraps, so -1
        // becomes 0xFFFFFFFF.
        if (!v || *v < -2147483648LL || *v > 4294967295LL)
            return false;
        out[i] = static_cast<std::uint32_t>(*v);
    }
    return true;
}

}  // namespace

std::string WaveMonitorSim::control(const Words &request)
{
    // A verb whose arguments do not fit falls through to SerialLineSim::control, except status and
    // calibration, which reply with their own error.
    const std::string verb = request.empty() ? std::string() : request[0];
    if (verb == "status") {
        std::array<std::uint32_t, 9> words{};
        if (!words_of(request, 1, words))
            return error_reply("status takes nine words");
        set_status(words);
        return ok_reply();
    }
    if (verb == "calibration") {
        // Words follow the CC? full form: 0-3 ADC gains, 4 system gain, 5-8 offsets cut to their
        // low 16 bits, 9-11 phase offsets.
        std::array<std::uint32_t, 12> v{};
        if (!words_of(request, 1, v))
            return error_reply("calibration takes twelve words");
        Calibration cal;
        for (std::size_t i = 0; i < 4; ++i) {
            cal.adc_gain[i] = std::bit_cast<float>(v[i]);
            cal.adc_offset[i] = static_cast<std::uint16_t>(v[5 + i]);
        }
        cal.system_gain = std::bit_cast<float>(v[4]);
        for (std::size_t i = 0; i < 3; ++i)
            cal.phase_offset[i] = std::bit_cast<float>(v[9 + i]);
        set_calibration(cal);
        return ok_reply();
    }
    std::array<std::uint32_t, 1> one{};
    if (verb == "laser" && words_of(request, 1, one)) {
        set_laser(one[0] != 0);
        return ok_reply();
    }
    if (verb == "laser_polls" && words_of(request, 1, one)) {
        // laser_polls -1 arrives as 0xFFFFFFFF and casts back to -1, which is kNever.
        set_laser_polls(static_cast<std::int32_t>(one[0]));
        return ok_reply();
    }
    std::array<std::uint32_t, 2> two{};
    if (verb == "ramp_answer" && words_of(request, 1, two)) {
        set_ramp_answer(static_cast<std::int32_t>(two[0]), static_cast<std::int32_t>(two[1]));
        return ok_reply();
    }
    const std::optional<Bytes> bytes = request.size() == 2 ? bytes_of(request[1]) : std::nullopt;
    if (verb == "script" && bytes) {
        script(*bytes);
        return ok_reply();
    }
    if (verb == "nak" && bytes) {
        nak(std::string(bytes->begin(), bytes->end()));
        return ok_reply();
    }
    if (verb == "commands" && request.size() == 1) {
        Words texts;
        for (const std::string &c : commands())
            texts.push_back(hex_of(Bytes(c.begin(), c.end())));
        return ok_reply(texts);
    }
    if (verb == "laser_on" && request.size() == 1)
        return ok_reply({laser_on() ? "1" : "0"});
    return SerialLineSim::control(request);
}

void WaveMonitorSim::on_bytes(const std::uint8_t *bytes, std::size_t count)
{
    // Replies are collected under the lock and sent only after it is released, so setters and
    // commands() on other threads never wait behind a send.
    std::vector<Bytes> replies;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (std::size_t i = 0; i < count; ++i) {
            if (bytes[i] != 0x0D) {
                // pending_ persists across calls, so a command split over several reads is whole
                // at its carriage return; a lone carriage return makes an empty command, which
                // answer NAKs.
                pending_.push_back(static_cast<char>(bytes[i]));
                continue;
            }
            const std::string command = pending_;
            pending_.clear();
            commands_.push_back(command);
            // A scripted reply replaces answer() entirely, so the command changes no state and NAK
            // entries are not consulted; the command is still logged.
            if (!script_.empty()) {
                replies.push_back(script_.front());
                script_.pop_front();
            } else {
                replies.push_back(answer(command));
            }
        }
    }
    for (const Bytes &reply : replies) {
        // An empty scripted reply sends nothing, which is how a test makes the device fall silent.
        if (!reply.empty())
            send(reply);
    }
}

}  // namespace vx::sim
