/*
 * The CAN layer's part of the instrument record (sysInfo).
 *
 * A leaf header: plain C records of fixed-width fields, nothing included beyond
 * <stdint.h> and the leaf headers of the layers below.
 */
#ifndef VEXA_CAN_CAN_RECORD_H
#define VEXA_CAN_CAN_RECORD_H

#include <stdint.h>

typedef struct sys_can {
    int32_t reserved;          /* the layer's members come here */
} sys_can;

#endif
