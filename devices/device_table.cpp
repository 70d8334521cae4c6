#include "devices/device_table.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "core/error_text.hpp"
#include "core/errors.h"
#include "core/print.h"
#include "devices/serial_transport.hpp"
#include "platform/events.hpp"
#include "platform/thread.hpp"

DevInfo gl_DevInfo[DEV_MAX_DEVICES];

namespace {

using vx::platform::EventHandle;

constexpr std::uint32_t kRequestTimeoutMs = 100;
constexpr std::uint32_t kPassPauseMs = 50;
constexpr int kStart = 0;
constexpr int kStop = 1;
constexpr int kDone1 = 2;
constexpr int kDone2 = 3;
constexpr const char *kEventNames[4] = {"StartEvent", "StopEvent", "DoneEvent1", "DoneEvent2"};

// What one request of dev_data_read came to.
enum class Request { kFound, kNothing, kCancelled, kFailed };

struct Control {
    Control() : cancel(vx::platform::create_event(true, false, nullptr)) {}

    // The entries are set up (dev_init_cntrl ran); registration works.
    bool initialised = false;
    // The events and the worker exist (dev_close_cntrl removes them).
    bool running = false;
    int count = 0;
    std::int32_t mask = 0;
    bool single_pass = false;
    std::int32_t found_type = 0;
    int found_index = -1;
    // The entry whose poll runs on the worker now, -1 for none; and a count per
    // entry of the times it was freed, so that a poll's answer is never taken for
    // an entry registered again meanwhile.
    int polling_index = -1;
    std::uint32_t freed[DEV_MAX_DEVICES] = {};
    EventHandle events[4] = {};
    vx::platform::Thread worker;
    std::thread::id worker_id;
    bool quit = false;
    // Guards the table entries and the fields above that the worker shares; the
    // poll functions run outside it.
    std::mutex table_lock;
    // Signalled whenever a poll ends (polling_index changes).
    std::condition_variable poll_ended;
    // One dev_data_read (or init, or close) at a time: the events and found
    // fields are shared by the whole hand-shake.
    std::mutex read_lock;
    // Close and re-initialisation end a waiting read: while cancels is above 0 the
    // cancel event is set and every read gives up (a read that found a device
    // still hands it over).
    int cancels = 0;
    const EventHandle cancel;
    std::atomic<dev_mc_link_query> mc_link_query{nullptr};
    std::atomic<dev_can_pump_fn> can_pump{nullptr};
};

// Kept for the life of the process: the worker may still sit on its events while
// static objects are destroyed at exit.
Control &control()
{
    static Control *c = new Control;
    return *c;
}

void free_entry(DevInfo &e)
{
    e.handle = VX_INVALID_HANDLE;
    e.status = -1;
    e.dev_type = 0;
    e.event_state = 0;
    e.reserved = 0;
    e.poll = nullptr;
    e.object = nullptr;
}

// Entry i is given up; called with table_lock held.
void release_entry(Control &c, int i)
{
    free_entry(gl_DevInfo[i]);
    ++c.freed[i];
    if (c.found_index == i) {
        c.found_index = -1;
        c.found_type = 0;
    }
}

// The table may be used from any thread (a CAN handler removes the bus), so the
// code is named without err_name's shared buffer.
int fail(const char *operation, int code)
{
    u_print_hook()("%s failed: err=%s\n", operation, vx::err_text(code));
    return code;
}

// Poll functions.

int serial_poll(vx_handle handle, void *)
{
    return vx::devices::serial_input_waiting(handle) ? 1 : 0;
}

const dev_mc_link *mc_link_of(void *object)
{
    if (object == nullptr)
        return nullptr;
    const dev_mc_link_query query = control().mc_link_query.load();
    return query != nullptr ? query(object) : static_cast<const dev_mc_link *>(object);
}

int event_poll(vx_handle, void *object)
{
    const dev_mc_link *link = mc_link_of(object);
    if (link == nullptr || link->dataReadyEvent == nullptr)
        return 0;
    auto event = static_cast<EventHandle>(link->dataReadyEvent);
    if (vx::platform::wait_event(event, 0) != 0)
        return 0;
    vx::platform::reset_event(event);
    return 1;
}

int library_poll(vx_handle, void *object)
{
    const dev_mc_link *link = mc_link_of(object);
    return link != nullptr && link->hasEvent != nullptr && link->hasEvent(link->comm) != 0;
}

int can_poll(vx_handle, void *object)
{
    const dev_can_pump_fn pump = control().can_pump.load();
    return pump != nullptr && pump(object) != 0;
}

// The poll of a new entry, or a catalogue code in rc.
dev_poll_fn choose_poll(std::int32_t type, void *object, int &rc)
{
    rc = 0;
    switch (type) {
    case 1: {
        if (object == nullptr) {
            rc = ERR_INVALID_PARAM;
            return nullptr;
        }
        const dev_mc_link *link = mc_link_of(object);
        const int kind = link != nullptr ? link->linkKind : 0;
        if (kind == 1)
            return &serial_poll;
        if (kind == 2)
            return &event_poll;
        if (kind == 3)
            return &library_poll;
        rc = ERR_MC_NOT_AVAIL;
        return nullptr;
    }
    case 2:
    case 4:
    case 8:
    case 16:
        return &serial_poll;
    case 64:
        return &can_poll;
    default:
        return nullptr;
    }
}

// Polls entry i if it is to be polled: 1 when it has input (and is recorded as
// found), 0 when not, -1 when it was not polled.
int poll_entry(Control &c, int i)
{
    DevInfo entry;
    std::uint32_t freed;
    {
        std::lock_guard<std::mutex> guard(c.table_lock);
        entry = gl_DevInfo[i];
        if (entry.status != 1 || entry.event_state != 1 || (entry.dev_type & c.mask) == 0 ||
            entry.poll == nullptr)
            return -1;
        freed = c.freed[i];
        c.polling_index = i;
    }
    const bool has_input = entry.poll(entry.handle, entry.object) != 0;
    bool found = false;
    {
        std::lock_guard<std::mutex> guard(c.table_lock);
        c.polling_index = -1;
        // Removed while its poll ran: the answer belongs to no entry any more.
        found = has_input && c.freed[i] == freed;
        if (found) {
            c.found_type = entry.dev_type;
            c.found_index = i;
        }
    }
    c.poll_ended.notify_all();
    return found ? 1 : 0;
}

// One request of the worker: poll passes until a device has input, the single
// pass is over, nothing is pollable, or the caller says stop.
void poll_passes(Control &c)
{
    for (;;) {
        bool polled = false;
        for (int i = 0; i < DEV_MAX_DEVICES; ++i) {
            if (i > 0 && vx::platform::wait_event(c.events[kStop], 0) == 0)
                return;
            const int r = poll_entry(c, i);
            polled = polled || r >= 0;
            if (r == 1) {
                vx::platform::set_event(c.events[kDone1]);
                return;
            }
        }
        bool single;
        {
            std::lock_guard<std::mutex> guard(c.table_lock);
            single = c.single_pass;
        }
        if (single) {
            vx::platform::set_event(c.events[kDone1]);
            return;
        }
        if (!polled)
            return;
        if (vx::platform::wait_event(c.events[kStop], kPassPauseMs) == 0)
            return;
    }
}

void worker_main(Control &c)
{
    {
        std::lock_guard<std::mutex> guard(c.table_lock);
        c.worker_id = std::this_thread::get_id();
    }
    for (;;) {
        vx::platform::wait_event(c.events[kStart], vx::platform::kWaitForever);
        {
            std::lock_guard<std::mutex> guard(c.table_lock);
            if (c.quit)
                return;
            c.found_type = 0;
            c.found_index = -1;
        }
        poll_passes(c);
        vx::platform::wait_event(c.events[kStop], vx::platform::kWaitForever);
        vx::platform::reset_event(c.events[kStart]);
        vx::platform::set_event(c.events[kDone2]);
    }
}

// Asks an idle worker to end and waits for it.
void stop_worker(Control &c)
{
    if (!c.worker.running())
        return;
    {
        std::lock_guard<std::mutex> guard(c.table_lock);
        c.quit = true;
    }
    vx::platform::set_event(c.events[kStart]);
    c.worker.join();
    std::lock_guard<std::mutex> guard(c.table_lock);
    c.quit = false;
    c.worker_id = std::thread::id();
}

// One request of dev_data_read.
Request one_request(Control &c, bool wait, std::int32_t &type, DevInfo *out)
{
    vx::platform::reset_event(c.events[kDone1]);
    vx::platform::reset_event(c.events[kDone2]);
    vx::platform::reset_event(c.events[kStop]);
    {
        std::lock_guard<std::mutex> guard(c.table_lock);
        c.single_pass = !wait;
    }
    if (!vx::platform::set_event(c.events[kStart]))
        return Request::kFailed;
    const EventHandle ends[2] = {c.events[kDone1], c.cancel};
    int r = vx::platform::wait_any(ends, c.cancel != nullptr ? 2 : 1, kRequestTimeoutMs);
    vx::platform::set_event(c.events[kStop]);
    vx::platform::wait_event(c.events[kDone2], vx::platform::kWaitForever);
    // A device found just after the time-out (or the cancel) still counts: its
    // poll may have consumed the report (the event poll resets the controller's
    // event).
    if (r != 0 && r != vx::platform::kWaitFailed && vx::platform::wait_event(c.events[kDone1], 0) == 0)
        r = 0;
    if (r == vx::platform::kWaitFailed)
        return Request::kFailed;
    std::lock_guard<std::mutex> guard(c.table_lock);
    if (r == 0 && c.found_type != 0 && c.found_index >= 0) {
        const DevInfo &e = gl_DevInfo[c.found_index];
        if (out != nullptr) {
            out->handle = e.handle;
            out->status = e.status;
            out->dev_type = e.dev_type;
            out->object = e.object;
        }
        type = c.found_type;
        return Request::kFound;
    }
    return c.cancels > 0 ? Request::kCancelled : Request::kNothing;
}

// Holds the read lock for a close or a re-initialisation, ending a read that
// waits for input first (it gives up within its current request).
class ExclusiveUse {
public:
    explicit ExclusiveUse(Control &c) : c_(c)
    {
        {
            std::lock_guard<std::mutex> guard(c_.table_lock);
            if (c_.cancels++ == 0)
                vx::platform::set_event(c_.cancel);
        }
        c_.read_lock.lock();
    }
    ~ExclusiveUse()
    {
        {
            std::lock_guard<std::mutex> guard(c_.table_lock);
            if (--c_.cancels == 0)
                vx::platform::reset_event(c_.cancel);
        }
        c_.read_lock.unlock();
    }
    ExclusiveUse(const ExclusiveUse &) = delete;
    ExclusiveUse &operator=(const ExclusiveUse &) = delete;

private:
    Control &c_;
};

struct TableInit {
    TableInit()
    {
        for (DevInfo &e : gl_DevInfo)
            free_entry(e);
    }
} g_table_init;

}  // namespace

