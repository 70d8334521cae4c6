/*
 * The ramp configuration file: one line per ramp an instrument offers.
 *
 *   RampType FileName ScanLen CameraRate CameraInterlace GrabSkip FringesPerFrame
 *   RampSlope ObjMag ScanCal [Hide]
 *
 * RampType is SWLI, PMI, BTW or BTW1..BTW4 (a wavelength filter index); FileName
 * names a ramp data file (config/ramp_file.h) or is "+" for a ramp derived from the
 * previous one. Blank lines and lines starting with '#' are comments; a line of 201
 * characters or more stops the reader.
 *
 * Users edit this file by hand, so the reader reports every bad line with its
 * number, its text and what the field allows, skips it and goes on (up to 20
 * errors), then says how many ramps it accepted.
 */
#ifndef VEXA_CONFIG_RAMP_CFG_H
#define VEXA_CONFIG_RAMP_CFG_H

#include "core/vexa_api.h"

#include <stdint.h>

#include "config/ramp_file.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RAMP_TYPE_SWLI 0
#define RAMP_TYPE_PMI 1
#define RAMP_TYPE_BTW 17

#define RAMP_CFG_FILE_NAME_MAX 80

typedef struct RampSpec {
    int32_t rampType;      /* RAMP_TYPE_SWLI, RAMP_TYPE_PMI or RAMP_TYPE_BTW */
    int32_t wavelenSelect; /* BTW filter index 1..4; 0 when none */
    char fileName[RAMP_CFG_FILE_NAME_MAX + 1];
    float scanLen;         /* um */
    float cameraRate;      /* Hz */
    int32_t cameraInterlace;
    int32_t grabSkip;
    float fringesPerFrame;
    float rampSlope;       /* nm per frame */
    float objMag;
    float scanCal;
    int32_t hide;
} RampSpec;

/* The name of a ramp type for display: "SWLI", "PMI", "BTW", "FR" or "?". */
VEXA_API const char *ramp_type_name(int32_t type);

/*
 * Reads path into a new array of records (allocation hooks; the caller releases it
 * with u_mem_free) and its count. *specs must be NULL on entry. Returns 0,
 * ERR_INVALID_PARAM, ERR_CANT_OPEN_FILE, ERR_CORRUPT_RAMP_CFG_FILE or ERR_NO_MEM;
 * on failure *specs stays NULL and *count 0.
 */
VEXA_API int ramp_cfg_read(const char *path, RampSpec **specs, int *count);

/* Writes the records with the format comment block; the file replaces one of that
 * name only once it is complete. ERR_INVALID_PARAM without a path or records,
 * ERR_CANT_OPEN_FILE when the file cannot be created, ERR_CANT_WRITE_FILE when it
 * cannot be written. Numbers are written with a decimal point whatever the locale. */
VEXA_API int ramp_cfg_write(const char *path, const RampSpec *specs, int count);

/* Checks that a configuration entry agrees with the header of the ramp data file
 * it names: 0, or ERR_INVALID_PARAM after an "Error: mismatched ..." message. */
VEXA_API int ramp_cfg_check(const RampSpec *spec, const rr_ramp_hdr_t *ramp);

#ifdef __cplusplus
}
#endif

#endif
