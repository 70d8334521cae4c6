// The simulated CAN bus: every frame one participant transmits reaches every
// other participant, in transmission order, as on a real bus (there is no
// arbitration to model: the simulated bus never loses a frame).
//
// Participants receive frames in on_frame, called on the transmitter's thread
// with the bus lock held: on_frame only queues or forwards, it never transmits
// and never waits for another participant. Once detach() returns, on_frame is not
// called again for that participant.
#ifndef VEXA_SIM_CANBUS_CAN_BUS_HPP
#define VEXA_SIM_CANBUS_CAN_BUS_HPP

#include <mutex>
#include <vector>

#include "sim/canbus/bridge_wire.hpp"

namespace vx::sim {

using wire::CanFrame;

class BusParticipant {
public:
    virtual ~BusParticipant() = default;
    virtual void on_frame(const CanFrame &frame) = 0;
};

class CanBus {
public:
    void attach(BusParticipant *participant);
    void detach(BusParticipant *participant);
    // Delivers frame to everyone but sender (which may be null: a frame from
    // outside, the bridge's master for example).
    void transmit(const CanFrame &frame, const BusParticipant *sender);

private:
    std::mutex lock_;
    std::vector<BusParticipant *> participants_;
};

}  // namespace vx::sim

#endif
