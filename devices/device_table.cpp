#include "devices/device_table.h"

#include <atomic>
#include <mutex>

#include "core/errors.h"
#include "core/print.h"
#include "devices/serial_handle.hpp"
#include "platform/events.hpp"
#include "platform/serial.hpp"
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

struct Control {
    bool initialised = false;
    int count = 0;
    std::int32_t mask = 0;
    bool single_pass = false;
    std::int32_t found_type = 0;
    int found_index = -1;
    EventHandle events[4] = {};
    vx::platform::Thread worker;
    bool quit = false;
    // Guards the table entries and the fields above that the worker shares; the
    // poll functions run outside it.
    std::mutex table_lock;
    // One dev_data_read (or close) at a time: the events and found fields are
    // shared by the whole hand-shake.
    std::mutex read_lock;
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

int fail(const char *operation, int code)
{
    u_print_hook()("%s failed: err=%s\n", operation, err_name(code));
    return code;
}

// Poll functions.

int serial_poll(vx_handle handle, void *)
{
    vx::platform::SerialStatus st;
    return vx::platform::serial_status(vx::devices::serial_of(handle), st) && st.errors == 0 &&
           st.in_queue > 0;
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

// One request of the worker: poll passes until a device has input, the single
// pass is over, nothing is pollable, or the caller says stop.
void poll_passes(Control &c)
{
    for (;;) {
        bool polled = false;
        for (int i = 0; i < DEV_MAX_DEVICES; ++i) {
            if (i > 0 && vx::platform::wait_event(c.events[kStop], 0) == 0)
                return;
            DevInfo entry;
            std::int32_t mask;
            {
                std::lock_guard<std::mutex> guard(c.table_lock);
                entry = gl_DevInfo[i];
                mask = c.mask;
            }
            if (entry.status != 1 || entry.event_state != 1 || (entry.dev_type & mask) == 0 ||
                entry.poll == nullptr)
                continue;
            polled = true;
            if (entry.poll(entry.handle, entry.object)) {
                {
                    std::lock_guard<std::mutex> guard(c.table_lock);
                    c.found_type = entry.dev_type;
                    c.found_index = i;
                }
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
}

// One request: 1 found, 0 nothing found in a single pass or time-out, -1 when the
// events failed.
int one_request(Control &c, bool wait, std::int32_t &type, DevInfo *out)
{
    vx::platform::reset_event(c.events[kDone1]);
    vx::platform::reset_event(c.events[kDone2]);
    vx::platform::reset_event(c.events[kStop]);
    {
        std::lock_guard<std::mutex> guard(c.table_lock);
        c.single_pass = !wait;
    }
    if (!vx::platform::set_event(c.events[kStart]))
        return -1;
    int r = vx::platform::wait_event(c.events[kDone1], kRequestTimeoutMs);
    vx::platform::set_event(c.events[kStop]);
    vx::platform::wait_event(c.events[kDone2], vx::platform::kWaitForever);
    // A device found just after the time-out still counts: its poll may have
    // consumed the report (the event poll resets the controller's event).
    if (r == vx::platform::kWaitTimeout && vx::platform::wait_event(c.events[kDone1], 0) == 0)
        r = 0;
    if (r == vx::platform::kWaitFailed)
        return -1;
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
        return 1;
    }
    return 0;
}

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
    std::lock_guard<std::mutex> reading(c.read_lock);
    {
        std::lock_guard<std::mutex> guard(c.table_lock);
        if (c.initialised && !reinit)
            return 0;
        for (DevInfo &e : gl_DevInfo)
            free_entry(e);
        c.count = 0;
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
        u_print_hook()("%s failed: %s\n", "dev_init_cntrl", err_name(ERR_DEV_CNTRL));
        return ERR_DEV_CNTRL;
    }
    c.initialised = true;
    return 0;
}

int dev_close_cntrl(void)
{
    Control &c = control();
    std::lock_guard<std::mutex> reading(c.read_lock);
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
    int rc = 0;
    {
        std::lock_guard<std::mutex> guard(c.table_lock);
        if (!c.initialised) {
            rc = ERR_DEV_CNTRL;
        } else if (handle == VX_INVALID_HANDLE) {
            rc = ERR_INVALID_PARAM;
        } else {
            rc = ERR_PARAM_OUT_OF_RANGE;
            for (int i = 0; c.count > 0 && i < DEV_MAX_DEVICES; ++i) {
                DevInfo &e = gl_DevInfo[i];
                if (e.status == 1 && e.handle == handle) {
                    free_entry(e);
                    --c.count;
                    if (c.found_index == i) {
                        c.found_index = -1;
                        c.found_type = 0;
                    }
                    rc = 0;
                    break;
                }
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
        usable = c.initialised;
    }
    if (!usable || (mask != DEV_TYPE_ALL && !dev_type_valid(mask))) {
        u_print_hook()("%s: %s\n", "dev_data_read", err_name(ERR_DEV_CNTRL));
        return 0;
    }
    {
        std::lock_guard<std::mutex> guard(c.table_lock);
        c.mask = mask;
    }
    for (;;) {
        std::int32_t type = 0;
        const int r = one_request(c, wait != 0, type, out);
        if (r == 1)
            return type;
        if (r < 0 || wait == 0)
            return DEV_NONE_FOUND;
    }
}

}  // extern "C"
