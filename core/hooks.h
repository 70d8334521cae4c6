/*
 * The two hooks that the library's long-running loops call back into the
 * application through.
 *
 * The idle hook: a routine without arguments that polling loops (CAN bridge
 * discovery and node waits, homing searches, the motion wrapper's open) call
 * after each timed wait, so that an application with a message loop can keep it
 * turning while the library waits. The default does nothing.
 *
 * The abort-check hook: a predicate that long waits (the wave monitor's laser
 * switch, motion waits and homings) ask between their polls. The application
 * installs one to let its user cancel; a nonzero answer ends the wait with
 * ERR_DUNEPORT_ABORTED (motion first stops its axes). The default never aborts.
 *
 * Both are process-wide, may be installed from any thread, and are called on the
 * thread that runs the loop.
 */
#ifndef VEXA_CORE_HOOKS_H
#define VEXA_CORE_HOOKS_H

#include "core/vexa_api.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*u_idle_fn)(void);
typedef int (*u_abort_check_fn)(void *arg);

/* Installs idle (NULL: the default) and returns the previous one. */
VEXA_API u_idle_fn u_set_idle_hook(u_idle_fn idle);
/* Calls the installed idle routine. */
VEXA_API void u_idle(void);

/* Installs check (NULL: the default) and returns the previous one. */
VEXA_API u_abort_check_fn u_set_abort_check_hook(u_abort_check_fn check);
/* Asks the installed check. */
VEXA_API int u_abort_check(void *arg);

#ifdef __cplusplus
}
#endif

#endif
