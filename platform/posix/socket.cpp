// POSIX sockets: poll() for every wait, so a time-out never depends on
// SO_RCVTIMEO, and MSG_NOSIGNAL so that a peer that went away gives an error
// instead of SIGPIPE.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/socket.hpp"

namespace vx::platform {
namespace {

// A handle holds the file descriptor itself, so the conversion is a plain cast.
int fd_of(std::intptr_t handle)
{
    return static_cast<int>(handle);
}

int poll_timeout(std::uint32_t timeout_ms)
{
    if (timeout_ms == kSocketWaitForever)
        return -1;
    // poll takes an int, so larger time-outs are clamped: 0x80000000 ms becomes 0x7FFFFFFF ms,
    // about 24.8 days, while kSocketWaitForever above becomes poll's endless -1.
    return timeout_ms > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(timeout_ms);
}

// 1 ready, 0 time-out, -1 failure. Interrupted waits go on (with the full
// time-out again: the callers' slices are short).
int wait_for(int fd, short events, std::uint32_t timeout_ms)
{
    pollfd p{fd, events, 0};
    for (;;) {
        const int rc = ::poll(&p, 1, poll_timeout(timeout_ms));
        if (rc >= 0)
            return rc > 0 ? 1 : 0;
        if (errno != EINTR)
            return -1;
    }
}

sockaddr_in socket_address(std::uint32_t address, std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // address and port are in host order and are swapped to network order; 0x7F000001 goes on the
    // wire as 127.0.0.1.
    a.sin_addr.s_addr = htonl(address);
    return a;
}

int new_stream_socket()
{
    // SOCK_CLOEXEC keeps the socket out of programs this process starts.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        // Frames are small and each one is a complete message: send at once.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return fd;
}

}  // namespace

Socket Socket::listen_on(std::uint32_t address, std::uint16_t port) noexcept
{
    const int fd = new_stream_socket();
    if (fd < 0)
        return Socket();
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in a = socket_address(address, port);
    // The backlog allows 8 connections that are not yet accepted.
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return Socket();
    }
    return Socket(fd);
}

Socket Socket::connect_to(std::uint32_t address, std::uint16_t port, std::uint32_t timeout_ms) noexcept
{
    const int fd = new_stream_socket();
    if (fd < 0)
        return Socket();
    // Non-blocking for the connect only, so that its time-out is ours.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const sockaddr_in a = socket_address(address, port);
    int rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a);
    // A non-blocking connect normally reports EINPROGRESS. An immediate success skips the wait,
    // and any other error falls through to the close below.
    if (rc != 0 && errno == EINPROGRESS) {
        rc = -1;
        // Writable means the attempt has ended, either way; SO_ERROR tells success from failure.
        if (wait_for(fd, POLLOUT, timeout_ms) == 1) {
            int error = 0;
            socklen_t len = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0)
                rc = 0;
        }
    }
    if (rc != 0) {
        ::close(fd);
        return Socket();
    }
    ::fcntl(fd, F_SETFL, flags);
    return Socket(fd);
}

Socket Socket::accept_one(std::uint32_t timeout_ms) noexcept
{
    // Polling first lets the time-out apply. A time-out, a failed wait or an invalid listener
    // gives an invalid Socket.
    if (!valid() || wait_for(fd_of(handle_), POLLIN, timeout_ms) != 1)
        return Socket();
    // accept4 sets close-on-exec in the same call. The peer's address is not kept.
    const int fd = ::accept4(fd_of(handle_), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return Socket();
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return Socket(fd);
}

std::uint16_t Socket::local_port() const noexcept
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (!valid() || ::getsockname(fd_of(handle_), reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return 0;
    // 0 on failure. After listen_on with port 0, this reads back the port the system chose.
    return ntohs(a.sin_port);
}

bool Socket::send_all(const void *bytes, std::size_t count) noexcept
{
    const auto *p = static_cast<const char *>(bytes);
    // send may move fewer bytes than asked, so the loop goes on until all are sent. EINTR retries;
    // any other error returns false with part of the data possibly sent.
    while (valid() && count > 0) {
        const ssize_t n = ::send(fd_of(handle_), p, count, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        count -= static_cast<std::size_t>(n);
    }
    return count == 0;
}

long Socket::receive(void *bytes, std::size_t capacity, std::uint32_t timeout_ms) noexcept
{
    if (!valid())
        return kReceiveFailed;
    const int ready = wait_for(fd_of(handle_), POLLIN, timeout_ms);
    if (ready == 0)
        return kReceiveTimeout;
    if (ready < 0)
        return kReceiveFailed;
    for (;;) {
        const ssize_t n = ::recv(fd_of(handle_), bytes, capacity, 0);
        // 0 means the peer closed its side, which is distinct from kReceiveTimeout.
        if (n >= 0)
            return static_cast<long>(n);
        if (errno != EINTR)
            return kReceiveFailed;
    }
}

void Socket::shutdown() noexcept
{
    if (valid()) {
        // The descriptor stays open after shutdown, so handle_ stays valid until close releases
        // it.
        shut_ = true;
        ::shutdown(fd_of(handle_), SHUT_RDWR);
    }
}

void Socket::close() noexcept
{
    if (valid()) {
        ::close(fd_of(handle_));
        // kNone makes valid() false, so a second close does nothing.
        handle_ = kNone;
        shut_ = false;
    }
}

}  // namespace vx::platform
