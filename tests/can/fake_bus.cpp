/*
 * Fills a bus-library entry table with static functions that all route to the FakeBus held in
 * g_bus; the constructor installs that table with can::use_bus_for_tests and the destructor
 * removes it. SDO reads and writes share one transfer path: it records the call, runs the test's
 * hook, takes the next scripted outcome (success when the script is empty), and only on full
 * success writes to or reads from the object store. PDO registration changes the subscription list
 * only when its configured status is 1. GetPDO answers from a per-thread list that
 * deliver_on_this_thread fills.
 */
#include "fake_bus.hpp"

#include <algorithm>
#include <cstring>

#include "core/byte_order.hpp"

namespace vx::test {
namespace {

FakeBus *g_bus = nullptr;
// Thread-local, so each thread that calls deliver_on_this_thread and then runs the PDO handler
// drains only its own records; in the stress test the library thread's batches never mix with
// another thread's.
thread_local std::deque<FakeBus::Delivery> t_pending;

}  // namespace

struct FakeBusEntries {
    static std::int32_t transfer(bool write, std::uint8_t node, std::uint16_t index, std::uint8_t sub,
                                 void *data, std::uint32_t count, SdoResult *result)
    {
        FakeBus &b = *g_bus;
        // For a write the bytes are copied at once; for a read they are filled in below from what
        // the store actually delivered.
        Transfer t{write, node, index, sub, count, {}};
        if (write)
            t.bytes.assign(static_cast<const std::uint8_t *>(data),
                           static_cast<const std::uint8_t *>(data) + count);
        // The hook is copied under the lock and called after the lock is released: std::mutex is
        // not recursive, so a hook that calls set() while the lock was held would deadlock.
        std::function<void(const Transfer &)> hook;
        {
            std::lock_guard<std::mutex> guard(b.lock_);
            hook = b.hook_;
        }
        if (hook)
            hook(t);
        std::lock_guard<std::mutex> guard(b.lock_);
        Outcome o;
        // With nothing scripted, o keeps its defaults (status 1, result 1, abort 0), which is a
        // successful transfer.
        if (!b.script_.empty()) {
            o = b.script_.front();
            b.script_.pop_front();
        }
        result->result = o.result;
        result->abortCode = o.abort;
        // Both the bus status and the SDO result must be 1; a scripted failure or refusal leaves
        // the store untouched, but the transfer is still recorded below.
        if (o.status == 1 && o.result == 1) {
            auto key = std::make_tuple(node, index, sub);
            if (write) {
                b.store_[key] = t.bytes;
            } else {
                // operator[] inserts an empty entry for a key never set, so n is 0 and the
                // caller's buffer is left as it was. Example: 2 bytes stored and a 4-byte read
                // copies 2 bytes, and the transfer records 2 bytes.
                const Bytes &stored = b.store_[key];
                const std::size_t n = std::min<std::size_t>(stored.size(), count);
                if (n != 0)
                    std::memcpy(data, stored.data(), n);
                t.bytes.assign(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(n));
            }
        }
        // Every transfer is appended, failed ones included, so tests can count attempts as well as
        // successes.
        b.transfers_.push_back(std::move(t));
        return o.status;
    }
    static std::int32_t sdo_read(std::uint8_t node, std::uint16_t index, std::uint8_t sub, void *data,
                                 std::uint32_t count, SdoResult *result)
    {
        return transfer(false, node, index, sub, data, count, result);
    }
    static std::int32_t sdo_write(std::uint8_t node, std::uint16_t index, std::uint8_t sub, void *data,
                                  std::uint32_t count, SdoResult *result)
    {
        return transfer(true, node, index, sub, data, count, result);
    }
    static std::int32_t register_events(CAN_PdoHandler pdo, CAN_EmcyHandler emcy)
    {
        std::lock_guard<std::mutex> guard(g_bus->lock_);
        g_bus->pdo_handler_ = pdo;
        g_bus->emcy_handler_ = emcy;
        return g_bus->register_events_status;
    }
    static std::int32_t register_pdo(PdoRecord *subscription)
    {
        std::lock_guard<std::mutex> guard(g_bus->lock_);
        // A failing status records nothing, so a failed registration leaves no subscription
        // behind.
        if (g_bus->register_pdo_status == 1)
            g_bus->subscriptions_.push_back(subscription->cobId);
        return g_bus->register_pdo_status;
    }
    static std::int32_t unregister_pdos()
    {
        std::lock_guard<std::mutex> guard(g_bus->lock_);
        // Only a successful unregister clears the list; with a failing status the subscriptions
        // stay in place.
        if (g_bus->unregister_status == 1)
            g_bus->subscriptions_.clear();
        return g_bus->unregister_status;
    }
    static std::int32_t get_pdo(PdoRecord *next)
    {
        // -6 is the "no more" status that ends the handler's loop, whatever count the handler was
        // given.
        if (t_pending.empty())
            return -6;
        const FakeBus::Delivery d = t_pending.front();
        t_pending.pop_front();
        // A delivery whose status is not 1 is still consumed; next is left unwritten and only the
        // status is returned, so the following call moves on to the next record.
        if (d.status == 1)
            *next = d.pdo;
        return d.status;
    }
};

FakeBus::FakeBus()
{
    table_.SDORead = &FakeBusEntries::sdo_read;
    table_.SDOWrite = &FakeBusEntries::sdo_write;
    table_.RegisterEvents = &FakeBusEntries::register_events;
    table_.RegisterPDO = &FakeBusEntries::register_pdo;
    table_.UnregisterPDOs = &FakeBusEntries::unregister_pdos;
    table_.GetPDO = &FakeBusEntries::get_pdo;
    // g_bus is set before the table is installed, so an entry called as soon as it is installed
    // already finds this instance.
    g_bus = this;
    can::use_bus_for_tests(&table_);
}

FakeBus::~FakeBus()
{
    // Teardown runs in reverse order: the module stops calling the entries before g_bus is
    // cleared.
    can::use_bus_for_tests(nullptr);
    g_bus = nullptr;
}

void FakeBus::set(std::uint8_t node, std::uint16_t index, std::uint8_t sub, Bytes bytes)
{
    std::lock_guard<std::mutex> guard(lock_);
    store_[std::make_tuple(node, index, sub)] = std::move(bytes);
}

Bytes FakeBus::get(std::uint8_t node, std::uint16_t index, std::uint8_t sub) const
{
    std::lock_guard<std::mutex> guard(lock_);
    auto found = store_.find(std::make_tuple(node, index, sub));
    // find() is used here rather than operator[], so asking for a missing key returns empty bytes
    // without adding an entry.
    return found != store_.end() ? found->second : Bytes{};
}

void FakeBus::script(Outcome outcome)
{
    std::lock_guard<std::mutex> guard(lock_);
    script_.push_back(outcome);
}

void FakeBus::on_transfer(std::function<void(const Transfer &)> hook)
{
    std::lock_guard<std::mutex> guard(lock_);
    hook_ = std::move(hook);
}

std::vector<Transfer> FakeBus::transfers() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return transfers_;
}

void FakeBus::clear_transfers()
{
    std::lock_guard<std::mutex> guard(lock_);
    transfers_.clear();
}

std::vector<std::uint32_t> FakeBus::subscriptions() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return subscriptions_;
}

CAN_PdoHandler FakeBus::pdo_handler() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return pdo_handler_;
}

bool FakeBus::handlers_registered() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return pdo_handler_ != nullptr && emcy_handler_ != nullptr;
}

void FakeBus::deliver_on_this_thread(std::deque<Delivery> pdos)
{
    // Replaces any records this thread has not yet consumed.
    t_pending = std::move(pdos);
}

Bytes le(std::uint32_t value, unsigned width)
{
    Bytes out(width);
    // Byte i takes bits 8i and up. Example: le(0x1234, 2) gives {0x34, 0x12}.
    for (unsigned i = 0; i < width; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return out;
}

Bytes le_float(float value)
{
    Bytes out(4);
    store_le<float>(out.data(), value);
    return out;
}

}  // namespace vx::test
