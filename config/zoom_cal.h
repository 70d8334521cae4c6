/*
 * The encoded-zoom magnification calibration file: how the zoom's encoder position
 * maps to optical magnification.
 *
 * A title line, then one "position magnification" pair per line (separated by
 * blanks, a comma, or a comma and blanks), 2 to 100 pairs, positions and
 * magnifications both strictly increasing, positions from 0, magnifications 0.5 to
 * 6. No blank lines after the title.
 *
 * The file is named by the zoom settings or is HVS\ZoomCal.txt (HVS/ZoomCal.txt on
 * POSIX), found with u_find_file: as given when absolute, else in the working
 * directory, else in the configuration directory.
 */
#ifndef VEXA_CONFIG_ZOOM_CAL_H
#define VEXA_CONFIG_ZOOM_CAL_H

#include "core/vexa_api.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HVS_ZOOM_CAL_MIN_PAIRS 2
#define HVS_ZOOM_CAL_MAX_PAIRS 100
/* A message buffer of this size holds any explanation whole (longer paths are
 * cut). */
#define HVS_ZOOM_CAL_MESSAGE_SIZE 1400

typedef struct hvs_zoom_cal_pair {
    double position;     /* encoder units */
    float magnification;
} hvs_zoom_cal_pair;

typedef struct hvs_zoom_cal_table {
    int32_t count;           /* 0 when there is no table */
    hvs_zoom_cal_pair *pairs; /* allocation hooks */
} hvs_zoom_cal_table;

/* The part of the zoom settings that the calibration belongs to. */
typedef struct hvs_zoom_settings {
    const char *cal_file_name;  /* file named by the settings; NULL: the default */
    hvs_zoom_cal_table table;   /* the current calibration */
    char *loaded_file;          /* resolved name the table came from (owned) */
    int64_t loaded_modified;    /* its status times when it was read */
    int64_t loaded_changed;
} hvs_zoom_settings;

VEXA_API void hvs_zoom_settings_init(hvs_zoom_settings *zoom);
/* Releases the table and the kept name. The init and free calls ignore NULL. */
VEXA_API void hvs_zoom_settings_free(hvs_zoom_settings *zoom);
VEXA_API void hvs_zoom_cal_table_free(hvs_zoom_cal_table *table);

/*
 * Reads and validates one file into table (what it held is released first; it is
 * empty after a failure). When message is not NULL it is emptied and receives the
 * whole explanation of a failure (message_size bytes at most); nothing is printed.
 * Returns 0, ERR_HVS_ENC_ZOOM_CANT_OPEN_CAL_FILE, ERR_HVS_ENC_ZOOM_INVALID_CAL_FILE
 * or ERR_NO_MEM; ERR_INVALID_PARAM for a NULL path or table. Numbers are read with
 * a decimal point whatever the locale.
 */
VEXA_API int hvs_zoom_cal_read(const char *path, hvs_zoom_cal_table *table, char *message,
                      size_t message_size);

/*
 * Makes the zoom's table current. An unchanged file (same status times) is not
 * read again. A new table is announced through the print hook. On any failure the
 * old table and name are dropped. Codes as hvs_zoom_cal_read (ERR_INVALID_PARAM
 * for a NULL zoom).
 */
VEXA_API int hvs_zoom_cal_load(hvs_zoom_settings *zoom, char *message, size_t message_size);

/* The zoom set-up's use of the loader: no calibration file is not an error (the
 * zoom then works without a table). */
VEXA_API int hvs_zoom_cal_setup(hvs_zoom_settings *zoom);

#ifdef __cplusplus
}
#endif

#endif
