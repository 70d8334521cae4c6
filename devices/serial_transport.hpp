// The byte transport under the serial-port layer (sio_ operations).
//
// Every serial device of the library (instrument boards, the wave monitor, serial
// motion controllers and position instruments) reaches its line through the sio_
// operations, and they reach the line through one small table of operations,
// SerialLine, with the comm-port semantics of platform/serial.hpp: DCB-like
// settings, the read and write time-outs (a read that runs out of time returns
// true with fewer bytes), queue counts, purge, DTR. Two transports implement it:
//
//   - the platform's serial port (platform/serial.hpp), for every ordinary port
//     name: COM3, \\.\COM12, /dev/ttyS0, /dev/pts/7;
//   - the in-memory line (devices/memory_line.hpp), for names "mem:NAME": a test or
//     a fuzz target registers a MemoryLine under NAME, scripts what the device
//     sends and reads what the library wrote, without a port or a thread.
//
// sio_open picks the transport by the name, keeps the open line under the handle
// it stores in the port record and closes it in sio_close. For a platform port
// the handle is the platform's own port handle, as the records have always held
// it; for an in-memory line it is the address of the line's port object.
#ifndef VEXA_DEVICES_SERIAL_TRANSPORT_HPP
#define VEXA_DEVICES_SERIAL_TRANSPORT_HPP

#include <cstddef>
#include <cstdint>
#include <memory>

#include "devices/devices_record.h"
#include "platform/serial.hpp"

namespace vx::devices {

using platform::SerialSettings;
using platform::SerialStatus;
using platform::SerialTimeouts;

// One open line. The operations return false when the transport failed; a read
// or write that ran out of time is not a failure (done tells what moved).
class SerialLine {
public:
    virtual ~SerialLine() = default;

    // The handle the sio_ layer stores in the port record for this line.
    virtual vx_handle handle() const = 0;
    // Closes the line; later operations fail.
    virtual bool close() = 0;

    virtual bool set_queues(std::uint32_t in_bytes, std::uint32_t out_bytes) = 0;
    virtual bool set_event_mask(bool rx_char) = 0;
    virtual bool get_settings(SerialSettings &settings) = 0;
    virtual bool set_settings(const SerialSettings &settings) = 0;
    virtual bool get_timeouts(SerialTimeouts &timeouts) = 0;
    virtual bool set_timeouts(const SerialTimeouts &timeouts) = 0;
    // Takes and clears pending line errors, with the queue counts.
    virtual bool status(SerialStatus &status) = 0;
    virtual bool read(void *buffer, std::size_t count, std::size_t &done) = 0;
    virtual bool write(const void *bytes, std::size_t count, std::size_t &done) = 0;
    virtual bool purge(bool input, bool output) = 0;
    virtual bool set_dtr(bool on) = 0;
};

// The prefix of the names that open an in-memory line.
constexpr char kMemoryLinePrefix[] = "mem:";

// Opens the named line on the transport its name selects; null when it cannot be
// opened (no such port or registered line, or in use).
std::unique_ptr<SerialLine> open_serial_line(const char *name);

// The open line behind a port handle, shared with the caller for the length of
// an operation; null for a handle that is not (or no longer) open. Safe from any
// thread: the device table's worker polls ports through it.
std::shared_ptr<SerialLine> serial_line_of(vx_handle handle);

// Input waiting and no line error pending: what the device table's serial poll
// asks of a port.
bool serial_input_waiting(vx_handle handle);

}  // namespace vx::devices

#endif