extern "C" {

dev_mc_link_query dev_set_mc_link_query(dev_mc_link_query query)
{
    return control().mc_link_query.exchange(query);
}

dev_can_pump_fn dev_set_can_event_pump(dev_can_pump_fn pump)
{
    return control().can_pump.exchange(pump);
}

int dev_init_cntrl(int reinit)
{
    Control &c = control();
    {
        std::lock_guard<std::mutex> guard(c.table_lock);
        if (c.initialised && c.running && !reinit)
            return 0;
    }
    ExclusiveUse exclusive(c);
    {
        std::lock_guard<std::mutex> guard(c.table_lock);
        // After dev_close_cntrl the entries are kept; only the flag clears them.
        if (!c.initialised || reinit) {
            for (int i = 0; i < DEV_MAX_DEVICES; ++i)
                release_entry(c, i);
            c.count = 0;
        }
        c.found_type = 0;
        c.found_index = -1;
    }
    bool ok = true;
    for (int i = 0; i < 4; ++i) {
        if (c.events[i] == nullptr)
            c.events[i] = vx::platform::create_event(true, false, kEventNames[i]);
        ok = ok && c.events[i] != nullptr;
    }
    if (ok && !c.worker.running())
        ok = c.worker.start([&c] { worker_main(c); });
    std::lock_guard<std::mutex> guard(c.table_lock);
    if (!ok) {
        c.initialised = false;
        c.running = false;
        u_print_hook()("%s failed: %s\n", "dev_init_cntrl", vx::err_text(ERR_DEV_CNTRL));
        return ERR_DEV_CNTRL;
    }
    c.initialised = true;
    c.running = true;
    return 0;
}

int dev_close_cntrl(void)
{
    Control &c = control();
    ExclusiveUse exclusive(c);
    {
        std::lock_guard<std::mutex> guard(c.table_lock);
        c.running = false;
    }
    stop_worker(c);
    for (EventHandle &e : c.events) {
        vx::platform::close_event(e);
        e = nullptr;
    }
    return 0;
}

int dev_type_valid(int32_t type)
{
    switch (type) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 32:
    case 64:
        return 1;
    default:
        u_print_hook()("%s: dev_type=%d is invalid\n", "dev_type_valid", type);
        return 0;
    }
}

