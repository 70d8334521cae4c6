/*
 * Runs a simulated serial device on the master side of a pseudo-terminal. start opens the pty and
 * launches run, which polls it, appends each read to the received log and hands the chunk to the
 * derived device's on_bytes. send writes back under line_lock_, so a device's own threads can
 * answer while stop closes the line. control handles the shared "send" and "received" requests.
 */
#include "sim/serial/serial_line_sim.hpp"

#include "sim/serial/control_text.hpp"

namespace vx::sim {

namespace {
// Bounds each read, so run notices stopping_ within about this many milliseconds.
constexpr int kPollMs = 50;
}

SerialLineSim::~SerialLineSim()
{
    stop();
}

bool SerialLineSim::start()
{
    // A second start on an open line does nothing and reports success.
    if (master_ != platform::kInvalidPty)
        return true;
    platform::PtyHandle master = platform::kInvalidPty;
    std::string name;
    if (!platform::open_pty(master, name))
        return false;
    {
        std::lock_guard<std::mutex> guard(line_lock_);
        master_ = master;
        port_name_ = name;
    }
    // Cleared before the thread starts, so the loop in run is entered after an earlier stop.
    stopping_ = false;
    if (!thread_.start([this] { run(); })) {
        std::lock_guard<std::mutex> guard(line_lock_);
        platform::close_pty(master_);
        master_ = platform::kInvalidPty;
        return false;
    }
    return true;
}

void SerialLineSim::stop()
{
    if (master_ == platform::kInvalidPty)
        return;
    stopping_ = true;
    // Joined before the pty closes, so run never reads a closed handle.
    thread_.join();
    // A device may still be sending from a thread of its own (reports, timers).
    std::lock_guard<std::mutex> guard(line_lock_);
    platform::close_pty(master_);
    master_ = platform::kInvalidPty;
}

bool SerialLineSim::send(const Bytes &bytes)
{
    std::lock_guard<std::mutex> guard(line_lock_);
    // Refuses to write once stop has closed the line, rather than writing to an invalid handle.
    return master_ != platform::kInvalidPty && platform::pty_write(master_, bytes.data(), bytes.size());
}

Bytes SerialLineSim::received() const
{
    std::lock_guard<std::mutex> guard(received_lock_);
    return received_;
}

std::string SerialLineSim::control(const Words &request)
{
    if (request.size() == 2 && request[0] == "send") {
        const std::optional<Bytes> bytes = bytes_of(request[1]);
        if (!bytes)
            return error_reply("bad bytes");
        return send(*bytes) ? ok_reply() : error_reply("the line is gone");
    }
    if (request.size() == 1 && request[0] == "received")
        return ok_reply({hex_of(received())});
    return error_reply("unknown request: " + join_words(request));
}

void SerialLineSim::run()
{
    std::uint8_t chunk[512];
    while (!stopping_) {
        // A negative count ends the loop, as on a closed or failed line; zero is a poll that timed
        // out.
        const long got = platform::pty_read(master_, chunk, sizeof chunk, kPollMs);
        if (got < 0)
            break;
        if (got == 0)
            continue;
        {
            // Logged before on_bytes runs, so received() already includes a chunk while the device
            // is handling it.
            std::lock_guard<std::mutex> guard(received_lock_);
            received_.insert(received_.end(), chunk, chunk + got);
        }
        on_bytes(chunk, static_cast<std::size_t>(got));
    }
}

}  // namespace vx::sim
