// POSIX cross-process guard: an exclusive flock on a lock file in the temporary
// directory. flock has no time-out, so the wait polls a non-blocking attempt; the
// guard is taken once per application start, where a few milliseconds of polling
// latency cost nothing.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "platform/process_guard.hpp"
#include "platform/time_scale.hpp"

namespace vx::platform {
namespace {

struct Held {
    int fd;
};

std::string lock_file_path(const char *name)
{
    const char *dir = std::getenv("TMPDIR");
    std::string path = dir != nullptr && dir[0] != '\0' ? dir : "/tmp";
    if (path.back() != '/')
        path += '/';
    return path + guard_system_name(name) + ".lock";
}

}  // namespace

GuardResult ProcessGuard::acquire(const char *name, std::uint32_t timeout_ms) noexcept
{
    release();
    int fd = -1;
    try {
        const std::string path = lock_file_path(name);
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    } catch (const std::bad_alloc &) {
        return GuardResult::kFailed;
    }
    if (fd < 0)
        return GuardResult::kFailed;

    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(scaled_ms(timeout_ms));
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            break;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            ::close(fd);
            return GuardResult::kFailed;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return GuardResult::kBusy;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    auto *held = new (std::nothrow) Held{fd};
    if (held == nullptr) {
        ::close(fd);
        return GuardResult::kFailed;
    }
    native_ = held;
    return GuardResult::kAcquired;
}

void ProcessGuard::release() noexcept
{
    auto *held = static_cast<Held *>(native_);
    if (held == nullptr)
        return;
    native_ = nullptr;
    // Closing the only descriptor of the open file drops the lock.
    ::close(held->fd);
    delete held;
}

}  // namespace vx::platform