int dev_add_device(int32_t type, vx_handle handle, void *object)
{
    Control &c = control();
    {
        std::lock_guard<std::mutex> guard(c.table_lock);
        if (!c.initialised)
            return fail("dev_add_device", ERR_DEV_CNTRL);
    }
    if (!dev_type_valid(type))
        return fail("dev_add_device", ERR_DEV_CNTRL);
    // The invalid handle marks a free entry: such a device could never be removed.
    if (handle == VX_INVALID_HANDLE)
        return fail("dev_add_device", ERR_INVALID_PARAM);
    int rc = 0;
    const dev_poll_fn poll = choose_poll(type, object, rc);
    std::unique_lock<std::mutex> guard(c.table_lock);
    DevInfo *slot = nullptr;
    if (c.count < DEV_MAX_DEVICES) {
        for (DevInfo &e : gl_DevInfo) {
            if (e.status != 1) {
                slot = &e;
                break;
            }
        }
    }
    if (slot == nullptr) {
        guard.unlock();
        u_print_hook()("gl_DevInfo table is full");
        return fail("dev_add_device", ERR_DEV_CNTRL);
    }
    if (rc != 0) {
        guard.unlock();
        return fail("dev_add_device", rc);
    }
    slot->handle = handle;
    slot->status = 1;
    slot->dev_type = type;
    slot->event_state = 1;
    slot->poll = poll;
    slot->object = object;
    ++c.count;
    return 0;
}

