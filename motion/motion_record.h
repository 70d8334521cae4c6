/*
 * The motion layer's part of the instrument record (sysInfo): where the motion
 * controller is configured and the controller record once it is set up.
 *
 * A leaf header: plain C records of fixed-width fields, nothing included beyond
 * <stdint.h> and the leaf headers of the layers below. The controller record
 * itself (mc_info) is declared in motion/motion.h; here it is only named.
 */
#ifndef VEXA_MOTION_MOTION_RECORD_H
#define VEXA_MOTION_MOTION_RECORD_H

#include <stdint.h>

struct mc_info;

#define SYS_MOTION_FILE_LEN 260
#define SYS_MOTION_DEVICE_LEN 64
#define SYS_MOTION_LABEL_LEN 8

typedef struct sys_motion {
    /* The controller record, allocated by mc_setup and freed by mc_free (or by a
     * failed mc_setup); NULL while there is none. */
    struct mc_info *motionCtrlInfo;
    /* The controller configuration file (found like every configuration file)
     * and the device specification: "LumetrixX", "PMAC<n>" or a serial port. */
    char configFile[SYS_MOTION_FILE_LEN];
    char deviceSpec[SYS_MOTION_DEVICE_LEN];
    /* The pendant's function-key label the application wants shown after each
     * initialisation; empty for none. */
    char fkeyLabel[SYS_MOTION_LABEL_LEN];
    /* The Z axis pitch is divided by this after set-up when it is nonzero. */
    float zPitchDivisor;
    /* Written by initialisation: 1 when the Z axis has an external closed loop. */
    uint8_t zExternalClosedLoop;
    uint8_t reserved[3];
    /* The system identifier; its ranges select homing procedures and features. */
    uint32_t systemId;
    uint32_t reserved2;
} sys_motion;

#endif
