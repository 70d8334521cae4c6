/*
 * The abort-check hook: a replaceable predicate that the library's long waits
 * (the laser switch of the wave monitor, motion waits) ask between their polls.
 * The application installs one to let its user cancel; a nonzero answer ends the
 * wait with ERR_DUNEPORT_ABORTED. The default never aborts.
 */
#ifndef VEXA_DEVICES_ABORT_CHECK_H
#define VEXA_DEVICES_ABORT_CHECK_H

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*u_abort_check_fn)(void *arg);

/* Installs check (NULL: the default) and returns the previous one. */
u_abort_check_fn u_set_abort_check_hook(u_abort_check_fn check);
/* Asks the installed check. */
int u_abort_check(void *arg);

#ifdef __cplusplus
}
#endif

#endif
