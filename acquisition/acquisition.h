/*
 * Acquisition: the camera side of the instrument, through the closed acquisition
 * library (acquisition/dizez.h).
 *
 * acq_mgrinit reads the system calibration, takes the machine-wide acquisition
 * guard ("DIRURADED": one process owns the cameras, a second one is refused after
 * waiting 500 ms), loads the library by name and binds its entry points, starts
 * its device manager, enumerates the acquisition devices (at most 3), their
 * cameras (input devices, at most 3 each) and the primary camera's modes (at most
 * 7), fills the acquisition part of sysInfo (acquisition/acq_record.h), and opens
 * the primary camera in its live-display mode. From then on the pl_ operations
 * work on that record: switching cameras and modes (always through stop and
 * close), trigger, gain and shutter, grabbing, and copying frames into frame
 * buffers. acq_shutdown gives everything back.
 *
 * Frames. A grab (pl_grab_frames) numbers its frames from 0; pl_copy_frame copies
 * one by number or the most recent one, pl_copy_fb the most recent one (the live
 * frame buffer). Every copy is checked against the destination's room and runs
 * under the frame-copy lock, which also keeps shutdown from unloading the library
 * under a copy or a grab start: shutdown first suspends automatic gain control,
 * stops acquisition (which ends waiting reads) and closes the device, then takes
 * the lock and unloads.
 *
 * Threads. The copies may be called from any thread (automatic gain control
 * copies on its own); every other operation runs on the caller's thread and the
 * callers serialise them. The guard belongs to the process: a shutdown or a new
 * acq_mgrinit on another thread than the first one gives it back.
 *
 * Every operation returns 0 or a catalogue code and prints its failures through
 * the print hook, each message beginning with the operation's name.
 */
#ifndef VEXA_ACQUISITION_ACQUISITION_H
#define VEXA_ACQUISITION_ACQUISITION_H

#include "core/vexa_api.h"
#include "core/sysinfo_fwd.h"

#include <stdint.h>

#include "acquisition/acq_record.h"
#include "acquisition/dizez.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The name of the machine-wide acquisition guard. */
#define ACQ_GUARD_NAME "DIRURADED"
/* How long acq_mgrinit waits for the guard, milliseconds. */
#define ACQ_GUARD_WAIT_MS 500

/* The camera-type table: index 0-32 (ACQ_NUM_CAMERA_TYPES entries). */
#define ACQ_NUM_CAMERA_TYPES 33

/* Initialisation and shutdown. calibration names the system calibration file
 * (found through u_find_file); NULL reads SYS_CAL_DEFAULT_NAME. */
VEXA_API int acq_mgrinit(sysInfo *info, int32_t systemIndex, const char *calibration);
VEXA_API int acq_mgropen(const char *iniName);
VEXA_API int acq_getdevices(void);
VEXA_API int acq_getinputdev(void);
VEXA_API int acq_getinputmodes(void);
VEXA_API int acq_shutdown(void);

/* The acquisition part's empty state: zeros, both uses at subsampling 1 and
 * binning 1 (sys_info_init gives it to every record). */
VEXA_API void acq_record_init(sys_acquisition *camera);

/* The record acq_mgrinit works on; NULL before it. */
VEXA_API sysInfo *acq_current_record(void);
/* 1 while the library is loaded and bound. */
VEXA_API int acq_library_loaded(void);
/* 1 when the frame-grabber module's live-display settings are bound. */
VEXA_API int acq_live_display_enabled(void);
/* The library's "ONBOARD PROC" answer at initialisation (0 when it has none). */
VEXA_API int acq_onboard_processing(void);

/* The camera type's name: "Unknown" for 0 and for anything outside 0-32. */
VEXA_API const char *acq_camera_type_name(int32_t cameraType);

/* Maps a library error number (GetLastAcqError) to a catalogue code, printing
 * "Acq Error: " and the error's line (nothing for 0, which gives 0). */
VEXA_API int acq_map_error(int32_t libraryError);

/* Cameras and modes. */
VEXA_API int pl_device_setup(int32_t inputDevice, int32_t mode, int32_t open);
VEXA_API int pl_device_open(void);
VEXA_API int pl_mode_setup(sysInfo *info, int32_t use);
VEXA_API int pl_update_sysinfo(int32_t use);
VEXA_API int pl_interlaced(void);

/* Camera settings. Gain and shutter act only when the record's camera-control
 * flag is 1 (the shutter also needs the shutter-enable flag); otherwise they
 * succeed without effect and pl_get_shutter gives 0. */
VEXA_API int pl_set_trig(double mode);
VEXA_API int pl_set_gain(double gain);
VEXA_API int pl_set_shutter(double value);
VEXA_API int pl_get_shutter(double *value);

/* Grabbing and copying. first is the number of frames to grab (0: until
 * pl_stop_grab), second is passed on (0). number -1 copies the most recent
 * frame. */
VEXA_API int pl_grab_frames(int32_t first, int32_t second);
VEXA_API int pl_stop_grab(void);
VEXA_API int pl_copy_fb(acq_frame_buffer *fb);
VEXA_API int pl_copy_frame(acq_frame_buffer *fb, int32_t number, double seconds);
/* Request kinds 5 to 7 only (acquisition/dizez.h). */
VEXA_API int pl_read_onboard_result(acq_read_request *request);
/* The number of the frame the last successful copy delivered; -1 before any. */
VEXA_API int32_t pl_last_frame(void);

/* A frame buffer of width x height pixels of bytesPerPixel bytes for frames
 * frames, its block from the allocation hooks; the area starts at (0, 0).
 * ERR_INVALID_PARAM for a non-positive size or a byte width other than 1 or 2,
 * ERR_NO_MEM. pl_free_fb releases the block and clears the record. */
VEXA_API int pl_alloc_fb(acq_frame_buffer *fb, int32_t width, int32_t height, int32_t bytesPerPixel,
                         int32_t frames);
VEXA_API void pl_free_fb(acq_frame_buffer *fb);

#ifdef __cplusplus
}
#endif

#endif
