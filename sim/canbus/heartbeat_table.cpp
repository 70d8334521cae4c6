/*
 * Keeps one entry per node ID, guarded by a single mutex. heard() records each heartbeat's state,
 * time and the gap since the previous one. state() and table() decide liveness only when read, so
 * a silent node drops to 0 without any timer. seed() and clear() let a caller preset or forget
 * entries.
 */
#include "sim/canbus/heartbeat_table.hpp"

#include <algorithm>

#include "platform/time_scale.hpp"

namespace vx::sim {

Clock::duration scaled(std::uint32_t nominal_ms)
{
    return std::chrono::milliseconds(platform::scaled_ms(nominal_ms));
}

std::uint8_t HeartbeatTable::heard(const wire::CanFrame &frame, Clock::time_point now)
{
    // Excludes COB-ID 0x700 (there is no node 0) and frames with no state byte.
    if (frame.cob_id <= 0x700 || frame.cob_id > 0x77F || frame.dlc < 1)
        return 0;
    const auto node = static_cast<std::uint8_t>(frame.cob_id - 0x700);
    // Drops the top bit and keeps the seven state bits.
    std::uint8_t state = frame.data[0] & 0x7F;
    const bool boot_up = state == wire::kNmtBootUp;
    if (boot_up)
        state = wire::kNmtPreOperational;
    std::lock_guard<std::mutex> guard(lock_);
    Entry &e = nodes_[node];
    // A boot-up starts a new life: the interval of the old one says nothing.
    e.interval = e.heard && !boot_up ? now - e.last : Clock::duration{};
    e.state = state;
    e.heard = true;
    e.last = now;
    // A boot-up was mapped to pre-operational above, so it also returns the node ID.
    return state == wire::kNmtPreOperational ? node : 0;
}

void HeartbeatTable::seed(std::uint8_t node, std::uint8_t state, Clock::time_point now)
{
    if (node >= nodes_.size())
        return;
    std::lock_guard<std::mutex> guard(lock_);
    nodes_[node] = Entry{state, true, now, Clock::duration{}};
}

void HeartbeatTable::clear()
{
    std::lock_guard<std::mutex> guard(lock_);
    nodes_.fill(Entry{});
}

std::uint8_t HeartbeatTable::state_locked(std::size_t node, Clock::time_point now) const
{
    const Entry &e = nodes_[node];
    if (!e.heard)
        return 0;
    const Clock::duration interval =
        e.interval > Clock::duration::zero() ? e.interval : scaled(kNominalIntervalMs);
    // Example: heartbeats 40 ms apart give 160 ms, which is raised to 250 ms. With no interval
    // measured yet, the limit is 4 × scaled(1000).
    const Clock::duration loss = std::max<Clock::duration>(4 * interval, std::chrono::milliseconds(kMinLossMs));
    return now - e.last > loss ? 0 : e.state;
}

std::uint8_t HeartbeatTable::state(std::uint8_t node, Clock::time_point now) const
{
    if (node >= nodes_.size())
        return 0;
    std::lock_guard<std::mutex> guard(lock_);
    return state_locked(node, now);
}

std::array<std::uint8_t, wire::kNodeTableBytes> HeartbeatTable::table(Clock::time_point now) const
{
    std::array<std::uint8_t, wire::kNodeTableBytes> out{};
    std::lock_guard<std::mutex> guard(lock_);
    // Starts at 1, so entry 0 stays 0.
    for (std::size_t i = 1; i < out.size(); ++i)
        out[i] = state_locked(i, now);
    return out;
}

}  // namespace vx::sim
