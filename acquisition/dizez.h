/*
 * The entry points of the acquisition library, "DiZez", and of the frame-grabber
 * module it names.
 *
 * Camera frames reach the instrument software through this closed library. The
 * acquisition layer loads it by name at run time (acquisition/acquisition.h) and
 * never links it. The library is configured by its INI file, "DiZez.ini" in the
 * Windows directory (SystemRoot); the key MODULE of section ACQDEVICE1 names the
 * frame-grabber module, which the layer loads too for its live-display settings.
 *
 * The library keeps a current acquisition device, a current input device (a
 * camera) and a current mode; enumerators walk the names of each level (first,
 * then next, until NULL), identifier functions turn a name into a non-zero
 * identifier (0 = failure), and the select functions make an identifier current
 * (non-zero = success). Parameters are read and set by name: the query functions
 * store a double and return non-zero on success; the set functions take the
 * address of a double (or, for "CFG FILE PATH", of a string) and return non-zero
 * on success. OpenDevice and CloseDevice return 0 on success; ReadDevice,
 * AcquireStart and InitDeviceMgr return non-zero on success. After a failure
 * GetLastAcqError gives the library's error number (ACQ_LIB_...).
 *
 * This header serves both sides: the binding declares its function pointers with
 * the types below, and the simulator's stand-in modules export these functions.
 */
#ifndef VEXA_ACQUISITION_DIZEZ_H
#define VEXA_ACQUISITION_DIZEZ_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The modules' file names as the layer asks for them; on POSIX the loader looks
 * for libDiZez.so and libpulsaracq.so. */
#define DIZEZ_MODULE "DiZez.dll"
#define DIZEZ_INI_NAME "DiZez.ini"
#define DIZEZ_DEFAULT_GRABBER "pulsaracq.dll"
#define DIZEZ_GRABBER_SECTION "ACQDEVICE1"
#define DIZEZ_GRABBER_KEY "MODULE"

/* Read request kinds. */
#define ACQ_READ_LATEST 2          /* the most recent frame */
#define ACQ_READ_FRAME 3           /* the frame whose number is frameNumber */
#define ACQ_READ_ONBOARD_FIRST 5   /* 5 to 7: results of the on-board processing */
#define ACQ_READ_ONBOARD_LAST 7

/* The read request record that ReadDevice takes, laid out by byte offset (the
 * comments give them). Frames are numbered from 0 at each AcquireStart. For a
 * read of the most recent frame the library stores the number of the frame it
 * delivered in frameNumber. bufferBytes is the room at buffer; a request whose
 * result would not fit is refused. */
typedef struct acq_read_request {
    int32_t kind;            /* 0: ACQ_READ_... */
    int32_t reserved0;       /* 4: always 0 */
    int32_t frameNumber;     /* 8 */
    int32_t timeoutMs;       /* 12 */
    int32_t originX;         /* 16: area of the frame to copy */
    int32_t originY;         /* 20 */
    int32_t width;           /* 24 */
    int32_t height;          /* 28 */
    int32_t reserved1[6];    /* 32 */
    int32_t frameCount;      /* 56: always 1 */
    int32_t reserved2;       /* 60 */
    uint64_t buffer;         /* 64: destination address */
    uint64_t bufferBytes;    /* 72: room at the destination */
} acq_read_request;

/* On-board results (frames must be running; the area selects the pixels):
 *   5  histogram: 2^bits 32-bit counts of the area of the most recent frame;
 *   6  row means: one 32-bit float per row of the area;
 *   7  statistics: four 32-bit floats, minimum, maximum, mean and frame number. */

/* The grab request record AcquireStart takes: {1, 0, frames, start}. frames is
 * the number of frames to grab (0: until AcquireStop); start is reserved, 0. */
#define ACQ_GRAB_RECORD_WORDS 4

