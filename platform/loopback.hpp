// Loopback TCP connections: a byte stream between two processes of this machine
// (the simulator's control channel). Only 127.0.0.1 is ever listened on or
// connected to, so nothing here is reachable from the network.
//
// Handles are pointer-sized; kInvalidSocket marks none. Every call is noexcept
// and reports failure in its result. Time-outs are plain milliseconds (not
// scaled): they bound waits for a peer, not hardware delays.
#ifndef VEXA_PLATFORM_LOOPBACK_HPP
#define VEXA_PLATFORM_LOOPBACK_HPP

#include <cstddef>
#include <cstdint>

namespace vx::platform {

using SocketHandle = std::intptr_t;
constexpr SocketHandle kInvalidSocket = -1;

// Listens on 127.0.0.1:port; port 0 takes a free one, and port receives the
// port listened on.
SocketHandle loopback_listen(std::uint16_t &port) noexcept;
// The next connection; kInvalidSocket when none came within timeout_ms (-1: no
// limit) or the listener failed.
SocketHandle loopback_accept(SocketHandle listener, int timeout_ms) noexcept;
SocketHandle loopback_connect(std::uint16_t port) noexcept;

// Sends every byte; false when the connection failed.
bool loopback_send(SocketHandle socket, const void *bytes, std::size_t count) noexcept;
// Receives what is there, waiting up to timeout_ms (-1: no limit) for the first
// byte: the count, 0 on time-out, -1 when the peer closed or the connection
// failed.
long loopback_receive(SocketHandle socket, void *buffer, std::size_t size, int timeout_ms) noexcept;
// Closes; kInvalidSocket is ignored.
void loopback_close(SocketHandle socket) noexcept;

}  // namespace vx::platform

#endif