int dev_remove_device(vx_handle handle)
{
    Control &c = control();
    int rc = ERR_PARAM_OUT_OF_RANGE;
    {
        std::unique_lock<std::mutex> guard(c.table_lock);
        if (!c.initialised) {
            rc = ERR_DEV_CNTRL;
        } else if (handle == VX_INVALID_HANDLE) {
            rc = ERR_INVALID_PARAM;
        } else {
            for (int i = 0; c.count > 0 && i < DEV_MAX_DEVICES; ++i) {
                DevInfo &e = gl_DevInfo[i];
                if (e.status != 1 || e.handle != handle)
                    continue;
                release_entry(c, i);
                --c.count;
                rc = 0;
                // The owner frees what the poll uses once this returns: let a
                // poll of the entry that runs now end first (unless this is the
                // worker itself, from inside a poll).
                if (std::this_thread::get_id() != c.worker_id)
                    c.poll_ended.wait(guard, [&c, i] { return c.polling_index != i; });
                break;
            }
        }
    }
    return rc == 0 ? 0 : fail("dev_remove_device", rc);
}

int dev_has_device(vx_handle handle)
{
    Control &c = control();
    std::lock_guard<std::mutex> guard(c.table_lock);
    if (!c.initialised || handle == VX_INVALID_HANDLE || c.count <= 0)
        return 0;
    for (const DevInfo &e : gl_DevInfo) {
        if (e.status == 1 && e.handle == handle)
            return 1;
    }
    return 0;
}

int dev_set_event_state(vx_handle handle, int32_t state)
{
    Control &c = control();
    int rc = ERR_PARAM_OUT_OF_RANGE;
    {
        std::lock_guard<std::mutex> guard(c.table_lock);
        if (!c.initialised) {
            rc = ERR_DEV_CNTRL;
        } else if (handle == VX_INVALID_HANDLE || (state != 0 && state != 1)) {
            rc = ERR_INVALID_PARAM;
        } else {
            for (DevInfo &e : gl_DevInfo) {
                if (e.status == 1 && e.handle == handle) {
                    e.event_state = state;
                    rc = 0;
                    break;
                }
            }
        }
    }
    return rc == 0 ? 0 : fail("dev_set_event_state", rc);
}

int dev_data_read(int32_t mask, DevInfo *out, int wait)
{
    Control &c = control();
    std::lock_guard<std::mutex> reading(c.read_lock);
    bool usable;
    {
        std::lock_guard<std::mutex> guard(c.table_lock);
        c.found_type = 0;
        c.found_index = -1;
        usable = c.initialised && c.running;
    }
    const auto refuse = [] {
        u_print_hook()("%s: %s\n", "dev_data_read", vx::err_text(ERR_DEV_CNTRL));
        return 0;
    };
    if (!usable || (mask != DEV_TYPE_ALL && !dev_type_valid(mask)))
        return refuse();
    {
        std::lock_guard<std::mutex> guard(c.table_lock);
        c.mask = mask;
    }
    for (;;) {
        std::int32_t type = 0;
        switch (one_request(c, wait != 0, type, out)) {
        case Request::kFound:
            return type;
        case Request::kCancelled:
            // The table was closed or set up again under the read.
            return refuse();
        case Request::kFailed:
            return DEV_NONE_FOUND;
        case Request::kNothing:
            if (wait == 0)
                return DEV_NONE_FOUND;
            break;
        }
    }
}

}  // extern "C"
