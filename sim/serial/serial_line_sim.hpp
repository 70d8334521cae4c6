// A simulated serial device: it owns the master side of a pseudo-terminal and
// answers, on a thread of its own, what the library writes to the slave. The
// library opens port_name() exactly as it opens a real port.
//
// A device derives from SerialLineSim, handles received bytes in on_bytes (on the
// simulator's thread) and answers with send(). Derived destructors call stop()
// first, so that on_bytes never runs on a half-destroyed object.
//
// control() is the device's side of the control protocol (sim/control/): the
// words of a request after the device's id, answered with a reply line. Every
// device takes "send HEX" (bytes to the library at once) and "received" (all
// the library wrote, as HEX); a device adds its own requests and hands the rest
// to this one.
#ifndef VEXA_SIM_SERIAL_LINE_SIM_H
#define VEXA_SIM_SERIAL_LINE_SIM_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/pty.hpp"
#include "platform/thread.hpp"

namespace vx::sim {

using Bytes = std::vector<std::uint8_t>;

class SerialLineSim {
public:
    SerialLineSim() = default;
    virtual ~SerialLineSim();
    SerialLineSim(const SerialLineSim &) = delete;
    SerialLineSim &operator=(const SerialLineSim &) = delete;

    // Opens the line and starts answering; false where no pseudo-terminal exists.
    bool start();
    void stop();
    const std::string &port_name() const { return port_name_; }

    // Writes bytes to the library at once.
    bool send(const Bytes &bytes);
    // Everything the library has written so far.
    Bytes received() const;

    virtual std::string control(const std::vector<std::string> &request);

protected:
    virtual void on_bytes(const std::uint8_t *bytes, std::size_t count) = 0;

private:
    void run();

    platform::PtyHandle master_ = platform::kInvalidPty;
    std::string port_name_;
    platform::Thread thread_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex received_lock_;
    // Guards the line between send() on any thread and stop().
    std::mutex line_lock_;
    Bytes received_;
};

}  // namespace vx::sim

#endif
