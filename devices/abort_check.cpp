/*
 * Holds the abort check in an atomic pointer, so one thread may install a check while another asks
 * it; null restores never_abort.
 */
#include "devices/abort_check.h"

#include <atomic>

namespace {

int never_abort(void *)
{
    return 0;
}

std::atomic<u_abort_check_fn> g_abort_check{&never_abort};

}  // namespace

extern "C" u_abort_check_fn u_set_abort_check_hook(u_abort_check_fn check)
{
    return g_abort_check.exchange(check != nullptr ? check : &never_abort);
}

extern "C" int u_abort_check(void *arg)
{
    return g_abort_check.load()(arg);
}
