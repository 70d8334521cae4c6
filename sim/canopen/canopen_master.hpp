// The stand-in bus library's CANopen master: everything behind the entry points
// of can/vexa_canopen.h, on one TCP connection to a bridge (the bridge protocol
// of sim/canbus/bridge_wire.hpp).
//
// Threads: a receive thread reads the connection, completes SDO transfers and
// management requests, tracks heartbeats and queues PDOs and emergencies; two
// delivery threads call the registered PDO and emergency handlers, so a slow
// handler never holds up SDO replies. All three live from connect to
// disconnect.
//
// SDO client: one transfer at a time (callers are serialised), expedited up to
// four bytes, segmented above; a server abort ends the transfer with status 1,
// result 0 and the abort code; no answer within the SDO time-out sends the
// abort "SDO protocol timed out" to the node and returns -3. SdoResult's first
// word carries the number of bytes transferred.
//
// NMT master: a node that reports its boot-up, or is pre-operational when the
// master connects, is sent "start remote node".
//
// Queues: at most kPdoQueueCap received PDOs wait for CAN_GetPDO; past that the
// oldest goes and the next handler call reports the overrun. Emergencies wait
// (at most kEmcyQueueCap) only for their delivery thread.
#ifndef VEXA_SIM_CANOPEN_CANOPEN_MASTER_HPP
#define VEXA_SIM_CANOPEN_CANOPEN_MASTER_HPP

#include <array>
#include <atomic>
#include <bitset>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "can/vexa_canopen.h"
#include "platform/socket.hpp"
#include "platform/thread.hpp"
#include "sim/canbus/bridge_wire.hpp"
#include "sim/canbus/heartbeat_table.hpp"

namespace vx::sim {

// Status codes of the entry points.
namespace can_status {
constexpr std::int32_t kOk = 1;
constexpr std::int32_t kError = -1;
constexpr std::int32_t kNotConnected = -2;
constexpr std::int32_t kTimeout = -3;
constexpr std::int32_t kTransmission = -4;
constexpr std::int32_t kBufferTooSmall = -5;
constexpr std::int32_t kNoPdo = -6;
}  // namespace can_status

// Node state bytes of CAN_GetNodeState (2 is the one callers test).
namespace node_state {
constexpr std::uint8_t kUnknown = 0;      // not heard, or lost
constexpr std::uint8_t kPreOperational = 1;
constexpr std::uint8_t kOperational = 2;
constexpr std::uint8_t kStopped = 3;
}  // namespace node_state

class CanopenMaster {
public:
    static constexpr std::size_t kPdoQueueCap = 4096;
    static constexpr std::size_t kEmcyQueueCap = 256;
    static constexpr std::uint32_t kSdoTimeoutMs = 1000;
    static constexpr std::uint32_t kRequestTimeoutMs = 1000;
    static constexpr std::uint32_t kConnectTimeoutMs = 2000;

    CanopenMaster() = default;
    ~CanopenMaster();
    CanopenMaster(const CanopenMaster &) = delete;
    CanopenMaster &operator=(const CanopenMaster &) = delete;

    std::int32_t enumerate_bridges(std::uint8_t *entries, std::int32_t capacity);
    std::int32_t connect(std::uint32_t address_bytes);
    std::int32_t disconnect();

    std::int32_t firmware_version(std::uint8_t *major, std::uint8_t *minor);
    std::int32_t get_configuration(std::uint8_t *node, std::uint32_t *bit_rate);
    std::int32_t set_configuration(std::uint8_t node, std::uint32_t bit_rate);
    std::int32_t last_error(std::uint32_t *error);
    std::int32_t reset_bridge();

    std::int32_t enumerate_nodes(std::uint8_t *table);
    std::int32_t find_node(std::uint8_t node, std::uint8_t *state);
    std::int32_t node_state(std::uint8_t node, std::uint8_t *state);

