/*
 * The CAN layer's part of the instrument record (sysInfo), and the record of the
 * instrument's CAN bridge.
 *
 * The system calibration reader and the configuration fill the settings; power-on
 * writes what it finds on the bus (node availability, product IDs, firmware
 * version, turret and zoom counts) and the node operations and event decoders keep
 * their run-time state here. The system type, camera type and board type that other
 * layers read as well stay in the common head of sysInfo.
 *
 * A leaf header: plain C records of fixed-width fields, nothing included beyond
 * <stdint.h>, the layer's ramp record and the leaf headers of the layers below.
 */
#ifndef VEXA_CAN_CAN_RECORD_H
#define VEXA_CAN_CAN_RECORD_H

#include <stdint.h>

#include "can/ramp_record.h"

/* Zoom position codes kept per bridge, and the "unknown" code. */
#define CAN_ZOOM_POSITIONS 7
#define CAN_ZOOM_CODE_UNKNOWN (-2)

/* The bridge an instrument's nodes sit behind. The system calibration reader
 * creates it zero-filled with the MAC address (first IP byte 255, zoom codes -2,
 * product IDs -1); power-on fills the rest; power-off frees it. */
typedef struct BridgeInfo {
    uint8_t ipAddress[4];          /* from discovery; 255 in the first byte: none yet */
    uint8_t macAddress[6];         /* from the configuration; 255 first: not configured */
    uint8_t firmwareMajor;         /* bridge firmware version, read at power-on */
    uint8_t firmwareMinor;
    int32_t zoomPositionCode[CAN_ZOOM_POSITIONS]; /* per zoom position; -2 unknown */
    int32_t ledProductId;          /* accepted LED node product ID; -1 none */
    int32_t brushMotorProductId;   /* accepted dual brush motor product ID; -1 none */
    uint8_t rsKeypressMode;        /* keypress modes read from the nodes at bring-up */
    uint8_t zoomKeypressMode;
    uint8_t focusKeypressMode;
    uint8_t reserved;
} BridgeInfo;

/* Node flags: which nodes the configuration requires, and which power-on found. */
typedef struct can_node_flags {
    uint8_t triplePzt;             /* node 62 */
    uint8_t largeAperture;         /* node 52 */
    uint8_t primaryWand;           /* node 72 (available only) */
    uint8_t secondaryWand;         /* node 73 (available only) */
    uint8_t zoomDiffuserDisk;      /* node 70 */
    uint8_t rsDiffuserDisk;        /* node 68, ring-of-fire / ring-spot */
    uint8_t focusNdWheel;          /* node 64 */
    uint8_t auxMotor;              /* node 66 (available only) */
    uint8_t dualBrushMotor;        /* node 63 */
    uint8_t reserved[3];
} can_node_flags;

/* Scanner kinds (scanner.kind): 0 analog (the ramp generator), 1 digital scanner
 * with DDL tables, 2 digital scanner verified through its ramp amplitude. */
#define CAN_SCANNER_ANALOG 0
#define CAN_SCANNER_DIGITAL_DDL 1
#define CAN_SCANNER_DIGITAL_AMPLITUDE 2

/* The scanner configuration, and the pifoc offset power-on takes from the ramps. */
typedef struct can_scanner_config {
    int32_t kind;                  /* CAN_SCANNER_... */
    int32_t offsetKind;            /* 1: offset from a 'b' ramp (sign +1); 2: 'u' (sign -1) */
    int32_t offset;                /* pifoc offset */
    int32_t offsetSign;
    double offsetWriteTime;        /* wall clock of the last offset write, s since 1970 */
} can_scanner_config;

/* Turret and zoom kinds. */
#define CAN_TURRET_MOTORIZED 1
#define CAN_TURRET_ENCODED 2
#define CAN_ZOOM_ENCODED 1
#define CAN_ZOOM_MOTORIZED 2

/* Light sources whose LED drive settings the configuration holds. */
#define CAN_LIGHT_SOURCES 6

/* LED drive limits of a light source: two configured pairs (can_set_llc_range 0 and
 * 1); a zero member is not written. */
typedef struct can_llc_range {
    int32_t avgCurrentLimit;
    int32_t forwardVoltage;
} can_llc_range;

/* The ramp slot map: instrument slot -> ID of the ramp loaded there. */
#define CAN_RAMP_SLOT_FREE 255
#define CAN_RAMP_SLOTS 256

typedef struct sys_can {
    can_node_flags required;       /* set by the configuration */
    can_node_flags available;      /* written by power-on */
    int32_t rampMux;               /* 0: PZT ramps to the triple PZT node, 1: large aperture */
    int32_t pztState;              /* PZT state word; -1 on the HVS family */
    uint8_t largeApertureUsable;
    uint8_t turretPosition;        /* current (stored) turret position; 0 unknown */
    uint8_t lightSource;           /* index of the current light source */
    uint8_t reserved0;
    int32_t turretType;            /* CAN_TURRET_..., 0 none */
    int32_t numTurretPositions;
    int32_t zoomType;              /* CAN_ZOOM_..., 0 none */
    int32_t numZoomPositions;
    int32_t pifocMode;             /* 0, 1 or 2, written at power-on */
    can_scanner_config scanner;
    /* LED node settings from the configuration. */
    int32_t ledPwmFrequency;
    int32_t ledSetup;
    can_llc_range llcRange[CAN_LIGHT_SOURCES][2];
    /* Diffuser disks: the configured target velocity (-1: from the magnification),
     * the factor applied to the magnification, and the last velocity written to the
     * zoom & diffuser disk node. */
    float diffuserVelocityOverride;
    float diffuserFactor;
    float zoomDiffuserVelocity;
    int32_t currentObjective;      /* index into objectiveMag */
    float objectiveMag[8];         /* magnification per objective */
    /* Automatic gain control and sleep mode. */
    uint16_t agcTargetLevel;       /* 0-255 scale */
    uint16_t sleepDelay;           /* seconds; 0: no sleep mode */
    uint8_t avFlag;
    uint8_t encodedZoom;           /* encoded zoom configured (backlash setting applies) */
    uint8_t reserved1[2];
    uint16_t ndwLevel[CAN_LIGHT_SOURCES]; /* stored ND wheel level per light source */
    /* The ramp table: ramps known for the instrument, the current one, and the slot map. */
    rr_ramp_record *ramps;         /* can/ramp_record.h; owned by sysInfo (rr_free_ramp_table) */
    int32_t rampCount;             /* at most 254 */
    int32_t rampCurrent;
    uint8_t rampSlotMap[CAN_RAMP_SLOTS];
    BridgeInfo *bridge;            /* owned by sysInfo; power-off frees it */
} sys_can;

#endif
