/*
 * Carries each request line either straight into a ControlSession in this process or over a
 * loopback socket to the simulator program, and picks between the two from the environment. Each
 * channel holds its mutex for the whole call, so concurrent callers never interleave requests and
 * replies.
 */
#include "sim/control/control_channel.hpp"

#include <optional>

#include "platform/system.hpp"
#include "sim/serial/control_text.hpp"

namespace vx::sim {
namespace {

// How long the simulator program may take to answer one request.
constexpr int kReplyTimeoutMs = 10000;

}  // namespace

std::string LocalChannel::call(const std::string &request)
{
    // ControlSession has no lock of its own; this one keeps concurrent callers out of handle at
    // the same time.
    std::lock_guard<std::mutex> guard(lock_);
    return session_.handle(request);
}

RemoteChannel::RemoteChannel(std::uint16_t port) : socket_(platform::loopback_connect(port)) {}

RemoteChannel::~RemoteChannel()
{
    platform::loopback_close(socket_);
}

std::string RemoteChannel::call(const std::string &request)
{
    std::lock_guard<std::mutex> guard(lock_);
    const std::string line = request + "\n";
    if (!platform::loopback_send(socket_, line.data(), line.size()))
        return std::string();
    // Bytes past the first newline stay in pending_ and are handed out by the next call before it
    // reads again.
    for (;;) {
        const std::size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string reply = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return reply;
        }
        char chunk[4096];
        const long got = platform::loopback_receive(socket_, chunk, sizeof chunk, kReplyTimeoutMs);
        // A count of zero or less ends the call with the empty failure reply.
        if (got <= 0)
            return std::string();
        pending_.append(chunk, static_cast<std::size_t>(got));
    }
}

std::unique_ptr<ControlChannel> open_control_channel()
{
    const std::optional<std::string> port = platform::env_value(kSimulatorPortVariable);
    if (!port)
        return std::make_unique<LocalChannel>();
    const std::optional<std::int64_t> number = number_of(*port);
    // For example "0", "70000" or "abc" yields null, as does a port that cannot be connected
    // below.
    if (!number || *number <= 0 || *number > 65535)
        return nullptr;
    auto remote = std::make_unique<RemoteChannel>(static_cast<std::uint16_t>(*number));
    if (!remote->connected())
        return nullptr;
    return remote;
}

}  // namespace vx::sim