/* The library's error numbers (GetLastAcqError). */
enum acq_library_error {
    ACQ_LIB_NONE = 0,
    ACQ_LIB_DEVICE_OPEN = 1,
    ACQ_LIB_CONTROL_FILE = 2,
    ACQ_LIB_HOST_RESOURCE = 3,
    ACQ_LIB_INPUT_DEVICE_OPEN = 4,
    ACQ_LIB_DEVICE_BUSY = 5,
    ACQ_LIB_DEVICE_CLOSED = 6,
    ACQ_LIB_DEVICE_NOT_READY = 7,
    ACQ_LIB_DEVICE_BUFFER = 8,
    ACQ_LIB_OUT_OF_MEMORY = 9,
    ACQ_LIB_INVALID_MODE = 10,
    ACQ_LIB_INVALID_DEVICE = 11,
    ACQ_LIB_INVALID_PARAMETER = 12,
    ACQ_LIB_MISSING_PARAMETER = 13,
    ACQ_LIB_SYSTEM = 14,
    ACQ_LIB_SYSTEM_RESOURCE = 15,
    ACQ_LIB_TIMED_OUT = 16,          /* no frame came within the time-out */
    ACQ_LIB_BUFFER_OVERFLOW = 17,    /* the frame asked for was overwritten */
    ACQ_LIB_DATA_CORRUPT = 18,
    ACQ_LIB_UNKNOWN = 19,
    ACQ_LIB_DEVICE = 20,
    ACQ_LIB_MISSED_FRAME = 21,
    ACQ_LIB_DEVICE_INITIALIZE = 22,
    ACQ_LIB_CONFIG_INVALID = 23,
    ACQ_LIB_CANNOT_FIND_FILE = 24,
    ACQ_LIB_FIELD_DROP = 25,
    ACQ_LIB_UNSUPPORTED = 26
};

typedef int32_t (*InitDeviceMgr_fn)(const char *ini_name);
typedef int32_t (*FreeDeviceResources_fn)(void);
typedef int32_t (*GetNumAcqDevices_fn)(void);
typedef const char *(*GetFirstAcqDeviceName_fn)(void);
typedef const char *(*GetNextAcqDeviceName_fn)(void);
typedef int32_t (*GetAcqDeviceId_fn)(const char *name);
typedef int32_t (*SetCurrentAcqDevice_fn)(int32_t device);
typedef int32_t (*OpenDevice_fn)(int32_t input_device, int32_t mode);
typedef int32_t (*CloseDevice_fn)(void);
typedef int32_t (*ReadDevice_fn)(acq_read_request *request);
typedef int32_t (*AcquireStart_fn)(const int32_t *grab);
typedef int32_t (*AcquireStop_fn)(void);
typedef int32_t (*AcqDeviceQuery_fn)(const char *parameter, double *value);
typedef int32_t (*AcqDeviceSet_fn)(const char *parameter, const void *value);
typedef int32_t (*GetLastAcqError_fn)(void);
typedef int32_t (*GetNumInputDevices_fn)(void);
typedef const char *(*GetFirstInputDeviceName_fn)(void);
typedef const char *(*GetNextInputDeviceName_fn)(void);
typedef int32_t (*GetInputDeviceId_fn)(const char *name);
typedef int32_t (*SetCurrentInputDevice_fn)(int32_t input_device);
typedef int32_t (*GetCurrentInputDevice_fn)(void);
typedef int32_t (*AcqInputDeviceQuery_fn)(const char *parameter, double *value);
typedef int32_t (*AcqInputDeviceSet_fn)(const char *parameter, const void *value);
typedef int32_t (*GetNumInputModes_fn)(void);
typedef const char *(*GetFirstInputModeName_fn)(void);
typedef const char *(*GetNextInputModeName_fn)(void);
typedef int32_t (*GetInputModeId_fn)(const char *name);
typedef int32_t (*SetCurrentInputMode_fn)(int32_t mode);
typedef int32_t (*GetCurrentInputMode_fn)(void);
typedef int32_t (*AcqInputModeQuery_fn)(const char *parameter, double *value);
typedef int32_t (*AcqInputModeSet_fn)(const char *parameter, const void *value);

/* The frame-grabber module's live-display settings; each returns non-zero on
 * success. */
typedef int32_t (*SetLDNFringes_fn)(int32_t fringes);
typedef int32_t (*SetLDPhaseRes_fn)(int32_t resolution);
typedef int32_t (*SetLDVexaScale_fn)(double scale);
typedef int32_t (*SetLDMinArea_fn)(int32_t pixels);
typedef int32_t (*RunLDCommand_fn)(const char *command);

#ifdef __cplusplus
}
#endif

#endif
