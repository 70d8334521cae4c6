/*
 * The entry points of the PMAC board's communication library.
 *
 * The board runs the motion programs; the host reads and writes the board's
 * variables (P, Q, I and M, each numbered), sends text commands and reads the
 * text the board prints, and asks for an event to be set on board interrupts.
 * The motion layer loads the library by name at run time (motion/backend_pmac.h)
 * and never links it: "PComm32.dll" (on POSIX libPComm32.so) on current systems.
 *
 * Every entry point takes the board number first. The variable accessors answer
 * 1 when the board answered and 0 when it did not (the value is then left
 * alone); OpenPmacDevice and ClosePmacDevice answer 1 on success. PmacReadReady
 * is nonzero while the board has output pending; PmacGetLineA reads one line of
 * it (at most max - 1 characters, terminated) and answers the characters read.
 * PmacGetResponseA sends a command and reads the board's answer the same way.
 *
 * Interrupts: PmacINTRFireEventInit hands the library an event of the host's
 * platform layer (platform/events.hpp) that it sets on every interrupt in the
 * mask; PmacINTRTerminate ends the registration (and a function-call one).
 *
 * This header serves both sides: the binding declares its pointers with these
 * types, and the simulator's stand-in module exports these functions.
 */
#ifndef VEXA_MOTION_PMAC_COMM_H
#define VEXA_MOTION_PMAC_COMM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The module's file name on current systems and on the oldest ones. */
#define PMAC_MODULE "PComm32.dll"
#define PMAC_MODULE_NT4 "PMAC.DLL"

typedef int32_t (*PmacGetVariableLong_fn)(uint32_t board, char type, uint32_t number, int32_t *value);
typedef int32_t (*PmacGetVariableDouble_fn)(uint32_t board, char type, uint32_t number, double *value);
typedef int32_t (*PmacSetVariableLong_fn)(uint32_t board, char type, uint32_t number, int32_t value);
typedef int32_t (*PmacSetVariableDouble_fn)(uint32_t board, char type, uint32_t number, double value);
typedef int32_t (*PmacGetResponseA_fn)(uint32_t board, char *response, uint32_t max, const char *command);
typedef int32_t (*OpenPmacDevice_fn)(uint32_t board);
typedef int32_t (*ClosePmacDevice_fn)(uint32_t board);
typedef int32_t (*PmacGetLineA_fn)(uint32_t board, char *line, uint32_t max);
typedef int32_t (*PmacReadReady_fn)(uint32_t board);
typedef int32_t (*PmacINTRFireEventInit_fn)(uint32_t board, void *event, uint32_t mask);
typedef void (*PmacInterruptFn)(uint32_t board, uint32_t interrupts, void *context);
typedef int32_t (*PmacINTRFuncCallInit_fn)(uint32_t board, PmacInterruptFn fn, void *context, uint32_t mask);
typedef void (*PmacINTRTerminate_fn)(uint32_t board);
typedef void (*PmacFlush_fn)(uint32_t board);
/* Downloads a program file to the board; answers the errors found (0 = none). */
typedef int32_t (*PmacDownloadA_fn)(uint32_t board, const char *file, int32_t compile);
typedef void (*PmacAbortDownload_fn)(uint32_t board);
typedef void (*PmacSetMaxDownloadErrors_fn)(uint32_t board, uint32_t max);
/* Asks the operator to configure the board's connection (1 = configured). */
typedef int32_t (*PmacConfigure_fn)(uint32_t board);

#ifdef __cplusplus
}
#endif

#endif
