// Win32 loopback connections: Winsock, started once for the process.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "platform/loopback.hpp"

namespace vx::platform {
namespace {

// The lambda runs once, on the first call; a failed start is remembered, so every later listen or
// connect fails too.
bool winsock_ready()
{
    // Started once and never cleaned up: other users of the process may rely on
    // it, and the process's end releases it.
    static const bool ready = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

SOCKET native(SocketHandle socket)
{
    return static_cast<SOCKET>(socket);
}

sockaddr_in loopback_address(std::uint16_t port)
{
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Waits until s can be read (or accepted from): 1 ready, 0 time-out, -1 failure.
int wait_readable(SOCKET s, int timeout_ms)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    // 2500 ms gives 2 s and 500000 µs; a negative time-out passes no limit, so select waits with
    // no end. Winsock ignores select's first argument.
    timeval limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    const int ready = ::select(0, &readable, nullptr, nullptr, timeout_ms < 0 ? nullptr : &limit);
    return ready == SOCKET_ERROR ? -1 : (ready > 0 ? 1 : 0);
}

void no_delay(SOCKET s)
{
    const BOOL on = TRUE;
    // Small writes go out at once instead of being held to merge with later ones; a failure here
    // is ignored.
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on);
}

SocketHandle handle_of(SOCKET s)
{
    // Maps Winsock's INVALID_SOCKET onto this library's kInvalidSocket.
    return s == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(s);
}

}  // namespace

// port is in and out: 0 in returns the port bind chose, read back with getsockname. Any failing
// step closes the socket and leaves port unchanged; the backlog is 16.
SocketHandle loopback_listen(std::uint16_t &port) noexcept
{
    if (!winsock_ready())
        return kInvalidSocket;
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return kInvalidSocket;
    sockaddr_in address = loopback_address(port);
    int length = sizeof address;
    if (::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(s, 16) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::closesocket(s);
        return kInvalidSocket;
    }
    port = ntohs(address.sin_port);
    return handle_of(s);
}

SocketHandle loopback_accept(SocketHandle listener, int timeout_ms) noexcept
{
    // Waiting first keeps accept from blocking past the time-out; time-out and failure alike give
    // an invalid handle.
    if (listener == kInvalidSocket || wait_readable(native(listener), timeout_ms) <= 0)
        return kInvalidSocket;
    const SOCKET s = ::accept(native(listener), nullptr, nullptr);
    if (s != INVALID_SOCKET)
        no_delay(s);
    return handle_of(s);
}

SocketHandle loopback_connect(std::uint16_t port) noexcept
{
    if (!winsock_ready())
        return kInvalidSocket;
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return kInvalidSocket;
    const sockaddr_in address = loopback_address(port);
    // The connect itself has no time-out.
    if (::connect(s, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::closesocket(s);
        return kInvalidSocket;
    }
    no_delay(s);
    return handle_of(s);
}

bool loopback_send(SocketHandle socket, const void *bytes, std::size_t count) noexcept
{
    const auto *data = static_cast<const char *>(bytes);
    std::size_t done = 0;
    while (done < count) {
        // send takes an int length, so at most 1 GiB goes per call; the loop also resends after
        // partial sends, and a zero or failed send ends it with false.
        const std::size_t chunk = count - done > 0x40000000u ? 0x40000000u : count - done;
        const int put = ::send(native(socket), data + done, static_cast<int>(chunk), 0);
        if (put <= 0)
            return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

long loopback_receive(SocketHandle socket, void *buffer, std::size_t size, int timeout_ms) noexcept
{
    // The wait's own result is returned: 0 on time-out, -1 on failure or an invalid socket.
    const int ready = socket == kInvalidSocket ? -1 : wait_readable(native(socket), timeout_ms);
    if (ready <= 0)
        return ready;
    const std::size_t chunk = size > 0x40000000u ? 0x40000000u : size;
    const int got = ::recv(native(socket), static_cast<char *>(buffer), static_cast<int>(chunk), 0);
    // An orderly close by the peer (recv returns 0) is reported as -1, the same as a failure.
    return got > 0 ? got : -1;
}

void loopback_close(SocketHandle socket) noexcept
{
    // An invalid handle is skipped.
    if (socket != kInvalidSocket)
        ::closesocket(native(socket));
}

}  // namespace vx::platform
