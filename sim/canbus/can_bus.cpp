#include "sim/canbus/can_bus.hpp"

#include <algorithm>

namespace vx::sim {

void CanBus::attach(BusParticipant *participant)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (std::find(participants_.begin(), participants_.end(), participant) == participants_.end())
        participants_.push_back(participant);
}

void CanBus::detach(BusParticipant *participant)
{
    std::lock_guard<std::mutex> guard(lock_);
    participants_.erase(std::remove(participants_.begin(), participants_.end(), participant),
                        participants_.end());
}

void CanBus::transmit(const CanFrame &frame, const BusParticipant *sender)
{
    // One lock for the whole delivery: frames keep their order for every
    // receiver, and detach() waits for a delivery in progress.
    std::lock_guard<std::mutex> guard(lock_);
    for (BusParticipant *p : participants_) {
        if (p != sender)
            p->on_frame(frame);
    }
}

}  // namespace vx::sim
