// Which nodes are alive, from the heartbeats heard on the bus. Both ends of the
// bridge keep one: the bridge for its node table, the bus master for node state.
//
// A node counts as lost when it has been silent for four of its own heartbeat
// intervals (as observed between its last two heartbeats; until two have been
// heard, the nominal interval). The loss time never goes below kMinLossMs of
// real time: on a loaded test machine a node thread may be late by some
// milliseconds, and a node that only seemed to vanish would fail a bring-up that
// nothing went wrong with.
#ifndef VEXA_SIM_CANBUS_HEARTBEAT_TABLE_HPP
#define VEXA_SIM_CANBUS_HEARTBEAT_TABLE_HPP

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "sim/canbus/bridge_wire.hpp"

namespace vx::sim {

using Clock = std::chrono::steady_clock;

// A nominal duration in milliseconds on the time scale of this module.
Clock::duration scaled(std::uint32_t nominal_ms);

class HeartbeatTable {
public:
    static constexpr std::uint32_t kNominalIntervalMs = 1000;
    static constexpr std::uint32_t kMinLossMs = 250;

    // A heartbeat frame (COB-ID 0x701-0x77F) updates its node; other frames are
    // ignored. Returns the node's ID when the heartbeat says it waits,
    // pre-operational or just booted, for a master to start it; else 0.
    std::uint8_t heard(const wire::CanFrame &frame, Clock::time_point now);
    // Seeds a node's state, as if a heartbeat had just been heard.
    void seed(std::uint8_t node, std::uint8_t state, Clock::time_point now);
    void clear();
    // The NMT state of a live node's last heartbeat; 0 for a node not heard or
    // lost (a boot-up message reports as pre-operational: that is where it went).
    std::uint8_t state(std::uint8_t node, Clock::time_point now) const;
    std::array<std::uint8_t, wire::kNodeTableBytes> table(Clock::time_point now) const;

private:
    struct Entry {
        std::uint8_t state = 0;
        bool heard = false;
        Clock::time_point last{};
        Clock::duration interval{};
    };
    std::uint8_t state_locked(std::size_t node, Clock::time_point now) const;

    mutable std::mutex lock_;
    std::array<Entry, wire::kNodeTableBytes> nodes_{};
};

}  // namespace vx::sim

#endif
