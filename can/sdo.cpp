// The SDO wrappers, the bus status mapping, and the activity signal.
#include "can/can_sdo.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

#include "can/activity.hpp"
#include "can/can_library.hpp"
#include "core/error_text.hpp"
#include "core/errors.h"
#include "core/print.h"

namespace vx::can {
namespace {

// event is changed only under lock; the AGC flag is atomic and needs no lock.
struct Activity {
    std::mutex lock;
    platform::EventHandle event = nullptr;
    std::atomic<bool> agc_running{false};
};

Activity &activity()
{
    // Created on first use and never destroyed, so it stays usable during static destruction.
    static Activity *a = new Activity;
    return *a;
}

int transfer(bool write, std::uint8_t node, std::uint16_t index, std::uint8_t sub, void *buffer,
             std::uint32_t size, int signal, int code, const char *caller)
{
    // A null buffer is allowed only for a zero-size transfer.
    if (buffer == nullptr && size != 0)
        return ERR_INVALID_PARAM;
    const BusLibrary *b = bus();
    if (b == nullptr)
        return ERR_CAN_NOT_AVAIL;
    // A read buffer is zeroed before the call and again on any failure, so a caller never sees
    // partial data.
    if (!write && size != 0)
        std::memset(buffer, 0, size);
    SdoResult result{};
    const std::int32_t status = write ? b->SDOWrite(node, index, sub, buffer, size, &result)
                                      : b->SDORead(node, index, sub, buffer, size, &result);
    // Activity is signalled after every bus call that was made, failed or not.
    if (signal)
        can_signal_activity();
    const char *op = write ? "can_sdo_write2" : "can_sdo_read2";
    if (caller == nullptr)
        caller = "";
    int rc = 0;
    // Status 1 is bus success; result.result 1 is the node's acceptance. Either failure gives a
    // non-zero code.
    if (status != 1) {
        rc = can_sdo_error_from_bus(status);
        u_print_hook()("%s called by %s: err=%s\n", op, caller, vx::err_text(rc));
    } else if (result.result != 1) {
        // A refusal must never read as success, whatever code the caller gave.
        rc = code != 0 ? code : ERR_CAN_ERROR;
        u_print_hook()("%s called by %s: err=%s, result=%d, abortcode=%8.8lX\n", op, caller,
                       vx::err_text(rc), static_cast<int>(result.result),
                       static_cast<unsigned long>(result.abortCode));
    }
    if (rc != 0 && !write && size != 0)
        std::memset(buffer, 0, size);
    return rc;
}

}  // namespace

platform::EventHandle attach_activity_event(platform::EventHandle event) noexcept
{
    Activity &a = activity();
    std::lock_guard<std::mutex> guard(a.lock);
    // Returns the event attached before, so the caller can restore it.
    return std::exchange(a.event, event);
}

void detach_activity_event(platform::EventHandle event) noexcept
{
    Activity &a = activity();
    std::lock_guard<std::mutex> guard(a.lock);
    // Only the event still attached is cleared, so an old event's detach cannot remove a newer
    // one.
    if (a.event == event)
        a.event = nullptr;
}

void set_agc_thread_running(bool running) noexcept
{
    activity().agc_running.store(running);
}

bool agc_thread_running() noexcept
{
    return activity().agc_running.load();
}

}  // namespace vx::can

extern "C" {

int can_sdo_error_from_bus(int32_t status)
{
    switch (status) {
    case 1:
        return 0;
    case -1:
        return ERR_CAN_ERROR;
    case -2:
        return ERR_CAN_NOT_CONNECTED;
    case -3:
        return ERR_CAN_TIMEOUT;
    case -4:
        return ERR_CAN_TCP_TRANSMISSION_ERROR;
    case -5:
        return ERR_CAN_BUFFER_TOO_SMALL;
    case -6:
        return ERR_CAN_NO_PDO;
    default:
        return ERR_UNKNOWN;
    }
}

int can_sdo_read2(uint8_t node, uint16_t index, uint8_t subIndex, void *buffer, uint32_t size,
                  int signalActivity, int errorCode, const char *callerName)
{
    return vx::can::transfer(false, node, index, subIndex, buffer, size, signalActivity, errorCode,
                             callerName);
}

int can_sdo_write2(uint8_t node, uint16_t index, uint8_t subIndex, const void *buffer, uint32_t size,
                   int signalActivity, int errorCode, const char *callerName)
{
    // The bus library's entry point takes a writable pointer but only reads it.
    return vx::can::transfer(true, node, index, subIndex, const_cast<void *>(buffer), size,
                             signalActivity, errorCode, callerName);
}

void can_signal_activity(void)
{
    // The event is set under the lock, so a concurrent detach cannot clear it mid-set.
    vx::can::Activity &a = vx::can::activity();
    std::lock_guard<std::mutex> guard(a.lock);
    if (a.event != nullptr)
        vx::platform::set_event(a.event);
}

}  // extern "C"
