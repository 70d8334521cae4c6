/*
 * The device table: the sources of unsolicited input the instrument software
 * waits on (motion controller reports, the instrument board's serial line, the CAN
 * event queues, other serial devices).
 *
 * Each source registers with a type bit and the handle that identifies it (for a
 * serial device its port handle); the table picks the poll function by type. One
 * worker thread runs the polls on request: dev_data_read signals it through four
 * manual-reset events ("StartEvent", "StopEvent", "DoneEvent1", "DoneEvent2") and
 * hands the caller the first source that has input. Between requests the worker is
 * blocked on "StartEvent" and costs nothing.
 *
 * Types: 1 motion controller (poll chosen by its link kind), 2 instrument-board
 * link, 4, 8 and 16 further serial devices, 32 accepted without a poll, 64 the CAN
 * bus. dev_data_read also takes the mask DEV_TYPE_ALL.
 *
 * Registration, removal and toggling may come from any thread; dev_data_read
 * serves one caller at a time (a second caller waits for the first).
 * dev_remove_device returns only when the worker no longer polls the entry, so
 * the owner may free what its poll uses. dev_close_cntrl and dev_init_cntrl
 * with the reinit flag do not wait for a read that waits for input: the read
 * gives up (returns 0, the failure result) and they go on.
 */
#ifndef VEXA_DEVICES_DEVICE_TABLE_H
#define VEXA_DEVICES_DEVICE_TABLE_H

#include "core/vexa_api.h"

#include <stdint.h>

#include "devices/serial_port.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DEV_MAX_DEVICES 10
#define DEV_TYPE_MOTION 1
#define DEV_TYPE_INSTR_BOARD 2
#define DEV_TYPE_CAN 64
#define DEV_TYPE_ALL 0xFFFF
/* dev_data_read's answer when no device had input. */
#define DEV_NONE_FOUND 0x10000

/* Nonzero when the device has input waiting. Runs on the worker thread and must
 * not wait. */
typedef int (*dev_poll_fn)(vx_handle handle, void *object);

typedef struct DevInfo {
    vx_handle handle;          /* VX_INVALID_HANDLE marks a free entry */
    int32_t status;            /* 1 in use, -1 free */
    int32_t dev_type;
    int32_t event_state;       /* 1 polled, 0 not */
    int32_t reserved;
    dev_poll_fn poll;
    void *object;              /* the owning instrument or controller */
} DevInfo;

/* The table. Read it only while no dev_data_read runs. */
VEXA_API extern DevInfo gl_DevInfo[DEV_MAX_DEVICES];

/* How a motion controller (type 1) is polled. linkKind 1: serial (the handle is
 * its port handle); 2: dataReadyEvent, a platform event the controller sets when
 * a report came (the poll resets it); 3: hasEvent(comm), the motion library's
 * pending-event query. */
typedef struct dev_mc_link {
    int32_t linkKind;
    int32_t reserved;
    void *dataReadyEvent;
    int64_t comm;
    int (*hasEvent)(int64_t comm);
} dev_mc_link;

/* Finds the link description of a type-1 object. The motion layer installs one;
 * without it the object itself is taken to be a dev_mc_link. Returns the previous
 * query (NULL restores the default). */
typedef const dev_mc_link *(*dev_mc_link_query)(void *object);
VEXA_API dev_mc_link_query dev_set_mc_link_query(dev_mc_link_query query);

/* The CAN event pump run by the type-64 poll (nonzero: events are waiting). The
 * CAN layer installs it; without one a CAN entry never has input. Returns the
 * previous pump. */
typedef int (*dev_can_pump_fn)(void *object);
VEXA_API dev_can_pump_fn dev_set_can_event_pump(dev_can_pump_fn pump);

/* Sets the table up: the events and the worker, and all entries free. Called
 * again without the flag it only brings back what dev_close_cntrl took (the
 * entries stay); with the flag it frees every entry. */
VEXA_API int dev_init_cntrl(int reinit);
/* Ends the worker thread and closes the events; the entries stay. A read that
 * waits meanwhile ends with 0. Reads fail until dev_init_cntrl. */
VEXA_API int dev_close_cntrl(void);
VEXA_API int dev_type_valid(int32_t type);
/* ERR_INVALID_PARAM for VX_INVALID_HANDLE, which marks free entries. */
VEXA_API int dev_add_device(int32_t type, vx_handle handle, void *object);
VEXA_API int dev_remove_device(vx_handle handle);
VEXA_API int dev_has_device(vx_handle handle);
VEXA_API int dev_set_event_state(vx_handle handle, int32_t state);
/* The type of the device with input (its entry copied to out: handle, status,
 * dev_type, object), DEV_NONE_FOUND, or 0 on failure (the table is not set up,
 * the mask is not a type, or the table was closed or set up again during the
 * read; "dev_data_read: ERR_DEV_CNTRL" is printed). wait 0: one pass (at most
 * 100 ms); wait nonzero: until a device has input. */
VEXA_API int dev_data_read(int32_t mask, DevInfo *out, int wait);

#ifdef __cplusplus
}
#endif

#endif
