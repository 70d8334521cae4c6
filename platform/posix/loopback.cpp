// POSIX loopback connections: BSD sockets, poll() for the time-outs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/loopback.hpp"

namespace vx::platform {
namespace {

sockaddr_in loopback_address(std::uint16_t port)
{
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Waits for events on fd: 1 ready, 0 time-out, -1 failure.
int wait_for(int fd, short events, int timeout_ms)
{
    // A negative timeout_ms makes poll wait with no limit.
    pollfd pfd{fd, events, 0};
    for (;;) {
        const int ready = ::poll(&pfd, 1, timeout_ms);
        if (ready >= 0)
            return ready > 0 ? 1 : 0;
        if (errno != EINTR)
            return -1;
    }
}

// Small request and reply lines go out at once.
void no_delay(int fd)
{
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

// port is both in and out: 0 asks the kernel for a free port, and the port actually bound is read
// back through getsockname so the caller learns it. Up to 16 connections may wait to be accepted.
SocketHandle loopback_listen(std::uint16_t &port) noexcept
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return kInvalidSocket;
    sockaddr_in address = loopback_address(port);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(fd);
        return kInvalidSocket;
    }
    port = ntohs(address.sin_port);
    return fd;
}

SocketHandle loopback_accept(SocketHandle listener, int timeout_ms) noexcept
{
    const int fd = static_cast<int>(listener);
    // A time-out and a poll failure both give kInvalidSocket, so the caller cannot tell them
    // apart.
    if (listener < 0 || wait_for(fd, POLLIN, timeout_ms) <= 0)
        return kInvalidSocket;
    // The accepted socket is close-on-exec, like the listener.
    const int accepted = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0)
        return kInvalidSocket;
    no_delay(accepted);
    return accepted;
}

SocketHandle loopback_connect(std::uint16_t port) noexcept
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return kInvalidSocket;
    const sockaddr_in address = loopback_address(port);
    // connect blocks here with no time-out of its own.
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return kInvalidSocket;
    }
    no_delay(fd);
    return fd;
}

bool loopback_send(SocketHandle socket, const void *bytes, std::size_t count) noexcept
{
    const auto *data = static_cast<const char *>(bytes);
    std::size_t done = 0;
    while (done < count) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
        const ssize_t put = ::send(static_cast<int>(socket), data + done, count - done, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR)
            continue;
        // A send of zero bytes counts as a failure and is not retried.
        if (put <= 0)
            return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

long loopback_receive(SocketHandle socket, void *buffer, std::size_t size, int timeout_ms) noexcept
{
    const int fd = static_cast<int>(socket);
    // A time-out returns 0 and a failure returns -1, straight from wait_for.
    const int ready = socket < 0 ? -1 : wait_for(fd, POLLIN, timeout_ms);
    if (ready <= 0)
        return ready;
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, size, 0);
        if (got > 0)
            return static_cast<long>(got);
        if (got < 0 && errno == EINTR)
            continue;
        // recv returning 0 means the peer has closed; it is reported as -1, so 0 from this
        // function always means a time-out.
        return -1;
    }
}

void loopback_close(SocketHandle socket) noexcept
{
    if (socket >= 0)
        ::close(static_cast<int>(socket));
}

}  // namespace vx::platform
