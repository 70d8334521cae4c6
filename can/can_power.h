/*
 * Power-on and power-off of a CAN instrument: bridge discovery, the bridge's
 * configuration and errors, node bring-up, and everything that runs while the
 * instrument is on.
 *
 * The instrument's nodes sit behind a network CAN bridge, found by the MAC
 * address of its configuration (BridgeInfo, can/can_record.h). Power-on:
 *
 *   find the bridge (3 enumerations, 2000 ms apart) -> connect -> firmware and
 *   bus library versions -> configuration pair (127, 1000), else set it, 2000 ms,
 *   reconnect -> last bridge error, else reset, 2000 ms, reconnect (at most 10
 *   resets) -> node bring-up of the system type's family -> ramp table ->
 *   wave monitor, pedestal name -> pifoc mode and offset -> sync generator ->
 *   bridge status -> turret and zoom report -> the bus as the device table's
 *   kind-64 source 'CAN' -> PDO and emergency handlers -> bridge configuration
 *   word -> sleep mode -> automatic gain control -> "Instrument ON"
 *
 * The families (sysType): 11, 13, 22, 28, 31, 34 can_kr1000_kr2000_on; 29, 35
 * can_kr100P_or_kr200p_on; 23, 25, 26, 30, 32, 33 can_hvs_on; any other
 * ERR_WRONG_SYSTEM_TYPE. The first failure ends power-on; it then prints
 * "can_inst_on: NAME" and undoes what it started: the sleep-mode and gain-control
 * threads stop (the ND wheel keeps its level), the handlers are unregistered and
 * the device entry goes. The bridge stays connected and its record stays, so
 * power-off (or another power-on) can follow.
 *
 * Power-off undoes power-on in reverse and frees the bridge record
 * (sysInfo can.bridge, from the allocation hooks), then prints "Instrument OFF".
 * A record without a bridge is off already: power-off does nothing then, so it
 * is safe to repeat. Power calls are serialised: one runs at a time.
 *
 * Steps that belong to other layers (wave monitor, pedestal file name, the
 * board layer's turret step and light control, the encoded zoom's backlash) go
 * through can_set_power_steps; until a layer installs its step it succeeds
 * without doing anything.
 *
 * Every wait goes through the library's time scale and is followed by the idle
 * hook (core/hooks.h). Messages go through the print hook; the ones the steps
 * call time-stamped through u_print_stamped.
 */
#ifndef VEXA_CAN_CAN_POWER_H
#define VEXA_CAN_CAN_POWER_H

#include "core/vexa_api.h"
#include "core/sysinfo_fwd.h"

#include <stdint.h>

#include "can/can_record.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Pauses of the sequence, milliseconds (on the time scale). */
#define CAN_BRIDGE_FIND_TRIES 3
#define CAN_BRIDGE_PAUSE_MS 2000        /* between enumerations; after a new configuration or a reset */
#define CAN_BRIDGE_MAX_RESETS 10
#define CAN_NODE_STATE_POLLS 10
#define CAN_NODE_STATE_POLL_MS 200
#define CAN_NDW_HOME_LIMIT_MS 10000
#define CAN_DIGITAL_OUT_PAUSE_MS 100

VEXA_API int can_inst_on(sysInfo *si);
VEXA_API int can_inst_off(sysInfo *si);

/* A bridge record from the allocation hooks in its empty state with the given
 * MAC address (NULL: none configured), as the system calibration reader makes
 * one; power-off frees it. NULL when out of memory. */
VEXA_API BridgeInfo *can_bridge_info_create(const uint8_t mac[6]);

/* Fills bridge->ipAddress with the address of the bridge whose MAC is
 * bridge->macAddress: 0, ERR_CAN_FINDING_BRIDGE (the library failed or found no
 * bridge at all), ERR_CAN_MACADDRESS_ERROR (none of that MAC in 3 tries). */
VEXA_API int find_bridge(BridgeInfo *bridge);

/* Resets the connected bridge: 0, or ERR_HW_FAIL after "CAN_ResetBridge canErr N". */
VEXA_API int can_reset_bridge(void);

/* Node checks, 1 true / 0 false; name is the node's ID name, for messages only. */
VEXA_API int find_node(uint8_t node, const char *name);
VEXA_API int wait_for_node_operational(uint8_t node, const char *name);
VEXA_API int get_operational_node(sysInfo *si, uint8_t node, const char *name, uint32_t *productId);

VEXA_API int can_init_kr_node_availability(sysInfo *si);
VEXA_API int can_kr1000_kr2000_on(sysInfo *si, BridgeInfo *bridge);
VEXA_API int can_kr100P_or_kr200p_on(sysInfo *si, BridgeInfo *bridge);
VEXA_API int can_hvs_on(sysInfo *si, BridgeInfo *bridge);

/* The bridge's power supplies and the PZT node's faults: 0, ERR_INST_POWER after
 * the fault's line, or the failing read's code. */
VEXA_API int can_check_bridge_status(sysInfo *si);

/* The zoom & diffuser disk's target velocity: the configured override unless it
 * is -1, else from the current objective's magnification m (64 for an objective
 * outside the table) and the diffuser factor f: m <= 30: m / f; m <= 75: m x f;
 * above: 64. A value the node cannot take (not finite, outside 10 to 10000, as
 * with a factor of 0) is 64 too. 64 without a record. */
VEXA_API double can_diffuser_target_velocity(const sysInfo *si);

/* The other layers' steps of power-on; each returns 0 or a catalogue code, which
 * ends power-on. A NULL member (or a NULL table) is a step with nothing to do.
 * The table must outlive its installation. */
typedef struct can_power_steps {
    int (*waveMonitorOn)(sysInfo *si);                 /* system types 30, 32, 33 */
    int (*cameraPedestalName)(sysInfo *si);
    int (*boardTurretZoom)(sysInfo *si);               /* after the turret and zoom report */
    int (*lightControlMode)(sysInfo *si, int32_t mode); /* HVS with the ND wheel: mode 1 */
    int (*encodedZoomBacklash)(sysInfo *si);           /* HVS with an encoded zoom */
} can_power_steps;
VEXA_API void can_set_power_steps(const can_power_steps *steps);

/* Where the last power-on spent its time, microseconds. paused is the part of
 * total that its own pauses took (the 2000 ms waits, node-state and motor
 * polls, the digital output's 100 ms); total - paused is the work itself. */
typedef struct can_power_timing {
    int32_t result;            /* power-on's code */
    int32_t reserved;
    int64_t total;
    int64_t paused;
    int64_t discovery;         /* finding the bridge */
    int64_t bridge;            /* connect, versions, configuration, error clearing */
    int64_t bringUp;           /* the family's node bring-up */
    int64_t ramps;             /* ramp table, pifoc offset */
    int64_t setup;             /* wave monitor, pedestal, sync generator, status, turret and zoom */
    int64_t registration;      /* device entry, handlers, configuration word, threads */
} can_power_timing;
VEXA_API void can_power_last_timing(can_power_timing *out);

#ifdef __cplusplus
}
#endif

#endif
