/*
 * The ramp record: one ramp the instrument knows, as the ramp table in sysInfo
 * (can/can_record.h: ramps, rampCount, rampCurrent, rampSlotMap) holds it.
 *
 * A ramp is a table of 16-bit drive points that a ramp generator plays at a set
 * rate while the camera grabs frames. The ramp loader fills the record from the
 * ramp configuration and the ramp's data file; the slot operations
 * (can/can_ramps.h) record where the instrument holds it and when it last ran.
 *
 * A leaf header: plain C records of fixed-width fields, nothing included beyond
 * <stdint.h>.
 */
#ifndef VEXA_CAN_RAMP_RECORD_H
#define VEXA_CAN_RAMP_RECORD_H

#include <stdint.h>

/* Ramps a table holds at most; ramp IDs are 0 to RR_MAX_RAMPS. */
#define RR_MAX_RAMPS 254
#define RR_MAX_RAMP_ID 254
/* slot of a ramp the instrument does not hold. */
#define RR_SLOT_NOT_LOADED 255
#define RR_RAMP_NAME_SIZE 84

/* Ramp types (rampType): 0 SWLI, 1-5 and 11-15 PMI (the number is the PI ramp),
 * 17 BTW, 19 FR; 20 names "Unknown". */
#define RR_TYPE_SWLI 0
#define RR_TYPE_PMI 1
#define RR_TYPE_BTW 17
#define RR_TYPE_FR 19
#define RR_NUM_RAMP_TYPES 21

typedef struct rr_ramp_record {
    char name[RR_RAMP_NAME_SIZE];  /* ramp name (its data file's), NUL-terminated */
    int32_t rampType;
    int32_t rampId;                /* 0-254, unique in the table */
    int32_t nPoints;               /* drive points at points */
    float rate;                    /* ramp rate (x 1000 on the wire), 0 to 200 */
    float cameraRate;              /* frames per second */
    int32_t timerReload;           /* 65536 - 4000 / rate, rounded */
    int32_t grabSkip;              /* frames skipped between grabs */
    float slope;
    int32_t start;                 /* drive range; start also gives the trigger frame */
    int32_t end;
    float t[3];                    /* gain coefficients */
    float scanLen;                 /* um */
    int32_t nBuckets;              /* frames per measurement */
    int32_t rampMux;               /* 0 triple PZT, 1 large aperture */
    int32_t instrBdType;           /* board type the ramp was made for, 0 any */
    int32_t direction;             /* 0: the PI velocity is negative */
    uint16_t *points;              /* nPoints drive points (allocation hooks, owned by the table) */
    uint8_t slot;                  /* instrument slot, RR_SLOT_NOT_LOADED when not loaded */
    char fileTypeLetter;           /* letter of the data file's type suffix ('b', 'u'), 0 none */
    uint8_t reserved[2];
    int32_t fileTypeValue;         /* the number after that letter (a pifoc offset for 'b') */
    int64_t startTime;             /* seconds since 1970 of the last start, 0 never */
    int32_t gain;                  /* last gain set */
    int32_t reserved2;
} rr_ramp_record;

#endif
