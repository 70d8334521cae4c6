// The simulator program's side of the control channel: a loopback listener that
// gives every connection a ControlSession of its own, served on a thread of its
// own. A connection's devices end when it closes.
#ifndef VEXA_SIM_CONTROL_CONTROL_SERVER_HPP
#define VEXA_SIM_CONTROL_CONTROL_SERVER_HPP

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "platform/loopback.hpp"
#include "platform/thread.hpp"

namespace vx::sim {

class ControlServer {
public:
    // wine_prefix as for ControlSession.
    explicit ControlServer(std::string wine_prefix = {});
    ~ControlServer();
    ControlServer(const ControlServer &) = delete;
    ControlServer &operator=(const ControlServer &) = delete;

    // Listens on a free loopback port and starts serving; false when it cannot.
    bool start();
    std::uint16_t port() const { return port_; }
    // Stops listening, ends every connection and its devices.
    void stop();

private:
    void accept_loop();
    void serve(platform::SocketHandle connection);

    std::string wine_prefix_;
    std::uint16_t port_ = 0;
    platform::SocketHandle listener_ = platform::kInvalidSocket;
    std::atomic<bool> stopping_{false};
    platform::Thread acceptor_;
    std::mutex lock_;
    std::list<platform::Thread> connections_;
};

}  // namespace vx::sim

#endif
