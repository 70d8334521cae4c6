#include "sim/control/control_server.hpp"

#include <memory>
#include <utility>

#include "sim/control/control_session.hpp"

namespace vx::sim {
namespace {

// How often the server's threads look at the stop request.
constexpr std::uint32_t kStopCheckMs = 100;

}  // namespace

ControlServer::ControlServer(std::string wine_prefix) : wine_prefix_(std::move(wine_prefix)) {}

ControlServer::~ControlServer()
{
    stop();
}

bool ControlServer::start()
{
    if (listener_.valid())
        return true;
    listener_ = platform::Socket::listen_on(platform::kLoopbackAddress, 0);
    if (!listener_.valid())
        return false;
    port_ = listener_.local_port();
    stopping_ = false;
    if (!acceptor_.start([this] { accept_loop(); })) {
        listener_.close();
        return false;
    }
    return true;
}

void ControlServer::stop()
{
    if (!listener_.valid())
        return;
    stopping_ = true;
    acceptor_.join();
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (platform::Thread &t : connections_)
            t.join();
        connections_.clear();
    }
    listener_.close();
}

void ControlServer::accept_loop()
{
    while (!stopping_) {
        auto connection = std::make_shared<platform::Socket>(listener_.accept_one(kStopCheckMs));
        if (!connection->valid())
            continue;
        std::lock_guard<std::mutex> guard(lock_);
        connections_.emplace_back();
        // A connection that gets no thread is closed when its socket goes.
        if (!connections_.back().start([this, connection] { serve(std::move(*connection)); }))
            connections_.pop_back();
    }
}

void ControlServer::serve(platform::Socket connection)
{
    ControlSession session(wine_prefix_);
    std::string pending;
    while (!stopping_) {
        char chunk[4096];
        const long got = connection.receive(chunk, sizeof chunk, kStopCheckMs);
        if (got == platform::kReceiveTimeout)
            continue;
        if (got <= 0)
            break;
        pending.append(chunk, static_cast<std::size_t>(got));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string reply = session.handle(pending.substr(0, end)) + "\n";
            pending.erase(0, end + 1);
            if (!connection.send_all(reply.data(), reply.size()))
                break;
        }
    }
}

}  // namespace vx::sim
