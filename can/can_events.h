/*
 * CAN events: the emergency, PDO and event queues between the bus library's
 * threads and the instrument software.
 *
 * Nodes report asynchronously: process data objects (PDOs) for state changes (zoom
 * moving, turret position, ND wheel stopped, wand buttons) and emergency messages
 * for faults. The bus library delivers both on its own threads through two
 * handlers, ReceivePdoHandler and EmcyHandler, which only copy them into two input
 * queues. The event pump, run on the consumer's side (the device table's worker for
 * the kind-64 'CAN' device, and the ND-wheel operations), moves emergencies into the
 * CAN event queue and decodes PDOs, per system type, into records of the PDO event
 * queue. The instrument software reads both output queues.
 *
 *   handlers / motion entries -> PDO input, emergency input -> pump -> CAN event queue,
 *                                                                    PDO event queue -> reader
 *
 * The queues and their locks exist for the whole process: power-off and
 * re-registration never close a lock that a handler, the pump or a reader may hold,
 * and the motion entries and handlers are safe at any time, registered or not.
 *
 * Each queue is bounded (CAN_..._QUEUE_CAP records). A full queue drops the new
 * record and counts it (can_events_stats); one line is printed when a queue starts
 * dropping, and again only after it has drained to half its cap. Nothing else is ever
 * dropped: below the caps every record arrives once, in order. The bus library's own
 * overrun ("ReceivePdo overrun.") is counted too and printed once per episode (an
 * episode ends after a second without overrun), not at all while the PDO queue is
 * dropping: its own line covers the loss.
 *
 * Lock order: the event lock, then one input lock; the handlers take only their
 * input lock and never wait for decoding. No exception leaves a handler.
 */
#ifndef VEXA_CAN_CAN_EVENTS_H
#define VEXA_CAN_CAN_EVENTS_H

#include "core/vexa_api.h"
#include "core/sysinfo_fwd.h"

#include <stdint.h>

#include "can/vexa_canopen.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Event codes of CanEventRecord.kind and PdoEventRecord.code. */
#define CAN_EVENT_EMCY 2             /* an emergency message (CAN event queue) */
#define CAN_EVENT_ZOOM_STOPPED 3     /* zoom motion came to rest */
#define CAN_EVENT_ZOOM_POSITION 4    /* the zoom position changed */
#define CAN_EVENT_WAND_1 5           /* wand buttons */
#define CAN_EVENT_RS_POSITION_1 6    /* ring-of-fire selector at rest at position 1 */
#define CAN_EVENT_RS_POSITION_2 7    /* ... at position 2 */
#define CAN_EVENT_WAND_2 8
#define CAN_EVENT_WAND_3 9
#define CAN_EVENT_SLEEP 10           /* from the sleep-mode thread */
#define CAN_EVENT_ZOOM_MOVING 12
#define CAN_EVENT_FOCUS 13           /* a first transmit PDO of the focus & ND wheel node */
#define CAN_EVENT_TURRET_POSITION 14 /* the encoded turret reports a new position */

/* Queue caps, in records. */
#define CAN_PDO_QUEUE_CAP 65536
#define CAN_EMCY_QUEUE_CAP 4096
#define CAN_EVENT_QUEUE_CAP 4096
#define CAN_PDO_EVENT_QUEUE_CAP 65536

/* An emergency message as the handler received it. */
typedef struct EmcyRecord {
    uint32_t first;            /* the handler's first argument, as given */
    uint32_t second;           /* the handler's second argument, as given */
    uint32_t errorCode;        /* emergency error code */
    uint8_t errorRegister;
    uint8_t manufacturer[5];   /* manufacturer-specific field */
    uint8_t spare[2];          /* the bus library's last two bytes */
    uint8_t flag;              /* the handler's last argument */
    uint8_t reserved[3];
} EmcyRecord;

typedef struct CanEventRecord {
    int32_t kind;              /* CAN_EVENT_EMCY */
    EmcyRecord emcy;
} CanEventRecord;

typedef struct PdoEventRecord {
    int32_t code;              /* CAN_EVENT_... */
    PdoRecord pdo;             /* the PDO that caused it; zeros for CAN_EVENT_SLEEP */
} PdoEventRecord;

/* Creates the queues and their locks if they do not exist yet (they then live as
 * long as the process). 0, or ERR_UNKNOWN after "CanCreateSyncObjects: Cannot
 * create ..." when they cannot be created. */
VEXA_API int CanCreateSyncObjects(void);

/* on: creates the queues and locks, registers the handlers with the bus library and
 * subscribes to the PDOs of the instrument's system type; off: unregisters both. A
 * failing bus call prints "can_register_events canErr = N" (or "can_register_pdos
 * canErr = N") and returns the mapped bus error. */
VEXA_API int can_register_events(sysInfo *si, int on);

/* Drops the PDO subscriptions. The queues and locks stay. */
VEXA_API void can_events_free_resources(void);

/* The handlers the bus library calls on its own threads. */
VEXA_API void ReceivePdoHandler(int32_t waiting, int32_t overrun);
VEXA_API void EmcyHandler(uint32_t first, uint32_t second, const uint8_t *data12, uint8_t flag);

/* The motion back-end's pass-through of the same messages. A NULL data pointer
 * stands for zeros. The PDO's value becomes its third word; the emergency's spare
 * bytes stay zero. */
VEXA_API void can_motion_pdo_entry(uint32_t cobId, uint32_t value, const uint8_t *data8);
VEXA_API void can_motion_emcy_entry(uint32_t first, uint32_t second, uint32_t errorCode,
                                    uint8_t errorRegister, const uint8_t *manufacturer5, uint8_t flag);

/* Moves emergencies and decoded PDOs into the output queues. Nonzero when either
 * output queue holds a record afterwards. A NULL record (or a non-CAN one) consumes
 * PDOs without decoding them. */
VEXA_API int can_event_pump(sysInfo *si);

/* Appends one record to the PDO event queue (the sleep-mode thread's events).
 * 0, ERR_INVALID_PARAM, or ERR_NO_MEM when the queue is full (the record is dropped
 * and counted). */
VEXA_API int can_pdo_event_push(const PdoEventRecord *record);

/* The reader: takes the oldest record of an output queue. 1 when one was taken,
 * 0 when the queue is empty or out is NULL. */
VEXA_API int can_read_can_event(CanEventRecord *out);
VEXA_API int can_read_pdo_event(PdoEventRecord *out);

/* Registers the instrument's bus in the device table as the kind-64 source tagged
 * 'CAN' (replacing an entry already there); its poll runs the event pump. */
#define CAN_DEVICE_TAG 0x43414E /* 'C' 'A' 'N' */
VEXA_API int can_event_source_add(sysInfo *si);
/* Removes the 'CAN' entry if there is one. */
VEXA_API void can_event_source_remove(void);

/* Forgets the last zoom position and returns the zoom motion state to idle. */
VEXA_API void can_reset_zoom_decoder(void);

/* Queue lengths and drop counts: PDO input, emergency input, CAN event, PDO event;
 * and how many handler calls reported the bus library's own overrun. */
typedef struct CanQueueStats {
    uint32_t length[4];
    uint32_t overruns;
    uint64_t dropped[4];
} CanQueueStats;
VEXA_API void can_events_stats(CanQueueStats *out);

#ifdef __cplusplus
}
#endif

#endif
