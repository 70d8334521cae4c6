// Winsock: started once per process on first use (WSAStartup stays in effect
// until the process ends; nobody needs WSACleanup's teardown). select() does the
// waits: one socket at a time, and it behaves the same on every Windows and
// under Wine.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <bit>
#include <mutex>

#include "platform/socket.hpp"

namespace vx::platform {
namespace {

bool winsock_ready()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        WSADATA data;
        ready = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return ready;
}

SOCKET sock_of(std::intptr_t handle)
{
    return static_cast<SOCKET>(handle);
}

// 1 ready, 0 time-out, -1 failure (one select).
int select_once(SOCKET s, bool for_write, std::uint32_t timeout_ms)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    fd_set errors;
    FD_ZERO(&errors);
    FD_SET(s, &errors);
    timeval tv{};
    tv.tv_sec = static_cast<long>(timeout_ms / 1000);
    tv.tv_usec = static_cast<long>((timeout_ms % 1000) * 1000);
    // A failed non-blocking connect shows in the error set, not the write set.
    const int rc = ::select(0, for_write ? nullptr : &set, for_write ? &set : nullptr, &errors, &tv);
    if (rc < 0)
        return -1;
    if (rc == 0)
        return 0;
    return FD_ISSET(s, &set) ? 1 : -1;
}

// The wait in slices: select does not always notice a shutdown() that another
// thread makes while it waits (Wine's does not), so the flag that shutdown()
// sets is looked at between slices; a shut socket reads as ready.
int wait_for(SOCKET s, bool for_write, std::uint32_t timeout_ms, const std::atomic<bool> *shut = nullptr)
{
    constexpr std::uint32_t kSliceMs = 50;
    std::uint32_t left = timeout_ms;
    for (;;) {
        const std::uint32_t slice = left < kSliceMs ? left : kSliceMs;
        const int rc = select_once(s, for_write, slice);
        if (rc != 0)
            return rc;
        if (shut != nullptr && shut->load())
            return 1;
        if (timeout_ms != kSocketWaitForever) {
            left -= slice;
            if (left == 0)
                return 0;
        }
    }
}

sockaddr_in socket_address(std::uint32_t address, std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(address);
    return a;
}

SOCKET new_stream_socket()
{
    if (!winsock_ready())
        return INVALID_SOCKET;
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s != INVALID_SOCKET) {
        // Frames are small and each one is a complete message: send at once.
        const BOOL one = TRUE;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one), sizeof one);
        ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    }
    return s;
}

std::intptr_t handle_of(SOCKET s)
{
    return static_cast<std::intptr_t>(s);
}

// FIONBIO is an unsigned constant with its top bit set that the API takes as
// a (32-bit) long: the same bits.
bool set_non_blocking(SOCKET s, bool on)
{
    const long command = std::bit_cast<long>(static_cast<unsigned long>(FIONBIO));
    u_long value = on ? 1 : 0;
    return ::ioctlsocket(s, command, &value) == 0;
}

}  // namespace

Socket Socket::listen_on(std::uint32_t address, std::uint16_t port) noexcept
{
    const SOCKET s = new_stream_socket();
    if (s == INVALID_SOCKET)
        return Socket();
    // Exclusive use: Windows' SO_REUSEADDR would let another program steal the port.
    const BOOL one = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&one), sizeof one);
    const sockaddr_in a = socket_address(address, port);
    if (::bind(s, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0 || ::listen(s, 8) != 0) {
        ::closesocket(s);
        return Socket();
    }
    return Socket(handle_of(s));
}

Socket Socket::connect_to(std::uint32_t address, std::uint16_t port, std::uint32_t timeout_ms) noexcept
{
    const SOCKET s = new_stream_socket();
    if (s == INVALID_SOCKET)
        return Socket();
    set_non_blocking(s, true);
    const sockaddr_in a = socket_address(address, port);
    int rc = ::connect(s, reinterpret_cast<const sockaddr *>(&a), sizeof a);
    if (rc != 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
        rc = -1;
        if (wait_for(s, true, timeout_ms) == 1) {
            int error = 0;
            int len = sizeof error;
            if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &len) == 0 &&
                error == 0)
                rc = 0;
        }
    }
    if (rc != 0) {
        ::closesocket(s);
        return Socket();
    }
    set_non_blocking(s, false);
    return Socket(handle_of(s));
}

Socket Socket::accept_one(std::uint32_t timeout_ms) noexcept
{
    if (!valid() || wait_for(sock_of(handle_), false, timeout_ms) != 1)
        return Socket();
    const SOCKET s = ::accept(sock_of(handle_), nullptr, nullptr);
    if (s == INVALID_SOCKET)
        return Socket();
    // An accepted socket inherits the listener's non-blocking mode nowhere here,
    // but it does inherit Nagle: switch it off like every other socket.
    const BOOL one = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one), sizeof one);
    return Socket(handle_of(s));
}

std::uint16_t Socket::local_port() const noexcept
{
    sockaddr_in a{};
    int len = sizeof a;
    if (!valid() || ::getsockname(sock_of(handle_), reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return 0;
    return ntohs(a.sin_port);
}

bool Socket::send_all(const void *bytes, std::size_t count) noexcept
{
    const auto *p = static_cast<const char *>(bytes);
    while (valid() && count > 0) {
        const int chunk = count > 0x10000 ? 0x10000 : static_cast<int>(count);
        const int n = ::send(sock_of(handle_), p, chunk, 0);
        if (n == SOCKET_ERROR)
            return false;
        p += n;
        count -= static_cast<std::size_t>(n);
    }
    return count == 0;
}

long Socket::receive(void *bytes, std::size_t capacity, std::uint32_t timeout_ms) noexcept
{
    if (!valid())
        return kReceiveFailed;
    const int ready = wait_for(sock_of(handle_), false, timeout_ms, &shut_);
    if (ready == 0)
        return kReceiveTimeout;
    if (ready < 0)
        return kReceiveFailed;
    const int chunk = capacity > 0x10000 ? 0x10000 : static_cast<int>(capacity);
    const int n = ::recv(sock_of(handle_), static_cast<char *>(bytes), chunk, 0);
    return n == SOCKET_ERROR ? kReceiveFailed : static_cast<long>(n);
}

void Socket::shutdown() noexcept
{
    if (valid()) {
        shut_ = true;
        ::shutdown(sock_of(handle_), SD_BOTH);
    }
}

void Socket::close() noexcept
{
    if (valid()) {
        ::closesocket(sock_of(handle_));
        handle_ = kNone;
        shut_ = false;
    }
}

}  // namespace vx::platform
