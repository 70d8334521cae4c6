// Windows has no pseudo-terminal a comm-port name can reach: the serial
// simulators run on POSIX only.
#include "platform/pty.hpp"

namespace vx::platform {

bool open_pty(PtyHandle &master, std::string &slave_name)
{
    master = kInvalidPty;
    slave_name.clear();
    return false;
}

void close_pty(PtyHandle)
{
}

long pty_read(PtyHandle, void *, std::size_t, int)
{
    return -1;
}

bool pty_write(PtyHandle, const void *, std::size_t)
{
    return false;
}

}  // namespace vx::platform
