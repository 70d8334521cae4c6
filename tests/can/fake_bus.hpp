// A stand-in for the bus library's entry points, for tests that need exact control
// of its answers: each transfer is recorded, reads answer from an object store that
// writes fill, and the outcome of the next transfers can be scripted (a bus status,
// a refusal with an abort code). The end-to-end tests use the real module and the
// simulated bridge instead.
#ifndef VEXA_TESTS_CAN_FAKE_BUS_H
#define VEXA_TESTS_CAN_FAKE_BUS_H

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "can/can_library.hpp"

namespace vx::test {

using Bytes = std::vector<std::uint8_t>;

struct Transfer {
    bool write;
    std::uint8_t node;
    std::uint16_t index;
    std::uint8_t sub;
    std::uint32_t size;
    Bytes bytes;  // what was written, or what the read delivered
};

struct Outcome {
    std::int32_t status = 1;
    std::uint32_t result = 1;
    std::uint32_t abort = 0;
};

class FakeBus {
public:
    // Installs itself in place of the module; the destructor gives the module back.
    FakeBus();
    ~FakeBus();
    FakeBus(const FakeBus &) = delete;
    FakeBus &operator=(const FakeBus &) = delete;

    // The object store. A read of more bytes than stored delivers what is stored.
    void set(std::uint8_t node, std::uint16_t index, std::uint8_t sub, Bytes bytes);
    Bytes get(std::uint8_t node, std::uint16_t index, std::uint8_t sub) const;

    // Outcomes of the next transfers, one each; then success.
    void script(Outcome outcome);
    // Called before each transfer is answered (to change the store as a node would).
    void on_transfer(std::function<void(const Transfer &)> hook);

    std::vector<Transfer> transfers() const;
    void clear_transfers();

    // PDO subscriptions and registration.
    std::vector<std::uint32_t> subscriptions() const;
    std::int32_t register_events_status = 1;
    std::int32_t register_pdo_status = 1;
    std::int32_t unregister_status = 1;
    // CAN_EnumerateBridges: the answer, and the capacity it was last asked with.
    std::int32_t bridges_answer = 0;
    std::int32_t bridges_capacity = 0;
    CAN_PdoHandler pdo_handler() const;
    bool handlers_registered() const;

    // CAN_GetPDO delivers from the calling thread's own list, which the caller keeps
    // (null: none), then "no more" (-6); a record with a status other than 1 is
    // answered with that status instead.
    struct Delivery {
        std::int32_t status;
        PdoRecord pdo;
    };
    static void deliver_on_this_thread(std::deque<Delivery> *pdos);

private:
    friend struct FakeBusEntries;
    mutable std::mutex lock_;
    std::map<std::tuple<std::uint8_t, std::uint16_t, std::uint8_t>, Bytes> store_;
    std::deque<Outcome> script_;
    std::function<void(const Transfer &)> hook_;
    std::vector<Transfer> transfers_;
    std::vector<std::uint32_t> subscriptions_;
    CAN_PdoHandler pdo_handler_ = nullptr;
    CAN_EmcyHandler emcy_handler_ = nullptr;
    can::BusLibrary table_{};
};

// Little-endian bytes of a value of the given width.
Bytes le(std::uint32_t value, unsigned width);
Bytes le_float(float value);

}  // namespace vx::test

#endif
