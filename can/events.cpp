// The CAN event layer: input queues filled by the handlers, the event pump, the
// output queues and their reader (see can_events.h).
//
// Decisions:
// - The queues and locks live from first use to the end of the process and are
//   never destroyed: the bus library's threads may deliver while the instrument
//   powers off, registers again, or the process exits.
// - The locks are mutexes held only by the thread that took them.
// - Every queue has a cap. A handler must never wait for memory or for the consumer,
//   so at the cap the new record is dropped and counted, and one line reports the
//   start of each dropping episode (printed after the lock is released).
// - The ND wheel's "stopped" event is set inside the event lock, so that an ND
//   wheel level write, which pumps before it resets the event, can never have a stop
//   of the previous move set after its reset by another thread's pump.
#include "can/can_events.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>

#include "can/can_library.hpp"
#include "can/can_nodes.h"
#include "can/can_sdo.h"
#include "can/events.hpp"
#include "can/pdo_decoder.hpp"
#include "core/errors.h"
#include "core/print.h"
#include "devices/device_table.h"
#include "instrument/sysinfo.h"
#include "platform/clock.hpp"
#include "platform/events.hpp"
#include "platform/time_scale.hpp"

namespace vx::can {
namespace {

// A first-in first-out queue of at most cap records that drops at the cap.
template <typename T>
class BoundedQueue {
public:
    explicit BoundedQueue(std::size_t cap) : cap_(cap) {}

    // False when the record was dropped; starts_episode tells whether this drop
    // begins a dropping episode.
    bool push(const T &record, bool &starts_episode) noexcept
    {
        starts_episode = false;
        if (items_.size() < cap_) {
            try {
                items_.push_back(record);
                return true;
            } catch (...) {
                // Out of memory: dropped like a record at the cap.
            }
        }
        ++dropped_;
        starts_episode = !dropping_;
        dropping_ = true;
        return false;
    }

    bool pop(T &out) noexcept
    {
        if (items_.empty())
            return false;
        out = items_.front();
        items_.pop_front();
        if (dropping_ && items_.size() <= cap_ / 2)
            dropping_ = false;
        return true;
    }

