// Loopback TCP: listen on an ephemeral port, connect, both directions, time-outs,
// a shutdown that wakes a blocked receiver, a peer that goes away.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/socket.hpp"

namespace vx::platform {
namespace {

// Members are initialised in declaration order, so the listener is bound before the constructor
// body runs. Port 0 lets the system pick a free port. The constructor then connects the client to
// that port and accepts the server side, each within 2000 ms.
struct Pair {
    Socket listener = Socket::listen_on(kLoopbackAddress, 0);
    Socket client;
    Socket server;

    Pair()
    {
        client = Socket::connect_to(kLoopbackAddress, listener.local_port(), 2000);
        server = listener.accept_one(2000);
    }
};

TEST(Socket, ConnectsOnAnEphemeralPortAndCarriesBytesBothWays)
{
    Pair p;
    ASSERT_TRUE(p.listener.valid());
    EXPECT_NE(0, p.listener.local_port());
    ASSERT_TRUE(p.client.valid());
    ASSERT_TRUE(p.server.valid());

    // More than one receive's worth, so that the pieces must be put together.
    std::string big(200000, '\0');
    // A varied pattern rather than zeros lets the final comparison catch lost or reordered pieces.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 31);
    // The send runs on its own thread because 200000 bytes may be more than the socket buffers
    // hold, and a sender on the test thread would then block before the receive loop starts.
    std::thread writer([&] { EXPECT_TRUE(p.client.send_all(big.data(), big.size())); });
    std::string got;
    char buffer[8192];
    while (got.size() < big.size()) {
        // Each call returns at most 8192 bytes. A zero or negative result (timeout, close,
        // failure) stops the test instead of looping forever.
        const long n = p.server.receive(buffer, sizeof buffer, 2000);
        ASSERT_GT(n, 0);
        got.append(buffer, static_cast<std::size_t>(n));
    }
    writer.join();
    EXPECT_EQ(big, got);

    ASSERT_TRUE(p.server.send_all("ok", 2));
    ASSERT_EQ(2, p.client.receive(buffer, sizeof buffer, 2000));
    EXPECT_EQ("ok", std::string(buffer, 2));
}

TEST(Socket, ReceiveTimesOutAndReportsAClosedPeer)
{
    Pair p;
    char buffer[16];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kReceiveTimeout, p.server.receive(buffer, sizeof buffer, 50));
    // Nothing was sent, so the 50 ms limit runs out; the check allows 10 ms of timer slack.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
    // A zero limit polls: it returns the timeout code at once.
    EXPECT_EQ(kReceiveTimeout, p.server.receive(buffer, sizeof buffer, 0));
    p.client.close();
    EXPECT_EQ(kReceiveClosed, p.server.receive(buffer, sizeof buffer, 2000));
    // Sending to a peer that is gone fails sooner or later, without a signal.
    bool failed = false;
    // The first sends after the peer closes can still land in the local buffer, so up to 1000
    // sends of 16 bytes are tried before failure is required.
    for (int i = 0; i < 1000 && !failed; ++i)
        failed = !p.server.send_all(buffer, sizeof buffer);
    EXPECT_TRUE(failed);
}

TEST(Socket, ShutdownWakesABlockedReceiver)
{
    Pair p;
    // Starts at 1, so a receiver that never stored a result fails the final check.
    std::atomic<long> result{1};
    std::thread receiver([&] {
        char buffer[16];
        result = p.server.receive(buffer, sizeof buffer, kSocketWaitForever);
    });
    // The pause gives the receiver a chance to be blocked inside receive when the shutdown
    // arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    p.server.shutdown();
    receiver.join();
    EXPECT_LE(result.load(), 0);
}

TEST(Socket, RefusedAndFailedOperationsGiveInvalidSockets)
{
    Socket listener = Socket::listen_on(kLoopbackAddress, 0);
    const std::uint16_t port = listener.local_port();
    // The port is taken.
    EXPECT_FALSE(Socket::listen_on(kLoopbackAddress, port).valid());
    EXPECT_FALSE(listener.accept_one(10).valid()) << "nobody connects";
    listener.close();
    // The listener is closed, so nothing accepts on that port and the connect fails within its
    // 1000 ms.
    EXPECT_FALSE(Socket::connect_to(kLoopbackAddress, port, 1000).valid()) << "nobody listens";
    // A default-constructed socket is invalid: receive reports kReceiveFailed, send_all fails and
    // the port reads 0.
    Socket none;
    char buffer[4];
    EXPECT_EQ(kReceiveFailed, none.receive(buffer, sizeof buffer, 0));
    EXPECT_FALSE(none.send_all("x", 1));
    EXPECT_EQ(0, none.local_port());
}

TEST(Socket, AddressesReadAndWriteAsDottedQuads)
{
    EXPECT_EQ("127.0.0.1", address_text(kLoopbackAddress));
    // The most significant byte comes first: 0xFF, 0x00, 0x0A, 0x01 print as 255.0.10.1.
    EXPECT_EQ("255.0.10.1", address_text(0xFF000A01u));
    std::uint32_t a = 0;
    ASSERT_TRUE(parse_address("10.20.30.40", a));
    // 10, 20, 30 and 40 are 0x0A, 0x14, 0x1E and 0x28, packed most significant first.
    EXPECT_EQ(0x0A141E28u, a);
    // Refused: empty text, too few or too many parts, a part above 255, an empty part, letters, a
    // trailing space, and a part of four digits.
    for (const char *bad : {"", "1.2.3", "1.2.3.4.5", "1.2.3.256", "1..2.3", "a.b.c.d", "1.2.3.4 ", "1.2.3.0004"})
        EXPECT_FALSE(parse_address(bad, a)) << bad;
}

}  // namespace
}  // namespace vx::platform
