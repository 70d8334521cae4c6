// TCP on the loopback network: what the simulated CAN bridge and the virtual
// instrument's control port listen on, and what the stand-in bus library
// connects with.
//
// Addresses are IPv4 in host order (0x7F000001 is 127.0.0.1). A Socket owns one
// descriptor and closes it when it goes. Time-outs are real milliseconds: the
// transports wait in short slices to notice a stop request, and a protocol that
// waits for a device scales its own time-out (platform/time_scale.hpp) before it
// passes it here. 0 tests without waiting; kSocketWaitForever has no limit.
//
// One thread may receive while another sends on the same socket; shutdown() from
// any thread wakes a receiver blocked in receive(). Accept, close and the moves
// belong to the thread that owns the object.
#ifndef VEXA_PLATFORM_SOCKET_HPP
#define VEXA_PLATFORM_SOCKET_HPP

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vx::platform {

constexpr std::uint32_t kLoopbackAddress = 0x7F000001u;
constexpr std::uint32_t kSocketWaitForever = 0xFFFFFFFFu;

// Results of receive() besides a byte count.
constexpr long kReceiveClosed = 0;    // the peer closed its side
constexpr long kReceiveTimeout = -1;  // nothing arrived in time
constexpr long kReceiveFailed = -2;   // the connection is broken

class Socket {
public:
    Socket() = default;
    ~Socket() { close(); }
    Socket(Socket &&other) noexcept : handle_(other.handle_), shut_(other.shut_.load())
    {
        other.handle_ = kNone;
    }
    Socket &operator=(Socket &&other) noexcept;
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;

    // A listening socket on address:port; port 0 takes an ephemeral port
    // (local_port() tells which). Invalid on failure.
    static Socket listen_on(std::uint32_t address, std::uint16_t port) noexcept;
    // A connection to address:port, given up after timeout_ms. Invalid on
    // failure (refused, unreachable, time-out).
    static Socket connect_to(std::uint32_t address, std::uint16_t port,
                             std::uint32_t timeout_ms) noexcept;

    bool valid() const noexcept { return handle_ != kNone; }
    // The next connection of a listening socket; invalid on time-out or failure.
    Socket accept_one(std::uint32_t timeout_ms) noexcept;
    std::uint16_t local_port() const noexcept;

    // Sends every byte or fails (the connection is then unusable).
    bool send_all(const void *bytes, std::size_t count) noexcept;
    // Up to capacity bytes: the count received, or kReceiveClosed,
    // kReceiveTimeout, kReceiveFailed.
    long receive(void *bytes, std::size_t capacity, std::uint32_t timeout_ms) noexcept;

    // Ends both directions; a blocked receive() returns. The descriptor stays
    // until close().
    void shutdown() noexcept;
    void close() noexcept;

private:
    static constexpr std::intptr_t kNone = -1;
    explicit Socket(std::intptr_t handle) : handle_(handle) {}

    std::intptr_t handle_ = kNone;
    // Set by shutdown(): a receiver that waits in slices looks at it between
    // them, where the system's wait is not woken by the shutdown itself.
    std::atomic<bool> shut_{false};
};

// "a.b.c.d" for an address in host order.
std::string address_text(std::uint32_t address);
// Parses "a.b.c.d"; false when the text is not exactly that.
bool parse_address(const std::string &text, std::uint32_t &address);

}  // namespace vx::platform

#endif