    bool empty() const noexcept { return items_.empty(); }
    bool dropping() const noexcept { return dropping_; }
    std::size_t size() const noexcept { return items_.size(); }
    std::size_t cap() const noexcept { return cap_; }
    std::uint64_t dropped() const noexcept { return dropped_; }

private:
    std::deque<T> items_;
    std::size_t cap_;
    std::uint64_t dropped_ = 0;
    bool dropping_ = false;
};

constexpr std::uint32_t kOverrunQuietMs = 1000;

struct Layer {
    // "VexaCanEventMutex": the output queues and the decoder state.
    std::mutex event_lock;
    // "VexaPdoQueueMutex" and "VexaEmcyQueueMutex": one input queue each.
    std::mutex pdo_lock;
    std::mutex emcy_lock;
    BoundedQueue<PdoRecord> pdo_in{CAN_PDO_QUEUE_CAP};
    BoundedQueue<EmcyRecord> emcy_in{CAN_EMCY_QUEUE_CAP};
    BoundedQueue<CanEventRecord> can_events{CAN_EVENT_QUEUE_CAP};
    BoundedQueue<PdoEventRecord> pdo_events{CAN_PDO_EVENT_QUEUE_CAP};
    DecoderState decoder;
    // The bus library's overruns: how many, and when the last one came (counter
    // milliseconds; 0 none yet).
    std::atomic<std::uint32_t> overruns{0};
    std::atomic<std::int64_t> last_overrun_ms{0};
};

struct Holder {
    std::mutex create_lock;
    std::atomic<Layer *> layer{nullptr};
};

Holder &holder()
{
    static Holder *h = new Holder;
    return *h;
}

// The layer, created on first use; null only when it cannot be created.
Layer *layer() noexcept
{
    Holder &h = holder();
    if (Layer *l = h.layer.load(std::memory_order_acquire))
        return l;
    std::lock_guard<std::mutex> guard(h.create_lock);
    if (h.layer.load() == nullptr)
        h.layer.store(new (std::nothrow) Layer, std::memory_order_release);
    return h.layer.load();
}

void report_full(const char *who, const char *queue, std::size_t cap)
{
    u_print_hook()("%s: %s queue full (%u records): dropping until it drains\n", who, queue,
                   static_cast<unsigned>(cap));
}

template <typename T>
void push_locked(std::mutex &lock, BoundedQueue<T> &queue, const T &record, const char *who,
                 const char *name)
{
    bool starts = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        queue.push(record, starts);
    }
    if (starts)
        report_full(who, name, queue.cap());
}

template <typename T>
bool pop_locked(std::mutex &lock, BoundedQueue<T> &queue, T &out)
{
    std::lock_guard<std::mutex> guard(lock);
    return queue.pop(out);
}

void push_emcy(const EmcyRecord &record, const char *who) noexcept
{
    try {
        if (Layer *l = layer())
            push_locked(l->emcy_lock, l->emcy_in, record, who, "emergency");
    } catch (...) {
        // Nothing leaves a handler.
    }
}

void push_pdo(Layer &l, const PdoRecord &record, const char *who)
{
    push_locked(l.pdo_lock, l.pdo_in, record, who, "PDO");
}

std::int64_t now_ms()
{
    return platform::counter_ticks() / (platform::counter_frequency() / 1000);
}

// Counts an overrun; true when its line is to be printed: it starts an episode (the
// first, or the first after a second without one) and the PDO queue is not dropping
// already (its own line covers the loss).
bool overrun_starts_episode(Layer &l)
{
    ++l.overruns;
    const std::int64_t now = now_ms();
    const std::int64_t last = l.last_overrun_ms.exchange(now);
    if (last != 0 && now - last < static_cast<std::int64_t>(platform::scaled_ms(kOverrunQuietMs)))
        return false;
    std::lock_guard<std::mutex> guard(l.pdo_lock);
    return !l.pdo_in.dropping();
}

void signal_wheel_stopped()
{
    platform::EventHandle e = platform::create_event(true, true, CAN_NDWHEEL_STOPPED_EVENT);
    platform::set_event(e);
    platform::close_event(e);
}

int pump_poll(void *object)
{
    return can_event_pump(static_cast<sysInfo *>(object));
}

vx_handle device_tag()
{
    return reinterpret_cast<vx_handle>(static_cast<intptr_t>(CAN_DEVICE_TAG));
}

// Subscribes to the PDOs the system type's decoders read.
int register_pdos(const BusLibrary &b, const sysInfo &si)
{
    if (si.instrBdType != INSTR_BD_CAN)
        return 0;
    std::uint32_t cobs[5];
    int n = 0;
    const std::int32_t bm = si.can.bridge != nullptr ? si.can.bridge->brushMotorProductId : -1;
    const bool bm_a = bm == static_cast<std::int32_t>(CAN_PRODUCT_BRMOTOR_A);
    const bool bm_b = bm == static_cast<std::int32_t>(CAN_PRODUCT_BRMOTOR_B);
    switch (si.sysType) {
    case 11:
    case 13:
    case 22:
    case 29:
    case 31:
    case 35:
        if (si.can.turretType == CAN_TURRET_ENCODED)
            cobs[n++] = 0x1BF;
        if ((si.can.zoomType == CAN_ZOOM_MOTORIZED && bm_a) ||
            (si.can.zoomType == CAN_ZOOM_ENCODED && (bm_a || bm_b)))
            cobs[n++] = 0x2BF;
        break;
    case 23:
    case 30:
    case 32:
    case 33:
        cobs[n++] = 0x1C0;
        [[fallthrough]];
    case 25:
        cobs[n++] = 0x1C8;
        cobs[n++] = 0x1C9;
        cobs[n++] = 0x2C0;
        cobs[n++] = 0x2C4;
        break;
    case 26:
        cobs[n++] = 0x1C8;
        cobs[n++] = 0x1C9;
        cobs[n++] = 0x2C0;
        break;
    default:
        break;
    }
    for (int i = 0; i < n; ++i) {
        PdoRecord subscription{};
        subscription.cobId = cobs[i];
        const std::int32_t status = b.RegisterPDO(&subscription);
        if (status != 1) {
            u_print_hook()("can_register_pdos canErr = %d\n", status);
            return can_sdo_error_from_bus(status);
        }
    }
    return 0;
}

}  // namespace

NdwState ndw_state() noexcept
{
    Layer *l = layer();
    if (l == nullptr)
        return {};
    std::lock_guard<std::mutex> guard(l->event_lock);
    return {l->decoder.ndw_home, l->decoder.ndw_move};
}

void set_ndw_state(std::uint8_t status) noexcept
{
    if (Layer *l = layer()) {
        std::lock_guard<std::mutex> guard(l->event_lock);
        l->decoder.ndw_home = status & 0x18;
        l->decoder.ndw_move = status & 0x02;
    }
}

