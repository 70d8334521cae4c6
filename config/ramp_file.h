/*
 * Ramp data files: a 328-byte header (rr_ramp_hdr_t) and nPoints 16-bit samples.
 *
 * On disk the header's first 42 four-byte words and every sample are big-endian.
 * The header from byte 168 on (fringesPerFrame, objMag, wavelenSelect, reserved,
 * spare) is stored as the writer's machine holds it, little-endian, because the
 * ramp generator never converted that part; readers on any machine rely on that.
 */
#ifndef VEXA_CONFIG_RAMP_FILE_H
#define VEXA_CONFIG_RAMP_FILE_H

#include "core/vexa_api.h"

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RAMP_FILE_MAGIC 0x52414D51 /* "RAMQ" */
#define RAMP_HEADER_SIZE 328
#define RAMP_HEADER_SWAPPED_WORDS 42

typedef struct rr_ramp_hdr_t {
    int32_t magicNumber;
    int32_t rampType;
    int32_t pztID;
    int32_t rampID;
    int32_t nPoints;
    int32_t rampUp;
    int32_t rampStart;
    int32_t rampLinear;
    int32_t rampEnd;
    float sampleClkFreq;
    float cameraRate;
    int32_t updateRate;
    int32_t grabSkip;
    float rampSlope;
    int32_t trigStartAddr;
    int32_t trigEndAddr;
    int32_t rampGainDflt;
    float rampTriple[3];
    float scanLen;
    int32_t polar;
    int32_t offset;
    int32_t nBuckets;
    float rampLin;
    float rampTrim;
    float cameraPClock;
    int32_t cameraHPeriod;
    int32_t cameraVPeriod;
    int32_t cameraInterlace;
    int32_t rampMux;
    int32_t instrBdType;
    int32_t compGain;
    int32_t compFilter;
    int32_t leakage;
    int32_t adcMin;
    int32_t adcMax;
    int32_t adcFirst;
    int32_t adcMid;
    int32_t adcLast;
    float scanCal;
    int32_t reserved1;
    /* little-endian from here on */
    float fringesPerFrame;
    float objMag;
    int32_t wavelenSelect;
    unsigned char reserved2[16];
    unsigned char spare[132];
} rr_ramp_hdr_t;

/*
 * Reads path into *header (cleared first) and, when samples is not NULL, its
 * samples into a new block (allocation hooks) stored in *samples; a block *samples
 * already held is released first. Returns 0, ERR_CANT_OPEN_FILE, ERR_PREMATURE_EOF,
 * ERR_NOT_A_RAMP_FILE, ERR_NO_MEM, or ERR_CORRUPT_RAMP_FILE (a negative nPoints, or
 * fewer samples in the file than nPoints says). On failure *samples is NULL.
 */
VEXA_API int ramp_file_read(const char *path, rr_ramp_hdr_t *header, uint16_t **samples);

/*
 * Writes header (with the magic number) and header->nPoints samples to path; the
 * caller's data are not modified. The file replaces one of that name only once it
 * is complete: a failure leaves the old file as it was. ERR_INVALID_PARAM without a
 * path, header or samples or with a negative nPoints, ERR_NO_MEM,
 * ERR_CANT_CREATE_FILE, ERR_CANT_WRITE_FILE.
 */
VEXA_API int ramp_file_write(const char *path, const rr_ramp_hdr_t *header, const uint16_t *samples);

/* Lists the header field by field with byte positions, then the samples (if any):
 * one per line, or, when one_per_line is 0, side by side with a line break after
 * the first sample and after every tenth one from there. Writes to stream; a NULL
 * stream or header prints nothing. */
VEXA_API void ramp_file_dump(FILE *stream, const rr_ramp_hdr_t *header, const uint16_t *samples,
                    int one_per_line);

#ifdef __cplusplus
}
#endif

#endif
