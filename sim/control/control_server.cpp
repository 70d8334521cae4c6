/*
 * Accepts loopback connections on one thread and serves each on a thread of its own, each with a
 * fresh ControlSession for the stored Wine prefix, answering newline-ended requests line by line.
 * The threads share stopping_, which they poll every kStopCheckMs, and the connections_ list under
 * lock_. stop joins the acceptor before the connection threads, so no thread is added while they
 * are being joined.
 */
#include "sim/control/control_server.hpp"

#include "sim/control/control_session.hpp"

namespace vx::sim {
namespace {

// How often the server's threads look at the stop request.
constexpr int kStopCheckMs = 100;

}  // namespace

ControlServer::ControlServer(std::string wine_prefix) : wine_prefix_(std::move(wine_prefix)) {}

ControlServer::~ControlServer()
{
    stop();
}

bool ControlServer::start()
{
    // Starting again while the listener is open does nothing and reports success.
    if (listener_ != platform::kInvalidSocket)
        return true;
    port_ = 0;
    listener_ = platform::loopback_listen(port_);
    if (listener_ == platform::kInvalidSocket)
        return false;
    // Cleared before the acceptor starts, so a server stopped earlier can serve again.
    stopping_ = false;
    if (!acceptor_.start([this] { accept_loop(); })) {
        platform::loopback_close(listener_);
        listener_ = platform::kInvalidSocket;
        return false;
    }
    return true;
}

void ControlServer::stop()
{
    if (listener_ == platform::kInvalidSocket)
        return;
    stopping_ = true;
    acceptor_.join();
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (platform::Thread &t : connections_)
            t.join();
        connections_.clear();
    }
    platform::loopback_close(listener_);
    listener_ = platform::kInvalidSocket;
}

void ControlServer::accept_loop()
{
    while (!stopping_) {
        // The accept waits at most kStopCheckMs, so a stop request is noticed within about that
        // time even with no clients.
        const platform::SocketHandle connection = platform::loopback_accept(listener_, kStopCheckMs);
        if (connection == platform::kInvalidSocket)
            continue;
        std::lock_guard<std::mutex> guard(lock_);
        // The Thread is put in the list before it starts; a list element keeps its address as more
        // are added.
        connections_.emplace_back();
        if (!connections_.back().start([this, connection] { serve(connection); })) {
            connections_.pop_back();
            platform::loopback_close(connection);
        }
    }
}

void ControlServer::serve(platform::SocketHandle connection)
{
    ControlSession session(wine_prefix_);
    std::string pending;
    while (!stopping_) {
        char chunk[4096];
        const long got = platform::loopback_receive(connection, chunk, sizeof chunk, kStopCheckMs);
        // Only a negative count ends the connection; zero adds nothing and the loop rechecks
        // stopping_.
        if (got < 0)
            break;
        pending.append(chunk, static_cast<std::size_t>(got));
        std::size_t end;
        // One read may hold several requests or part of one; each complete line is answered in
        // order, and the rest waits in pending.
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string reply = session.handle(pending.substr(0, end)) + "\n";
            pending.erase(0, end + 1);
            if (!platform::loopback_send(connection, reply.data(), reply.size()))
                break;
        }
    }
    // The session's devices end when session goes out of scope just after this.
    platform::loopback_close(connection);
}

}  // namespace vx::sim
