// The portable part of AtomicFile: the order of its steps, and the test hook.
// The steps themselves are in posix/atomic_file.cpp and win32/atomic_file.cpp.
#include <atomic>

#include "platform/atomic_file.hpp"

namespace vx::platform {
namespace {

// Atomic, so a test thread may install or remove the hook while commit() loads it on another
// thread.
std::atomic<AtomicFileHook> g_hook{nullptr};

}  // namespace

void set_atomic_file_hook(AtomicFileHook hook) noexcept
{
    g_hook.store(hook);
}

// A null or empty target, or a null mode, creates nothing: stream_ and state_ stay null, and
// commit() returns write_failed.
AtomicFile::AtomicFile(const char *target, const char *mode) noexcept
{
    if (target != nullptr && target[0] != '\0' && mode != nullptr)
        stream_ = detail::open_temporary(state_, target, mode);
}

AtomicFile::~AtomicFile()
{
    if (stream_ != nullptr)
        std::fclose(stream_);
    if (state_ != nullptr)
        detail::discard(state_);
}

CommitResult AtomicFile::commit(Placement placement) noexcept
{
    if (stream_ == nullptr || state_ == nullptr)
        return CommitResult::write_failed;
    if (const AtomicFileHook hook = g_hook.load())
        hook(stream_);
    // stream_ is cleared first, so the destructor never closes f again. Flush, sync and close each
    // run even after an earlier step failed, so f is always closed.
    std::FILE *f = stream_;
    stream_ = nullptr;
    bool written = std::fflush(f) == 0;
    written = detail::sync_to_disk(*state_, f) && written;
    written = std::fclose(f) == 0 && written;
    const CommitResult result = written ? detail::place(*state_, placement) : CommitResult::write_failed;
    // state_ is dropped only on done; on any other result the destructor's discard removes the
    // temporary.
    if (result == CommitResult::done) {
        detail::finish(state_);
        state_ = nullptr;
    }
    return result;
}

}  // namespace vx::platform
