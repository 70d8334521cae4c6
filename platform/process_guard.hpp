// The cross-process guard: a named lock that at most one process of the machine
// holds at a time, so that two instrument applications never drive the same
// acquisition hardware.
//
// The guard belongs to the process, not to the thread that took it: any thread of
// the holder may release it (a shutdown on another thread than the start-up's),
// and it is given back by the system when the holder ends in any way, killed
// included, so a crashed application never locks the next one out.
//
//   Windows  a named mutex. A mutex belongs to the thread that waited for it, so
//            the guard takes it on a thread of its own that lives until release;
//            a holder that dies leaves the mutex abandoned, which the next waiter
//            receives as its own.
//   POSIX    an exclusive flock on the lock file "<temp>/<name>.lock" (TMPDIR,
//            else /tmp). The lock belongs to the open file, which the system
//            closes when the process ends. The file is never removed (removing a
//            flock file races with the next taker) and is not inherited by
//            programs the holder starts.
//
// Scope. The environment variable VEXA_GUARD_SCOPE, when set and not empty, is
// appended to every guard name ("<name>.<scope>"), so that several independent
// systems (test programs running side by side, two simulated instruments) can run
// on one machine without excluding each other. An installed system leaves it unset.
//
// A second acquire in the holding process is refused like another process's:
// the guard has one holder.
#ifndef VEXA_PLATFORM_PROCESS_GUARD_H
#define VEXA_PLATFORM_PROCESS_GUARD_H

#include <cstdint>
#include <string>

namespace vx::platform {

constexpr const char *kGuardScopeVariable = "VEXA_GUARD_SCOPE";

enum class GuardResult {
    kAcquired,  // this process holds the guard now
    kBusy,      // another holder kept it for the whole wait
    kFailed,    // the guard could not be opened or created
};

class ProcessGuard {
public:
    ProcessGuard() = default;
    ~ProcessGuard() { release(); }
    ProcessGuard(const ProcessGuard &) = delete;
    ProcessGuard &operator=(const ProcessGuard &) = delete;

    // Opens the guard called name (creating it when it does not exist yet) and
    // waits up to timeout_ms, scaled by the library's time scale, for it. A guard
    // already held by this object is released first.
    GuardResult acquire(const char *name, std::uint32_t timeout_ms) noexcept;
    // Gives the guard back; any thread may call it. Nothing when not held.
    void release() noexcept;
    bool held() const noexcept { return native_ != nullptr; }

private:
    void *native_ = nullptr;
};

// The name a guard is known by to the system: name, with the scope appended.
std::string guard_system_name(const char *name);

}  // namespace vx::platform

#endif
