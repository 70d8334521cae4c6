// POSIX pseudo-terminals through posix_openpt.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/pty.hpp"

namespace vx::platform {

bool open_pty(PtyHandle &master, std::string &slave_name)
{
    master = kInvalidPty;
    const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char name[128];
    if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, name, sizeof name) != 0) {
        ::close(fd);
        return false;
    }
    // Raw line in both directions until the library sets its own line up: a
    // cooked slave would echo the simulator's bytes back and translate CR.
    termios tio{};
    if (tcgetattr(fd, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    master = fd;
    slave_name = name;
    return true;
}

void close_pty(PtyHandle master)
{
    if (master >= 0)
        ::close(static_cast<int>(master));
}

long pty_read(PtyHandle master, void *buffer, std::size_t size, int timeout_ms)
{
    pollfd pfd{static_cast<int>(master), POLLIN, 0};
    const int ready = ::poll(&pfd, 1, timeout_ms);
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    if (ready == 0)
        return 0;
    const ssize_t got = ::read(static_cast<int>(master), buffer, size);
    if (got > 0)
        return static_cast<long>(got);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return 0;
    // EIO: no slave is open (yet, or any more); the line is idle, not gone.
    if (got < 0 && errno == EIO) {
        ::poll(nullptr, 0, timeout_ms > 0 ? timeout_ms : 1);
        return 0;
    }
    return -1;
}

bool pty_write(PtyHandle master, const void *bytes, std::size_t count)
{
    const auto *data = static_cast<const unsigned char *>(bytes);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t put = ::write(static_cast<int>(master), data + done, count - done);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd pfd{static_cast<int>(master), POLLOUT, 0};
        ::poll(&pfd, 1, 100);
    }
    return true;
}

}  // namespace vx::platform