void set_ndw_home_status(std::uint8_t home) noexcept
{
    if (Layer *l = layer()) {
        std::lock_guard<std::mutex> guard(l->event_lock);
        l->decoder.ndw_home = home;
    }
}

void seed_zoom_position(std::uint8_t position) noexcept
{
    if (Layer *l = layer()) {
        std::lock_guard<std::mutex> guard(l->event_lock);
        if (l->decoder.last_zoom == kNoZoomPosition)
            l->decoder.last_zoom = position;
    }
}

void reset_zoom_decoder() noexcept
{
    if (Layer *l = layer()) {
        std::lock_guard<std::mutex> guard(l->event_lock);
        l->decoder.last_zoom = kNoZoomPosition;
        l->decoder.zoom_state = 0;
    }
}

}  // namespace vx::can

using namespace vx::can;

extern "C" {

int CanCreateSyncObjects(void)
{
    if (layer() != nullptr)
        return 0;
    u_print_hook()("CanCreateSyncObjects: Cannot create CanEventMutex\n");
    return ERR_UNKNOWN;
}

int can_register_events(sysInfo *si, int on)
{
    if (si == nullptr)
        return ERR_SYS_INFO_NOT_AVAIL;
    if (on) {
        if (const int rc = CanCreateSyncObjects())
            return rc;
    }
    const BusLibrary *b = bus();
    if (b == nullptr)
        return ERR_CAN_NOT_AVAIL;
    if (on) {
        dev_set_can_event_pump(&pump_poll);
        const std::int32_t status = b->RegisterEvents(&ReceivePdoHandler, &EmcyHandler);
        if (status != 1) {
            u_print_hook()("can_register_events canErr = %d\n", status);
            return can_sdo_error_from_bus(status);
        }
        return register_pdos(*b, *si);
    }
    std::int32_t status = b->RegisterEvents(nullptr, nullptr);
    if (status == 1)
        status = b->UnregisterPDOs();
    if (status != 1) {
        u_print_hook()("can_register_events canErr = %d\n", status);
        return can_sdo_error_from_bus(status);
    }
    return 0;
}

void can_events_free_resources(void)
{
    const BusLibrary *b = bus();
    if (b == nullptr)
        return;
    const std::int32_t status = b->UnregisterPDOs();
    if (status != 1)
        u_print_hook()("can_events_free_resources canErr = %d\n", status);
}

void ReceivePdoHandler(int32_t waiting, int32_t overrun)
{
    try {
        Layer *l = layer();
        if (overrun != 0 && (l == nullptr || overrun_starts_episode(*l)))
            u_print_hook()("ReceivePdo overrun.\n");
        const BusLibrary *b = bus();
        if (l == nullptr || b == nullptr)
            return;
        for (int32_t i = 0; i < waiting; ++i) {
            PdoRecord record{};
            const std::int32_t status = b->GetPDO(&record);
            // "No more" ends the delivery whatever count was announced.
            if (status == -6)
                break;
            if (status != 1) {
                u_print_hook()("ReceivePdoHandler canErr = %d\n", status);
                continue;
            }
            push_pdo(*l, record, "ReceivePdoHandler");
        }
    } catch (...) {
        // Nothing leaves a handler.
    }
}

void EmcyHandler(uint32_t first, uint32_t second, const uint8_t *data12, uint8_t flag)
{
    EmcyRecord r{};
    r.first = first;
    r.second = second;
    r.flag = flag;
    if (data12 != nullptr) {
        // Error code (little-endian as it came off the bus, copied as the library
        // delivers it), error register, manufacturer field, two spare bytes.
        std::memcpy(&r.errorCode, data12, 4);
        r.errorRegister = data12[4];
        std::memcpy(r.manufacturer, data12 + 5, 5);
        std::memcpy(r.spare, data12 + 10, 2);
    }
    push_emcy(r, "EmcyHandler");
}

void can_motion_pdo_entry(uint32_t cobId, uint32_t value, const uint8_t *data8)
{
    try {
        PdoRecord r{};
        r.cobId = cobId;
        r.word2 = value;
        if (data8 != nullptr)
            std::memcpy(r.data, data8, sizeof r.data);
        if (Layer *l = layer())
            push_pdo(*l, r, "can_motion_pdo_entry");
    } catch (...) {
        // Nothing leaves a handler.
    }
}

void can_motion_emcy_entry(uint32_t first, uint32_t second, uint32_t errorCode, uint8_t errorRegister,
                           const uint8_t *manufacturer5, uint8_t flag)
{
    EmcyRecord r{};
    r.first = first;
    r.second = second;
    r.errorCode = errorCode;
    r.errorRegister = errorRegister;
    r.flag = flag;
    if (manufacturer5 != nullptr)
        std::memcpy(r.manufacturer, manufacturer5, sizeof r.manufacturer);
    push_emcy(r, "can_motion_emcy_entry");
}

int can_event_pump(sysInfo *si)
{
    Layer *l = layer();
    if (l == nullptr)
        return 0;
    bool can_full = false, pdo_full = false, waiting;
    {
        std::lock_guard<std::mutex> events(l->event_lock);
        // Input locks are held only for one removal, never while an output queue
        // is touched, so a handler waits at most that long.
        EmcyRecord emcy;
        while (pop_locked(l->emcy_lock, l->emcy_in, emcy)) {
            CanEventRecord event{};
            event.kind = CAN_EVENT_EMCY;
            event.emcy = emcy;
            bool starts = false;
            l->can_events.push(event, starts);
            can_full = can_full || starts;
        }
        waiting = !l->can_events.empty();
        PdoRecord pdo;
        while (pop_locked(l->pdo_lock, l->pdo_in, pdo)) {
            const Decoded d = decode_pdo(pdo, l->decoder, si);
            for (int i = 0; i < d.count; ++i) {
                PdoEventRecord event{};
                event.code = d.codes[i];
                event.pdo = pdo;
                bool starts = false;
                l->pdo_events.push(event, starts);
                pdo_full = pdo_full || starts;
            }
            if (d.wheel_stopped)
                signal_wheel_stopped();
        }
        waiting = waiting || !l->pdo_events.empty();
    }
    if (can_full)
        report_full("can_event_pump", "CAN event", CAN_EVENT_QUEUE_CAP);
    if (pdo_full)
        report_full("can_event_pump", "PDO event", CAN_PDO_EVENT_QUEUE_CAP);
    return waiting ? 1 : 0;
}

int can_pdo_event_push(const PdoEventRecord *record)
{
    if (record == nullptr)
        return ERR_INVALID_PARAM;
    Layer *l = layer();
    if (l == nullptr)
        return ERR_NO_MEM;
    bool starts = false, kept;
    {
        std::lock_guard<std::mutex> events(l->event_lock);
        kept = l->pdo_events.push(*record, starts);
    }
    if (starts)
        report_full("can_pdo_event_push", "PDO event", CAN_PDO_EVENT_QUEUE_CAP);
    return kept ? 0 : ERR_NO_MEM;
}

int can_read_can_event(CanEventRecord *out)
{
    Layer *l = layer();
    if (out == nullptr || l == nullptr)
        return 0;
    return pop_locked(l->event_lock, l->can_events, *out) ? 1 : 0;
}

int can_read_pdo_event(PdoEventRecord *out)
{
    Layer *l = layer();
    if (out == nullptr || l == nullptr)
        return 0;
    return pop_locked(l->event_lock, l->pdo_events, *out) ? 1 : 0;
}

int can_event_source_add(sysInfo *si)
{
    if (si == nullptr)
        return ERR_SYS_INFO_NOT_AVAIL;
    dev_set_can_event_pump(&pump_poll);
    can_event_source_remove();
    return dev_add_device(DEV_TYPE_CAN, device_tag(), si);
}

void can_event_source_remove(void)
{
    if (dev_has_device(device_tag()))
        dev_remove_device(device_tag());
}

void can_reset_zoom_decoder(void)
{
    reset_zoom_decoder();
}

void can_events_stats(CanQueueStats *out)
{
    if (out == nullptr)
        return;
    *out = CanQueueStats{};
    Layer *l = layer();
    if (l == nullptr)
        return;
    auto take = [out](std::mutex &lock, const auto &queue, int i) {
        std::lock_guard<std::mutex> guard(lock);
        out->length[i] = static_cast<uint32_t>(queue.size());
        out->dropped[i] = queue.dropped();
    };
    take(l->pdo_lock, l->pdo_in, 0);
    take(l->emcy_lock, l->emcy_in, 1);
    take(l->event_lock, l->can_events, 2);
    take(l->event_lock, l->pdo_events, 3);
    out->overruns = l->overruns.load();
}

}  // extern "C"