    std::int32_t sdo_read(std::uint8_t node, std::uint16_t index, std::uint8_t sub, void *data, std::uint32_t count,
                          SdoResult *result);
    std::int32_t sdo_write(std::uint8_t node, std::uint16_t index, std::uint8_t sub, const void *data,
                           std::uint32_t count, SdoResult *result);

    std::int32_t register_events(CAN_PdoHandler pdo, CAN_EmcyHandler emcy);
    std::int32_t register_pdo(const PdoRecord *subscription);
    std::int32_t unregister_pdos();
    std::int32_t get_pdo(PdoRecord *next);

private:
    struct Bridge {
        std::uint32_t address;
        std::uint16_t port;
    };
    struct Emergency {
        std::uint8_t node;
        std::uint16_t cob_id;
        std::array<std::uint8_t, 12> data;
        std::uint8_t flag;
    };
    enum class SdoOutcome { done, aborted, timeout, broken, too_small };

    bool ask_simulator(std::vector<std::array<std::uint8_t, 10>> &found);
    void stop_threads();
    void receive_loop();
    void pdo_delivery_loop();
    void emcy_delivery_loop();
    void dispatch(const wire::CanFrame &frame);
    bool send_message(const std::vector<std::uint8_t> &bytes);
    bool send_frame(std::uint16_t cob_id, const std::array<std::uint8_t, 8> &data, std::uint8_t dlc = 8);
    std::optional<std::vector<std::uint8_t>> request(std::uint8_t type, const std::vector<std::uint8_t> &body);
    std::int32_t simple_request(std::uint8_t type, const std::vector<std::uint8_t> &body,
                                std::vector<std::uint8_t> *answer);
    SdoOutcome sdo_exchange(std::uint8_t node, const std::array<std::uint8_t, 8> &request,
                            std::array<std::uint8_t, 8> &reply);
    void sdo_abort(std::uint8_t node, std::uint16_t index, std::uint8_t sub, std::uint32_t code);
    std::int32_t sdo_finish(SdoOutcome outcome, std::uint32_t abort_code, std::uint32_t bytes, SdoResult *result);
    bool on_delivery_thread() const;

    // The connection and its threads (connect_lock_ serialises connect and
    // disconnect against each other).
    std::mutex connect_lock_;
    platform::Socket socket_;
    std::mutex send_lock_;
    std::atomic<bool> connected_{false};
    std::atomic<bool> stopping_{false};
    platform::Thread receiver_;
    platform::Thread pdo_thread_;
    platform::Thread emcy_thread_;
    std::atomic<std::thread::id> pdo_thread_id_{};
    std::atomic<std::thread::id> emcy_thread_id_{};
    std::map<std::uint32_t, Bridge> bridges_;  // by address bytes as given to connect

    // Replies: management requests and SDO responses, one outstanding of each.
    std::mutex reply_lock_;
    std::condition_variable reply_ready_;
    std::uint8_t awaited_reply_ = 0;
    std::optional<std::vector<std::uint8_t>> reply_;
    std::uint8_t awaited_sdo_node_ = 0;
    std::optional<std::array<std::uint8_t, 8>> sdo_reply_;
    std::mutex request_lock_;
    std::mutex sdo_lock_;

    HeartbeatTable heartbeats_;

    // PDOs and emergencies.
    std::mutex queue_lock_;
    std::condition_variable queue_changed_;
    std::bitset<2048> subscribed_;
    std::deque<PdoRecord> pdos_;
    std::uint64_t pdo_arrivals_ = 0;
    bool pdo_overrun_ = false;
    std::deque<Emergency> emergencies_;
    bool emcy_overrun_ = false;

    // The handlers; each one's lock is held while it runs, so that
    // unregistering waits for a call in progress.
    std::mutex pdo_handler_lock_;
    std::mutex emcy_handler_lock_;
    std::atomic<CAN_PdoHandler> pdo_handler_{nullptr};
    std::atomic<CAN_EmcyHandler> emcy_handler_{nullptr};
};

}  // namespace vx::sim

#endif
