// The idle and abort-check hooks.
#include "core/hooks.h"

#include <atomic>

namespace {

void do_nothing() {}

int never_abort(void *)
{
    return 0;
}

// Installed from any thread, called on every round of a loop: atomic pointers
// keep both sides well defined without a lock.
struct Hooks {
    std::atomic<u_idle_fn> idle{&do_nothing};
    std::atomic<u_abort_check_fn> abort_check{&never_abort};
};
Hooks g_hooks;

}  // namespace

extern "C" u_idle_fn u_set_idle_hook(u_idle_fn idle)
{
    return g_hooks.idle.exchange(idle != nullptr ? idle : &do_nothing);
}

extern "C" void u_idle(void)
{
    g_hooks.idle.load()();
}

extern "C" u_abort_check_fn u_set_abort_check_hook(u_abort_check_fn check)
{
    return g_hooks.abort_check.exchange(check != nullptr ? check : &never_abort);
}

extern "C" int u_abort_check(void *arg)
{
    return g_hooks.abort_check.load()(arg);
}
