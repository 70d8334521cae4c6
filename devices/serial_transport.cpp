/*
 * Chooses the transport for a port name and adapts the platform's serial port to the SerialLine
 * table. Names with the in-memory prefix go to the in-memory registry and all others to the
 * platform. PlatformLine forwards each operation to the platform call on its handle and owns that
 * handle until it is closed or destroyed.
 */
#include "devices/serial_transport.hpp"

#include <cstring>
#include <new>

#include "devices/memory_line.hpp"

namespace vx::devices {
namespace {

// The platform's serial port behind the table.
class PlatformLine final : public SerialLine {
public:
    explicit PlatformLine(platform::SerialHandle handle) : port_(handle) {}
    ~PlatformLine() override { close(); }

    vx_handle handle() const override { return reinterpret_cast<vx_handle>(port_); }

    // Close marks the handle invalid, so a second close, or the destructor after a close, returns
    // false without a platform call.
    bool close() override
    {
        if (port_ == platform::kInvalidSerial)
            return false;
        const bool closed = platform::serial_close(port_);
        port_ = platform::kInvalidSerial;
        return closed;
    }

    bool set_queues(std::uint32_t in_bytes, std::uint32_t out_bytes) override
    {
        return platform::serial_set_queues(port_, in_bytes, out_bytes);
    }
    bool set_event_mask(bool rx_char) override
    {
        return platform::serial_set_event_mask(port_, rx_char);
    }
    bool get_settings(SerialSettings &settings) override
    {
        return platform::serial_get_settings(port_, settings);
    }
    bool set_settings(const SerialSettings &settings) override
    {
        return platform::serial_set_settings(port_, settings);
    }
    bool get_timeouts(SerialTimeouts &timeouts) override
    {
        return platform::serial_get_timeouts(port_, timeouts);
    }
    bool set_timeouts(const SerialTimeouts &timeouts) override
    {
        return platform::serial_set_timeouts(port_, timeouts);
    }
    bool status(SerialStatus &status) override { return platform::serial_status(port_, status); }
    bool read(void *buffer, std::size_t count, std::size_t &done) override
    {
        return platform::serial_read(port_, buffer, count, done);
    }
    bool write(const void *bytes, std::size_t count, std::size_t &done) override
    {
        return platform::serial_write(port_, bytes, count, done);
    }
    bool purge(bool input, bool output) override
    {
        return platform::serial_purge(port_, input, output);
    }
    bool set_dtr(bool on) override { return platform::serial_set_dtr(port_, on); }

private:
    platform::SerialHandle port_;
};

}  // namespace

std::unique_ptr<SerialLine> open_serial_line(const char *name)
{
    if (name == nullptr)
        return nullptr;
    // Prefix length without the terminating null; the rest of the name selects the registered
    // line, so "mem:probe" opens "probe".
    constexpr std::size_t kPrefix = sizeof kMemoryLinePrefix - 1;
    if (std::strncmp(name, kMemoryLinePrefix, kPrefix) == 0)
        return open_memory_line(name + kPrefix);
    platform::SerialHandle handle = platform::kInvalidSerial;
    if (platform::serial_open(name, handle) != 0)
        return nullptr;
    // nothrow makes an allocation failure return null like a failed open; the open handle has no
    // owner then, so it is closed here.
    auto *line = new (std::nothrow) PlatformLine(handle);
    if (line == nullptr)
        platform::serial_close(handle);
    return std::unique_ptr<SerialLine>(line);
}

bool serial_input_waiting(vx_handle handle)
{
    const std::shared_ptr<SerialLine> line = serial_line_of(handle);
    SerialStatus st;
    // Status also takes and clears pending line errors, so a poll that meets one answers false;
    // holding the shared pointer keeps the line alive during the query.
    return line != nullptr && line->status(st) && st.errors == 0 && st.in_queue > 0;
}

}  // namespace vx::devices
