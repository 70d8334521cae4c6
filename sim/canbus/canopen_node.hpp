// A simulated CANopen node: object dictionary, SDO server, NMT slave and
// heartbeat producer, PDO and emergency producer, on a thread of its own.
//
// The SDO server speaks the CANopen protocol on COB-IDs 0x600+ID (requests) and
// 0x580+ID (responses): expedited and segmented download and upload, aborts with
// the standard's codes (block transfer is refused as an unknown command). The
// node obeys NMT commands on COB-ID 0: it answers SDOs in pre-operational and
// operational state, sends PDOs only when operational, and in stopped state
// keeps only its heartbeat. After start() (and after a reset command or a
// restore from drop-out) it stays silent for its boot delay, sends its boot-up
// message and waits, pre-operational, for the master to start it.
//
// Instrument nodes derive from it: they fill the dictionary in their
// constructor and give objects their behaviour through the hooks, which run on
// the node's thread with the node's lock held. Anything they transmit is queued
// and leaves after the lock is released, so the bus lock is never taken under a
// node lock.
//
// Scripted faults (add_fault) change how the server answers chosen objects:
// abort with a code, stay silent, answer an upload with fewer bytes, answer late.
#ifndef VEXA_SIM_CANBUS_CANOPEN_NODE_HPP
#define VEXA_SIM_CANBUS_CANOPEN_NODE_HPP

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/byte_order.hpp"
#include "platform/thread.hpp"
#include "sim/canbus/can_bus.hpp"
#include "sim/canbus/canopen_ids.hpp"
#include "sim/canbus/heartbeat_table.hpp"

namespace vx::sim {


enum class Access { read_only, write_only, read_write };

struct SdoFault {
    enum class Kind { abort, silent, short_reply, delay };
    Kind kind = Kind::abort;
    int index = -1;        // -1: any object
    int sub_index = -1;    // -1: any sub-index
    std::uint32_t value = 0;  // abort code, bytes of a short reply, or delay in ms
    int times = -1;        // how many transfers it hits; -1 every one
};

struct NodeIdentity {
    std::uint32_t device_type = 0;
    std::uint32_t vendor = 0x0000056A;
    std::uint32_t product = 0;
    std::uint32_t revision = 0x00010000;
    std::uint32_t serial = 0;
    std::string name;
};

class CanopenNode : public BusParticipant {
public:
    CanopenNode(CanBus &bus, std::uint8_t id, const NodeIdentity &identity);
    ~CanopenNode() override;
    CanopenNode(const CanopenNode &) = delete;
    CanopenNode &operator=(const CanopenNode &) = delete;

    std::uint8_t id() const { return id_; }
    // Joins the bus and boots after its boot delay; false when the thread
    // cannot start.
    bool start();
    // Leaves the bus; derived destructors call it first.
    void stop();

    // The node falls silent (power lost, cable pulled) until restore(), after
    // which it boots again.
    void drop_out();
    void restore();
    // Whether the node ignores the NMT start command (it then stays
    // pre-operational).
    void refuse_start(bool refuse);
    std::uint8_t nmt_state() const;
    // The nominal time from power (start, restore, reset command) to the
    // boot-up message.
    void set_boot_delay(std::uint32_t ms);

    void add_fault(const SdoFault &fault);
    void clear_faults();

    // An emergency message: error code, error register, manufacturer bytes.
    void emergency(std::uint16_t code, std::uint8_t error_register,
                   const std::array<std::uint8_t, 5> &manufacturer);
    // count frames with this COB-ID and payload, one every interval_ms (0: as
    // fast as the node can), from the node's thread.
    void flood(std::uint16_t cob_id, std::uint32_t count, std::uint32_t interval_ms,
               const std::vector<std::uint8_t> &payload);
    bool flooding() const;

    // The dictionary as the instrument sees it, without SDO, hooks or faults.
    // False when the object does not exist.
    bool read_object(std::uint16_t index, std::uint8_t sub, std::vector<std::uint8_t> &out) const;
    bool write_object(std::uint16_t index, std::uint8_t sub, const std::vector<std::uint8_t> &value);

    void on_frame(const CanFrame &frame) override;

protected:
    // Adds an object of size bytes (values are little-endian, as CANopen sends
    // them).
    void add_object(std::uint16_t index, std::uint8_t sub, Access access, std::size_t size,
                    std::uint64_t initial = 0);
    // A variable-length object (a domain): min_size to max_size bytes, empty at
    // first.
    void add_domain(std::uint16_t index, std::uint8_t sub, Access access, std::size_t min_size,
                    std::size_t max_size);

    // Typed access for the hooks (lock held).
    template <typename T>
    T value(std::uint16_t index, std::uint8_t sub) const
    {
        const Object *o = find(index, sub);
        if (o == nullptr)
            return T{};
        std::uint8_t bytes[8] = {};
        std::copy(o->value.begin(), o->value.begin() + static_cast<std::ptrdiff_t>(std::min(o->value.size(), sizeof bytes)), bytes);
        if constexpr (sizeof(T) == 1)
            return static_cast<T>(bytes[0]);
        else
            return load_le<T>(bytes);
    }
    template <typename T>
    void set_value(std::uint16_t index, std::uint8_t sub, T v)
    {
        Object *o = find(index, sub);
        if (o == nullptr)
            return;
        std::uint8_t bytes[8] = {};
        if constexpr (sizeof(T) == 1)
            bytes[0] = static_cast<std::uint8_t>(v);
        else
            store_le<T>(bytes, v);
        std::copy(bytes, bytes + std::min(o->value.size(), sizeof bytes), o->value.begin());
    }
    std::vector<std::uint8_t> &bytes_of(std::uint16_t index, std::uint8_t sub);

