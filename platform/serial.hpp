// Serial ports: the comm-port model the library's serial devices are written
// against (Windows comm API semantics), with a termios implementation on POSIX.
//
// A port is opened exclusively by its device name (COM3, \\.\COM12, /dev/ttyS0,
// /dev/pts/7) and must exist. Its settings are a DCB-like record; its time-outs
// follow the comm-port rules:
//   - read: the call ends when all bytes came, when read_total_constant +
//     read_total_multiplier * count ms have passed, or when more than
//     read_interval ms pass between two bytes once the first has come; all three
//     zero means no limit;
//   - write: write_total_constant + write_total_multiplier * count ms.
// Every time-out passes through scaled_ms when applied (platform/time_scale.h);
// get_timeouts gives back the values as set.
#ifndef VEXA_PLATFORM_SERIAL_H
#define VEXA_PLATFORM_SERIAL_H

#include <cstddef>
#include <cstdint>

namespace vx::platform {

// Pointer-sized; all bits set is the closed value.
using SerialHandle = std::intptr_t;
constexpr SerialHandle kInvalidSerial = -1;

struct SerialSettings {
    std::uint32_t baud = 9600;
    std::uint8_t data_bits = 8;
    std::uint8_t parity = 0;     // 0 none, 1 odd, 2 even, 3 mark, 4 space
    std::uint8_t stop_bits = 0;  // 0 one, 1 one and a half, 2 two
    bool parity_check = false;
    bool binary = true;
    bool dtr_on = true;
    bool rts_handshake = false;
    bool out_x = false;          // software flow control of what we send
    bool in_x = false;           // software flow control of what we receive
    bool cts_out_flow = false;
    bool abort_on_error = false;
    std::uint8_t xon_char = 0x11;
    std::uint8_t xoff_char = 0x13;
    std::uint16_t xon_limit = 100;
    std::uint16_t xoff_limit = 3996;
};

struct SerialTimeouts {
    std::uint32_t read_interval = 0;
    std::uint32_t read_total_multiplier = 0;
    std::uint32_t read_total_constant = 0;
    std::uint32_t write_total_multiplier = 0;
    std::uint32_t write_total_constant = 0;
};

struct SerialStatus {
    std::uint32_t errors = 0;    // pending line errors (overrun, parity, framing, break)
    std::uint32_t in_queue = 0;  // bytes received, not yet read
    std::uint32_t out_queue = 0; // bytes written, not yet sent
};

// Opens name for reading and writing, exclusively. Returns 0 and the handle, or
// the platform's error number.
unsigned long serial_open(const char *name, SerialHandle &handle);
bool serial_close(SerialHandle handle);

// Queue sizes and the character-received event mask (on = watch received bytes).
bool serial_set_queues(SerialHandle handle, std::uint32_t in_bytes, std::uint32_t out_bytes);
bool serial_set_event_mask(SerialHandle handle, bool rx_char);

bool serial_get_settings(SerialHandle handle, SerialSettings &settings);
bool serial_set_settings(SerialHandle handle, const SerialSettings &settings);
bool serial_get_timeouts(SerialHandle handle, SerialTimeouts &timeouts);
bool serial_set_timeouts(SerialHandle handle, const SerialTimeouts &timeouts);

// Reports and clears the pending line errors, with the queue counts.
bool serial_status(SerialHandle handle, SerialStatus &status);

// Synchronous transfers under the port's time-outs; done is what moved. False on
// an error of the port (a time-out is not an error: it returns true, done short).
bool serial_read(SerialHandle handle, void *buffer, std::size_t count, std::size_t &done);
bool serial_write(SerialHandle handle, const void *bytes, std::size_t count, std::size_t &done);

// Drops what waits in the chosen queues (and ends pending transfers).
bool serial_purge(SerialHandle handle, bool input, bool output);
bool serial_set_dtr(SerialHandle handle, bool on);

}  // namespace vx::platform

#endif
