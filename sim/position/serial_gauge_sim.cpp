#include "sim/position/serial_gauge_sim.hpp"

#include <cmath>
#include <cstdio>

namespace vx::sim {

SerialGaugeSim::SerialGaugeSim(World &world, std::string name, int axis, double counts_per_mm)
    : world_(world), name_(std::move(name)), axis_(axis), counts_per_mm_(counts_per_mm)
{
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
    if (request.compare(0, 5, "INIT ") == 0)
        return "OK";
    if (request == "POS?") {
        const double mm = world_.snapshot().stage[static_cast<std::size_t>(axis_)];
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
        pending_.erase(0, end + 1);
        const std::string reply = answer(request);
        if (!reply.empty()) {
            const std::string line = reply + "\r";
            send(Bytes(line.begin(), line.end()));
        }
    }
    if (pending_.size() > 1024)
        pending_.clear();
}

}  // namespace vx::sim
