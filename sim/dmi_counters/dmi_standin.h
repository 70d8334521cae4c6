/*
 * How the stand-ins of the position instruments' driver modules reach the
 * virtual instrument.
 *
 * The stand-ins (libDmiCounters.so / DmiCounters.dll and libUSDED2.so /
 * USDED2.dll) export the entry points of position/dmi_driver_module.h and hold
 * no device state: every call asks the source the simulator attached. The
 * simulator loads the same module by name (the process gets the one copy the
 * library uses) and calls its VexaSimAttach with a source; a detached module
 * answers every call as a driver whose board is missing (ERR_POS_INSTR_COMM).
 */
#ifndef VEXA_SIM_DMI_STANDIN_H
#define VEXA_SIM_DMI_STANDIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vexa_dmi_sim_source {
    void *context;
    /* Each returns 0 or a catalogue code; type is the instrument type (1, 2, 3,
     * 7), channel the board channel. */
    int32_t (*init)(void *context, int32_t type, int32_t channel, int32_t *status);
    int32_t (*count)(void *context, int32_t type, int32_t channel, int32_t *count, int32_t *status);
    int32_t (*millimetres)(void *context, int32_t type, int32_t channel, double *mm, int32_t *status);
} vexa_dmi_sim_source;

/* The attach entry point; NULL detaches. */
typedef void (*vexa_dmi_sim_attach_fn)(const vexa_dmi_sim_source *source);
#define VEXA_DMI_SIM_ATTACH "VexaSimAttach"

#ifdef __cplusplus
}
#endif

#endif
