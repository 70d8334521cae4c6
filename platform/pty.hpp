// Pseudo-terminals: the far end of a serial line for the simulated serial devices.
// The library opens the slave by name exactly as it opens a real port; the
// simulator reads and writes the master. Available on POSIX only: open_pty fails
// elsewhere.
#ifndef VEXA_PLATFORM_PTY_H
#define VEXA_PLATFORM_PTY_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace vx::platform {

using PtyHandle = std::intptr_t;
constexpr PtyHandle kInvalidPty = -1;

// Opens a master in raw mode; slave_name receives the slave's device name.
bool open_pty(PtyHandle &master, std::string &slave_name);
void close_pty(PtyHandle master);

// Reads what is there, waiting up to timeout_ms (unscaled) for the first byte.
// Returns the count read, 0 on time-out, -1 when the line is gone.
long pty_read(PtyHandle master, void *buffer, std::size_t size, int timeout_ms);
// Writes all bytes; false on failure.
bool pty_write(PtyHandle master, const void *bytes, std::size_t count);

}  // namespace vx::platform

#endif
