// Win32 cross-process guard: a named mutex, owned by a thread of the guard's own.
//
// A mutex is released only by the thread that waited for it, and one whose thread
// ends unreleased is abandoned. The library starts the acquisition system on one
// thread and may shut it down on another, so no caller thread may own the mutex:
// a holder thread takes it, reports the outcome, and keeps it until the guard is
// released, when it releases the mutex itself and ends.
#include <windows.h>

#include <new>

#include "platform/process_guard.hpp"
#include "platform/time_scale.hpp"

namespace vx::platform {
namespace {

struct Holder {
    HANDLE mutex = nullptr;
    HANDLE taken = nullptr;    // set by the holder once the wait has an outcome
    HANDLE release = nullptr;  // set by release(): give the mutex back and end
    HANDLE thread = nullptr;
    DWORD timeout = 0;
    DWORD outcome = WAIT_FAILED;

    ~Holder()
    {
        for (HANDLE h : {thread, release, taken, mutex}) {
            if (h != nullptr)
                CloseHandle(h);
        }
    }
};

DWORD WINAPI hold(void *arg)
{
    auto *h = static_cast<Holder *>(arg);
    h->outcome = WaitForSingleObject(h->mutex, h->timeout);
    const bool owned = h->outcome == WAIT_OBJECT_0 || h->outcome == WAIT_ABANDONED;
    SetEvent(h->taken);
    if (owned) {
        WaitForSingleObject(h->release, INFINITE);
        ReleaseMutex(h->mutex);
    }
    return 0;
}

}  // namespace

GuardResult ProcessGuard::acquire(const char *name, std::uint32_t timeout_ms) noexcept
{
    release();
    auto *h = new (std::nothrow) Holder;
    if (h == nullptr)
        return GuardResult::kFailed;
    try {
        const std::string system_name = guard_system_name(name);
        h->mutex = OpenMutexA(SYNCHRONIZE, FALSE, system_name.c_str());
        if (h->mutex == nullptr)
            h->mutex = CreateMutexA(nullptr, FALSE, system_name.c_str());
    } catch (const std::bad_alloc &) {
    }
    h->taken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    h->release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (h->mutex == nullptr || h->taken == nullptr || h->release == nullptr) {
        delete h;
        return GuardResult::kFailed;
    }
    h->timeout = scaled_ms(timeout_ms);
    h->thread = CreateThread(nullptr, 0, &hold, h, 0, nullptr);
    if (h->thread == nullptr) {
        delete h;
        return GuardResult::kFailed;
    }
    WaitForSingleObject(h->taken, INFINITE);
    if (h->outcome == WAIT_OBJECT_0 || h->outcome == WAIT_ABANDONED) {
        native_ = h;
        return GuardResult::kAcquired;
    }
    WaitForSingleObject(h->thread, INFINITE);
    const GuardResult result = h->outcome == WAIT_TIMEOUT ? GuardResult::kBusy : GuardResult::kFailed;
    delete h;
    return result;
}

void ProcessGuard::release() noexcept
{
    auto *h = static_cast<Holder *>(native_);
    if (h == nullptr)
        return;
    native_ = nullptr;
    SetEvent(h->release);
    WaitForSingleObject(h->thread, INFINITE);
    delete h;
}

}  // namespace vx::platform