    // Hooks (node thread, lock held). before_write returns 0 to accept the value
    // or the abort code that refuses it.
    virtual std::uint32_t before_write(std::uint16_t index, std::uint8_t sub,
                                       const std::vector<std::uint8_t> &data);
    virtual void after_write(std::uint16_t index, std::uint8_t sub);
    // A segmented download to the object has begun (its data arrive later, if
    // at all).
    virtual void begin_download(std::uint16_t index, std::uint8_t sub);
    virtual void before_read(std::uint16_t index, std::uint8_t sub);
    // Called on every pass of the node's loop: advance motion, send reports.
    virtual void tick(Clock::time_point now);

    // Wakes the loop at t (the earliest request wins).
    void wake_at(Clock::time_point t);
    // Runs change under the node's lock (from any thread but the node's own)
    // and wakes the loop, which then sends what change queued.
    template <typename F>
    auto locked(F change)
    {
        struct Wake {
            std::condition_variable &cv;
            ~Wake() { cv.notify_all(); }
        } wake{wake_};
        std::lock_guard<std::mutex> guard(lock_);
        return change();
    }
    // Transmit PDO 1-4 (COB-ID 0x180/0x280/0x380/0x480 + ID), only while
    // operational; queued until the lock is released.
    void send_pdo(int which, const std::vector<std::uint8_t> &payload);
    void queue_frame(const CanFrame &frame);
    bool operational() const { return state_ == wire::kNmtOperational; }

    mutable std::mutex lock_;

private:
    struct Object {
        Access access = Access::read_write;
        std::size_t min_size = 0;
        std::size_t max_size = 0;
        std::vector<std::uint8_t> value;
    };
    // A segmented transfer in progress.
    struct Transfer {
        bool active = false;
        bool download = false;
        std::uint16_t index = 0;
        std::uint8_t sub = 0;
        bool toggle = false;
        bool size_known = false;
        std::size_t size = 0;
        std::size_t offset = 0;
        std::vector<std::uint8_t> data;
    };
    struct Flood {
        CanFrame frame;
        std::uint32_t remaining = 0;
        Clock::duration interval{};
        Clock::time_point next{};
    };
    enum class Life { stopped, booting, running, silent };

    Object *find(std::uint16_t index, std::uint8_t sub);
    const Object *find(std::uint16_t index, std::uint8_t sub) const;
    bool index_exists(std::uint16_t index) const;
    void run();
    void handle(const CanFrame &frame, Clock::time_point now);
    void handle_nmt(const CanFrame &frame);
    void handle_sdo(const CanFrame &frame, Clock::time_point now);
    void sdo_initiate_download(const CanFrame &frame);
    // Whether a segment continues the transfer in progress (the right kind,
    // the expected toggle); otherwise the transfer is aborted.
    bool segment_in_order(const CanFrame &frame, bool download);
    void sdo_download_segment(const CanFrame &frame);
    void sdo_initiate_upload(const CanFrame &frame, const SdoFault *fault);
    void sdo_upload_segment(const CanFrame &frame);
    std::uint32_t check_write(std::uint16_t index, std::uint8_t sub, std::size_t size, bool size_known);
    std::uint32_t store(std::uint16_t index, std::uint8_t sub, const std::vector<std::uint8_t> &data);
    void sdo_reply(const std::array<std::uint8_t, 8> &bytes);
    void sdo_abort(std::uint16_t index, std::uint8_t sub, std::uint32_t code);
    bool take_fault(std::uint16_t index, std::uint8_t sub, SdoFault &out);
    void boot(Clock::time_point now);
    void timers(Clock::time_point now);
    Clock::time_point next_deadline() const;
    Clock::duration heartbeat_interval() const;

    CanBus &bus_;
    const std::uint8_t id_;
    std::map<std::pair<std::uint16_t, std::uint8_t>, Object> objects_;
    std::condition_variable wake_;
    std::deque<CanFrame> inbox_;
    std::vector<CanFrame> outbox_;
    std::vector<std::pair<Clock::time_point, CanFrame>> delayed_;
    std::vector<SdoFault> faults_;
    Transfer transfer_;
    Flood flood_;
    Life life_ = Life::stopped;
    std::uint8_t state_ = wire::kNmtBootUp;
    bool refuse_start_ = false;
    bool quit_ = false;
    std::uint32_t boot_delay_ms_ = 0;
    Clock::time_point boot_at_{};
    Clock::time_point next_heartbeat_{};
    Clock::time_point wake_at_ = Clock::time_point::max();
    platform::Thread thread_;
};

}  // namespace vx::sim

#endif
