// POSIX threads: pthread_create, with the stack size set through the attributes.
#include <limits.h>
#include <pthread.h>

#include <memory>
#include <new>

#include "platform/thread.hpp"

namespace vx::platform {
namespace {

// The body is deleted when it returns, because this takes ownership of the heap copy that start
// made.
void *trampoline(void *arg)
{
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()> *>(arg));
    (*body)();
    return nullptr;
}

}  // namespace

bool Thread::start(std::function<void()> body, std::size_t stack_bytes)
{
    // Refused when this object already holds a thread or when body is empty.
    if (native_ != nullptr || !body)
        return false;
    // nothrow allocations turn an out-of-memory failure into false instead of an exception.
    auto *arg = new (std::nothrow) std::function<void()>(std::move(body));
    auto *id = new (std::nothrow) pthread_t;
    if (arg == nullptr || id == nullptr) {
        delete arg;
        delete id;
        return false;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stack_bytes != 0) {
        // Requests below PTHREAD_STACK_MIN are raised to it. 0 keeps the system's default size.
        if (stack_bytes < static_cast<std::size_t>(PTHREAD_STACK_MIN))
            stack_bytes = static_cast<std::size_t>(PTHREAD_STACK_MIN);
        pthread_attr_setstacksize(&attr, stack_bytes);
    }
    const int rc = pthread_create(id, &attr, &trampoline, arg);
    pthread_attr_destroy(&attr);
    // The thread never started, so the body copy is still owned here and freed.
    if (rc != 0) {
        delete arg;
        delete id;
        return false;
    }
    native_ = id;
    return true;
}

bool Thread::join()
{
    if (native_ == nullptr)
        return false;
    auto *id = static_cast<pthread_t *>(native_);
    // native_ is cleared before the join, so the object is empty even when pthread_join fails.
    native_ = nullptr;
    const bool ok = pthread_join(*id, nullptr) == 0;
    delete id;
    return ok;
}

void Thread::detach()
{
    if (native_ == nullptr)
        return;
    auto *id = static_cast<pthread_t *>(native_);
    native_ = nullptr;
    // After detach the thread frees its own resources when it ends; only the stored id is freed
    // here.
    pthread_detach(*id);
    delete id;
}

}  // namespace vx::platform
