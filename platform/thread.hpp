// Threads: a started thread of the platform, optionally with a small stack (the
// controller open runs on a thread with a few kilobytes of stack).
//
// A Thread that still runs when the object goes is joined: whoever starts a
// thread also sees it end, so a worker's stop request is followed by its end and
// nothing it uses is destroyed under it. A thread meant to outlive its object is
// let go with detach(), said where it is started.
#ifndef VEXA_PLATFORM_THREAD_H
#define VEXA_PLATFORM_THREAD_H

#include <cstddef>
#include <functional>

namespace vx::platform {

class Thread {
public:
    Thread() = default;
    ~Thread() { join(); }
    Thread(const Thread &) = delete;
    Thread &operator=(const Thread &) = delete;

    // Starts body on a new thread; stack_bytes 0 takes the platform's default
    // (a request below the platform's minimum is raised to it). False when the
    // thread cannot be started or this object already holds one.
    bool start(std::function<void()> body, std::size_t stack_bytes = 0);
    // Waits for the thread to end; false when there is none. A thread must not
    // join itself.
    bool join();
    // Lets the thread run on without this object.
    void detach();
    bool running() const { return native_ != nullptr; }

private:
    void *native_ = nullptr;
};

}  // namespace vx::platform

#endif
