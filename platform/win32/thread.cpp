// Win32 threads: _beginthreadex, so the C runtime is set up for the new thread.
#include <windows.h>
#include <process.h>

#include <memory>
#include <new>

#include "platform/thread.hpp"

namespace vx::platform {
namespace {

// Runs on the new thread and takes back ownership of the function that start allocated, so the
// function is deleted once it returns.
unsigned __stdcall trampoline(void *arg)
{
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()> *>(arg));
    (*body)();
    return 0;
}

}  // namespace

bool Thread::start(std::function<void()> body, std::size_t stack_bytes)
{
    // Fails before allocating anything if a thread is already held (started and not yet joined or
    // detached) or if the function is empty.
    if (native_ != nullptr || !body)
        return false;
    auto *arg = new (std::nothrow) std::function<void()>(std::move(body));
    if (arg == nullptr)
        return false;
    // A stack_bytes of 0 asks for the executable's default stack size.
    const uintptr_t h = _beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), &trampoline,
                                       arg, 0, nullptr);
    if (h == 0) {
        // The thread never started, so the trampoline will never free arg, and start frees it
        // here.
        delete arg;
        return false;
    }
    native_ = reinterpret_cast<void *>(h);
    return true;
}

bool Thread::join()
{
    if (native_ == nullptr)
        return false;
    HANDLE h = static_cast<HANDLE>(native_);
    // native_ is cleared before the wait, and the handle is closed whatever the wait returns.
    native_ = nullptr;
    const bool ok = WaitForSingleObject(h, INFINITE) == WAIT_OBJECT_0;
    CloseHandle(h);
    return ok;
}

void Thread::detach()
{
    if (native_ == nullptr)
        return;
    // Closing the handle does not stop the thread; the object just no longer refers to it.
    CloseHandle(static_cast<HANDLE>(native_));
    native_ = nullptr;
}

}  // namespace vx::platform
