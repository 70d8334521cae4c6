/*
 * Simulates a serial gauge that answers carriage-return-terminated text requests from the world
 * model's stage. on_bytes splits the incoming stream into lines and passes each one to answer,
 * which logs it and builds the reply under the lock. The fault setters and the control verbs
 * change the same locked state. A one-shot silence or error takes effect on the next request only.
 */
#include "sim/position/serial_gauge_sim.hpp"

#include <cmath>
#include <cstdio>

#include "sim/motion_controller/control_words.hpp"
#include "sim/serial/control_text.hpp"

namespace vx::sim {

SerialGaugeSim::SerialGaugeSim(World &world, std::string name, int axis, double counts_per_mm)
    : world_(world), name_(std::move(name)), axis_(axis), counts_per_mm_(counts_per_mm)
{
}

void SerialGaugeSim::configure(const std::string &name, int axis, double counts_per_mm)
{
    std::lock_guard<std::mutex> guard(lock_);
    name_ = name;
    axis_ = axis;
    counts_per_mm_ = counts_per_mm;
}

SerialGaugeSim::~SerialGaugeSim()
{
    stop();
}

void SerialGaugeSim::error_next(int code)
{
    std::lock_guard<std::mutex> guard(lock_);
    error_ = code;
}

void SerialGaugeSim::silence_next()
{
    std::lock_guard<std::mutex> guard(lock_);
    silence_ = true;
}

std::vector<std::string> SerialGaugeSim::requests() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

std::string SerialGaugeSim::answer(const std::string &request)
{
    std::lock_guard<std::mutex> guard(lock_);
    requests_.push_back(request);
    // Silence is checked before the error, so when both are set, the first request gets no reply
    // and the error goes to the one after it.
    if (silence_) {
        silence_ = false;
        return std::string();
    }
    if (error_ != 0) {
        const int code = error_;
        error_ = 0;
        return "ERR " + std::to_string(code);
    }
    if (request == "ID?")
        return "ID " + name_;
    // Only the prefix is checked; the argument is not used.
    if (request.compare(0, 5, "INIT ") == 0)
        return "OK";
    // The axis is checked against 0 to 7. With an axis outside that range, POS? falls through to
    // "ERR 1", the same reply as for any unknown request.
    if (request == "POS?" && axis_ >= 0 && axis_ < 8) {
        const double mm = world_.snapshot().stage[static_cast<std::size_t>(axis_)];
        // For example, 12.5 mm at 1000 counts/mm answers "POS 12500"; with counts_per_mm 0 the
        // answer is "POS 12.500000".
        if (counts_per_mm_ > 0)
            return "POS " + std::to_string(std::llround(mm * counts_per_mm_));
        char text[64];
        // The gauge's own number format: a '.' whatever the host's locale.
        std::snprintf(text, sizeof text, "POS %.6f", mm);
        for (char *p = text; *p != '\0'; ++p) {
            if (*p == ',')
                *p = '.';
        }
        return text;
    }
    return "ERR 1";
}

void SerialGaugeSim::on_bytes(const std::uint8_t *bytes, std::size_t count)
{
    pending_.append(reinterpret_cast<const char *>(bytes), count);
    for (;;) {
        const std::size_t end = pending_.find('\r');
        if (end == std::string::npos)
            break;
        const std::string request = pending_.substr(0, end);
        // The carriage return is consumed with the request and is not part of the text that answer
        // sees or logs.
        pending_.erase(0, end + 1);
        const std::string reply = answer(request);
        // An empty reply is how silence works: nothing at all is sent back.
        if (!reply.empty()) {
            const std::string line = reply + "\r";
            send(Bytes(line.begin(), line.end()));
        }
    }
    // Text without a carriage return is kept for the next call. Once more than 1024 bytes build
    // up, all of it is dropped.
    if (pending_.size() > 1024)
        pending_.clear();
}

std::string SerialGaugeSim::control(const std::vector<std::string> &request)
{
    const std::string verb = request.empty() ? std::string() : request[0];
    const std::optional<std::int64_t> n1 = request.size() > 1 ? number_of(request[1]) : std::nullopt;
    if (verb == "configure" && request.size() == 4) {
        // The name arrives in hexadecimal and is decoded as bytes, so it may contain spaces.
        const std::optional<Bytes> name = bytes_of(request[1]);
        const std::optional<std::int64_t> axis = number_of(request[2]);
        const std::optional<double> cpm = real_of(request[3]);
        if (!name || !axis || !cpm)
            return error_reply("configure NAME AXIS CPM");
        configure(std::string(name->begin(), name->end()), static_cast<int>(*axis), *cpm);
        return ok_reply();
    }
    if (verb == "error_next" && n1) {
        error_next(static_cast<int>(*n1));
        return ok_reply();
    }
    if (verb == "silence_next") {
        silence_next();
        return ok_reply();
    }
    if (verb == "requests") {
        Words texts;
        for (const std::string &r : requests())
            texts.push_back(hex_of(Bytes(r.begin(), r.end())));
        return ok_reply(texts);
    }
    if (verb == "stage" && n1 && *n1 >= 0 && *n1 < 8)
        return ok_reply({real_word(world_.snapshot().stage[static_cast<std::size_t>(*n1)])});
    // set_stage needs exactly three words. n1 is parsed for every verb, but it is only used after
    // each branch checks it.
    const std::optional<double> mm = request.size() == 3 ? real_of(request[2]) : std::nullopt;
    if (verb == "set_stage" && n1 && *n1 >= 0 && *n1 < 8 && mm) {
        world_.update([&](WorldState &w) { w.stage[static_cast<std::size_t>(*n1)] = *mm; });
        return ok_reply();
    }
    // Any unrecognised verb, or a known verb with bad arguments, goes to the base line simulator.
    return SerialLineSim::control(request);
}

}  // namespace vx::sim
