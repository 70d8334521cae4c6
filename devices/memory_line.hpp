// The in-memory serial line: the far end of a port that the library opens as
// "mem:NAME" (devices/serial_transport.hpp), for tests and fuzz targets.
//
// A test makes a MemoryLine under a name and hands "mem:NAME" to whatever opens a
// port (sio_open, ur_initUZ, wm_comm_open_fd, a controller's configuration). It
// then plays the device:
//   - deliver() queues bytes for the library to read, after what is queued;
//   - pause() puts a silence longer than any time-out between them: a read that
//     needs bytes beyond it ends there, short, as a read on a quiet line ends at
//     its time-out; the pause is then over. A reply delivered in pieces with pauses
//     between is a reply that arrives split across reads;
//   - with nothing queued the line is silent: reads end at once with what they
//     got, as if their time-out had passed. Time does not pass on a memory line,
//     so a test of a ten-second silence takes no time;
//   - written() is everything the library wrote; respond() installs a function
//     that sees each write as it happens (on the writer's thread) and may answer
//     it with deliver(), which is how a simulated device lives on a memory line;
//   - fail_writes() makes writes fail, as on a line that is gone.
// The line keeps the settings, time-outs and DTR state that the library set.
// One port at a time may have the line open, as with a real port.
//
// Thread-safe: the library and the test may use the line from different threads.
// The name is free again when the MemoryLine goes; a port still open on it then
// fails every operation.
#ifndef VEXA_DEVICES_MEMORY_LINE_HPP
#define VEXA_DEVICES_MEMORY_LINE_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "devices/serial_transport.hpp"

namespace vx::devices {

struct MemoryLineState;

class MemoryLine {
public:
    using Bytes = std::vector<std::uint8_t>;
    using Responder = std::function<void(std::span<const std::uint8_t> written)>;

    // Registers the line under name. registered() is false when the name is
    // taken by another line (or empty).
    explicit MemoryLine(const std::string &name);
    ~MemoryLine();
    MemoryLine(const MemoryLine &) = delete;
    MemoryLine &operator=(const MemoryLine &) = delete;

    bool registered() const { return registered_; }
    // The name a port opens: "mem:" and the line's name.
    const std::string &port_name() const { return port_name_; }

    void deliver(std::span<const std::uint8_t> bytes);
    void deliver(const Bytes &bytes) { deliver(std::span<const std::uint8_t>(bytes)); }
    void pause();
    void respond(Responder responder);
    void fail_writes(bool fail);

    Bytes written() const;
    void clear_written();
    // Bytes the library can read before the next pause.
    std::size_t queued() const;
    bool is_open() const;
    SerialSettings settings() const;
    SerialTimeouts timeouts() const;
    bool dtr() const;

private:
    std::shared_ptr<MemoryLineState> state_;
    std::string port_name_;
    bool registered_ = false;
};

// The transport's open: the registered line called name (without the prefix).
std::unique_ptr<SerialLine> open_memory_line(const char *name);

}  // namespace vx::devices

#endif
