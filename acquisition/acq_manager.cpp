// The device manager: initialisation, the three enumeration steps, camera-type
// defaults, switching cameras and modes, and the record's sizes and timing.
//
// Decisions:
// - More input devices than the grid holds are clamped to it; more acquisition
//   devices than ACQ_MAX_DEVICES likewise.
// - Data scales and subsampling factors that are zero, negative or not finite
//   count as 1, and a rate of 0 gives an integration period of 0: nothing here
//   divides by zero.
// - Subsampling multiplies the mode's own data scale (kept at enumeration), not
//   whatever was set last, so repeated grabs do not subsample again and again.
// - A re-initialisation first shuts down what the previous one left, on
//   whichever thread it runs; the guard belongs to the process.
#include <cmath>
#include <cstring>
#include <new>

#include "acquisition/acq_internal.hpp"
#include "can/can_agc.h"
#include "can/can_nodes.h"
#include "core/directories.h"
#include "core/errors.h"
#include "core/print.h"
#include "instrument/sysinfo.h"
#include "instrument/system_cal.h"

namespace vx::acq {
namespace {

// Brings the acquisition system up for one record and keeps the record's camera section in step
// with the library. acq_mgrinit shuts down whatever came before, reads the system calibration and
// takes the process guard. bring_up then opens the library and runs acq_getdevices,
// acq_getinputdev and acq_getinputmodes in that order, each filling the grid or mode table the
// next one reads. The primary camera is opened in its measurement mode to record its timing, and
// is then left open in its live mode. Later, pl_device_setup, pl_mode_setup and pl_update_sysinfo
// switch camera or mode, push subsampling and frame skip to the library, and read sizes and timing
// back, all through the process-wide State and the record it points to.
constexpr const char *kInit = "acq_mgrinit";

// A scale or factor the layer divides by: anything unusable counts as 1.
double usable_scale(double value)
{
    // For example, 0, -2, NaN and infinity all give 1, while 0.5 stays 0.5.
    return std::isfinite(value) && value > 0 ? value : 1.0;
}

// Reads a named parameter of the library's current mode. On failure the fallback is returned, and
// ok, when given, tells the two cases apart.
double query_mode(const char *parameter, double fallback, bool *ok = nullptr)
{
    double value = 0;
    const bool got = state().lib.AcqInputModeQuery(parameter, &value) != 0;
    if (ok != nullptr)
        *ok = got;
    return got ? value : fallback;
}

// The same for device parameters, without a success flag.
double query_device(const char *parameter, double fallback)
{
    double value = 0;
    return state().lib.AcqDeviceQuery(parameter, &value) != 0 ? value : fallback;
}

// Null until acq_mgrinit has stored a record; the public calls answer ERR_SYS_INFO_NOT_AVAIL then.
sys_acquisition *camera_of(State &s)
{
    return s.record != nullptr ? &s.record->camera : nullptr;
}

// The grid row (acquisition device index) holding inputDevice; -1 when none.
int device_row(const sys_acquisition &c, std::int32_t input)
{
    for (int d = 0; d < ACQ_MAX_DEVICES; ++d) {
        for (int i = 0; i < ACQ_MAX_INPUTS; ++i) {
            // Zero marks an empty slot, so an input of 0 never matches. With duplicate ids the
            // lowest device row wins.
            if (c.inputIds[d][i] != 0 && c.inputIds[d][i] == input)
                return d;
        }
    }
    return -1;
}

// Stops automatic gain control and acquisition and closes the device, as every
// change of camera or mode does first.
int stop_and_close(State &s, sys_acquisition &c)
{
    if (can_agc_thread_running())
        can_agc_stop_thread();
    s.lib.AcquireStop();
    // CloseDevice returns 0 on success. The open fields are cleared even when closing fails; the
    // result only informs the caller.
    const bool closed = s.lib.CloseDevice() == 0;
    c.openDevice = 0;
    c.openMode = 0;
    return closed ? 0 : ERR_ACQ_DEVICE_CLOSE;
}

// A close failure is ignored here, unlike in switch_mode. The acquisition device changes only when
// the input's row holds a different device, and an input found on no row fails with
// ERR_ACQ_INVALID_DEVICE after the device has already been closed.
int switch_device(State &s, sys_acquisition &c, std::int32_t input, std::int32_t mode, std::int32_t open)
{
    const char *op = "pl_device_setup";
    stop_and_close(s, c);
    const int row = device_row(c, input);
    if (row < 0 || (c.deviceIds[row] != c.currentDevice && !s.lib.SetCurrentAcqDevice(c.deviceIds[row]))) {
        u_print_hook()("%s: could not set the selected acquisition device\n", op);
        return ERR_ACQ_INVALID_DEVICE;
    }
    c.currentDevice = c.deviceIds[row];
    if (!s.lib.SetCurrentInputDevice(input)) {
        u_print_hook()("%s: could not set the selected input device\n", op);
        return ERR_ACQ_INVALID_DEVICE;
    }
    if (!s.lib.SetCurrentInputMode(mode)) {
        u_print_hook()("%s: could not set the selected input mode\n", op);
        return ERR_ACQ_INVALID_MODE;
    }
    // With open 0, the new camera and mode are selected in the library but left closed.
    return open ? pl_device_open() : 0;
}

// Used when the input stays the same: the device is closed, which must succeed, and only the mode
// changes.
int switch_mode(State &s, sys_acquisition &c, std::int32_t mode, std::int32_t open)
{
    const char *op = "pl_device_setup";
    if (stop_and_close(s, c) != 0) {
        u_print_hook()("%s: could not close the device\n", op);
        return ERR_ACQ_DEVICE_CLOSE;
    }
    if (!s.lib.SetCurrentInputMode(mode)) {
        u_print_hook()("%s: error setting selected input mode\n", op);
        return ERR_ACQ_INVALID_MODE;
    }
    return open ? pl_device_open() : 0;
}

// The mode fields of one primary mode, from the library's current mode.
void fill_mode(State &s, acq_mode_info &m, std::int32_t mode_id)
{
    const double xs = usable_scale(query_mode("X DATA SCALE", 1));
    const double ys = usable_scale(query_mode("Y DATA SCALE", 1));
    // The mode's own scale is stored before any subsampling is applied, so pl_mode_setup can start
    // from it.
    s.mode_scale[mode_id] = {xs, ys};
    m.dataRate = query_mode("DATA RATE", 0);
    if (!std::isfinite(m.dataRate) || m.dataRate < 0)
        m.dataRate = 0;
    // User sizes are in scaled pixels: MAX USER WIDTH 1280 with X DATA SCALE 2 gives 640.
    m.userWidth = clamp_to_int(query_mode("MAX USER WIDTH", 0) / xs);
    m.userHeight = clamp_to_int(query_mode("MAX USER HEIGHT", 0) / ys);
    bool ok = false;
    const double bits = query_mode("DATA RESOLUTION", 8, &ok);
    // A failed or non-positive resolution counts as 8 bits. Bytes round up, so 12 bits gives 2
    // bytes and 8 bits gives 1.
    m.bitsPerPixel = ok && bits > 0 ? clamp_to_int(bits) : 8;
    m.bytesPerPixel = (m.bitsPerPixel + 7) / 8;
    double integration = query_mode("MEAS INTEGRATION PERIOD", 0, &ok);
    // Without a reported period, one frame time is used: DATA RATE 30 gives 33.33 ms, and a rate
    // of 0 gives 0.
    if (!ok)
        integration = m.dataRate > 0 ? 1000.0 / m.dataRate : 0;
    m.integrationMs = std::isfinite(integration) && integration > 0 ? integration : 0;
}

int enumerate_modes(State &s, sys_acquisition &c)
{
    const char *op = "acq_getinputmodes";
    // Between 1 and ACQ_MAX_PRIMARY_MODES modes are accepted; a larger count is an error, not
    // clamped as devices and inputs are.
    const std::int32_t count = s.lib.GetNumInputModes();
    if (count <= 0) {
        u_print_hook()("%s: No valid input modes\n", op);
        return ERR_ACQ_INVALID_DEVICE;
    }
    if (count > ACQ_MAX_PRIMARY_MODES) {
        u_print_hook()("%s: Number of input modes exceeds maximum\n", op);
        return ERR_ACQ_INVALID_DEVICE;
    }
    for (std::int32_t m = 0; m < count; ++m) {
        // Names come in the library's first/next order, so no call may be skipped, and index m of
        // the table matches the m-th name.
        const char *name = m == 0 ? s.lib.GetFirstInputModeName() : s.lib.GetNextInputModeName();
        const std::int32_t id = name != nullptr ? s.lib.GetInputModeId(name) : 0;
        if (id == 0) {
            u_print_hook()("%s: Cannot obtain mode ID\n", op);
            return ERR_ACQ_INVALID_DEVICE;
        }
        // Each mode is made current so that fill_mode's queries read it; the last mode enumerated
        // stays current afterwards.
        if (!s.lib.SetCurrentInputMode(id)) {
            u_print_hook()("%s: Cannot set selected input mode\n", op);
            return ERR_ACQ_INVALID_DEVICE;
        }
        c.primaryModeIds[m] = id;
        fill_mode(s, c.modes[m], id);
    }
    // The count is written only after every mode has succeeded; after a failure numPrimaryModes
    // stays at the 0 that acq_getinputmodes set.
    c.numPrimaryModes = count;
    return 0;
}

// With two or more cameras, only the secondary camera's first mode is recorded: its id is stored
// and numSecondaryModes becomes 1.
int secondary_mode(State &s, sys_acquisition &c)
{
    const char *op = "acq_getinputmodes";
    if (c.numCameras < 2)
        return 0;
    const int row = device_row(c, c.secondaryCamera);
    // A secondary camera found on no row keeps the current acquisition device.
    if (row >= 0 && c.deviceIds[row] != c.currentDevice && !s.lib.SetCurrentAcqDevice(c.deviceIds[row])) {
        u_print_hook()("%s: Cannot select the secondary camera's acquisition device\n", op);
        return ERR_ACQ_INVALID_DEVICE;
    }
    if (!s.lib.SetCurrentInputDevice(c.secondaryCamera)) {
        u_print_hook()("%s: Cannot set the secondary camera\n", op);
        return ERR_ACQ_INVALID_DEVICE;
    }
    const char *name = s.lib.GetNumInputModes() > 0 ? s.lib.GetFirstInputModeName() : nullptr;
    const std::int32_t id = name != nullptr ? s.lib.GetInputModeId(name) : 0;
    if (id == 0) {
        u_print_hook()("%s: Cannot obtain mode ID\n", op);
        return ERR_ACQ_INVALID_DEVICE;
    }
    c.secondaryModeId = id;
    c.numSecondaryModes = 1;
    // The primary camera is the current one again.
    const int primary_row = device_row(c, c.primaryCamera);
    // When the secondary camera was on no row, row 0's device stands in for the comparison. The
    // results of switching back are not checked.
    if (primary_row >= 0 && c.deviceIds[primary_row] != c.deviceIds[row < 0 ? 0 : row])
        s.lib.SetCurrentAcqDevice(c.deviceIds[primary_row]);
    s.lib.SetCurrentInputDevice(c.primaryCamera);
    return 0;
}

// If the primary camera is on no row, the current device is used. The configuration directory is
// passed as CFG FILE PATH when it is known, and that result is not checked.
int select_primary(State &s, sys_acquisition &c)
{
    const int row = device_row(c, c.primaryCamera);
    const std::int32_t device = row >= 0 ? c.deviceIds[row] : c.currentDevice;
    if (!s.lib.SetCurrentAcqDevice(device)) {
        u_print_hook()("%s: Cannot select the current acquisition device\n", kInit);
        return ERR_ACQ_INVALID_DEVICE;
    }
    c.currentDevice = device;
    if (const char *config = u_config_dir())
        s.lib.AcqDeviceSet("CFG FILE PATH", config);
    if (!s.lib.SetCurrentInputDevice(c.primaryCamera)) {
        u_print_hook()("%s: Cannot set selected input device\n", kInit);
        return ERR_ACQ_INVALID_DEVICE;
    }
    return 0;
}

int bring_up(sysInfo *info)
{
    State &s = state();
    sys_acquisition &c = info->camera;
    // Each step returns its first error to acq_mgrinit, which then shuts everything down.
    if (acq_mgropen(DIZEZ_INI_NAME) != 0)
        return ERR_ACQ_INIT_DEV;
    if (int rc = acq_getdevices(); rc != 0)
        return rc;
    if (int rc = acq_getinputdev(); rc != 0)
        return rc;
    if (int rc = acq_getinputmodes(); rc != 0)
        return rc;
    u_print_hook()("Num acquisition devices    = %d\n", c.numDevices);
    u_print_hook()("Num cameras                = %d\n", c.numCameras);
    u_print_hook()("Num primary camera modes   = %d\n", c.numPrimaryModes);
    u_print_hook()("Num secondary camera modes = %d\n", c.numSecondaryModes);
    u_print_hook()("Primary camera type        = %s\n", acq_camera_type_name(info->cameraType));
    if (int rc = select_primary(s, c); rc != 0)
        return rc;

    // The indexes from default_modes select entries of primaryModeIds. They are 0 or 1, and 1 only
    // when at least two modes exist.
    const ModeDefaults d = default_modes(info->cameraType, info->sysType, c.numPrimaryModes);
    c.use[ACQ_USE_LIVE].modeIndex = d.live;
    c.use[ACQ_USE_MEASURE].modeIndex = d.measure;
    c.cameraFlag = d.flag;
    c.shutterEnable = 1;

    // Measurement comes first so the record's timing and sizes describe that mode; live comes last
    // so the device stays open in live mode.
    if (int rc = pl_device_setup(c.primaryCamera, c.primaryModeIds[d.measure], 1); rc != 0)
        return rc;
    if (int rc = pl_update_sysinfo(ACQ_USE_MEASURE); rc != 0)
        return rc;
    if (int rc = pl_device_setup(c.primaryCamera, c.primaryModeIds[d.live], 1); rc != 0)
        return rc;

    c.displayType = clamp_to_int(query_device("DISPLAY TYPE", 0));
    // Display limits are read only when the device reports live display; otherwise they keep the 0
    // from acq_record_init.
    if ((c.displayType & ACQ_DISPLAY_LIVE) != 0) {
        c.maxDisplayWidth = clamp_to_int(query_device("MAX DISPLAY WIDTH", 0));
        c.maxDisplayHeight = clamp_to_int(query_device("MAX DISPLAY HEIGHT", 0));
    }
    if (int rc = pl_update_sysinfo(ACQ_USE_LIVE); rc != 0)
        return rc;
    s.onboard = clamp_to_int(query_device("ONBOARD PROC", 0));
    // initialized is set only after every step has passed.
    c.initialized = 1;
    return 0;
}

}  // namespace

// Chooses {live, measure, flag} by camera type; unlisted types, and every camera with one mode or
// fewer, get {0, 0, 0}. Example: type 2 with three modes gives live 1, measure 0, flag 0, and type
// 12 gives {1, 1, 0} except on system types 24 and 25.
ModeDefaults default_modes(std::int32_t camera_type, std::int32_t sys_type, std::int32_t num_modes)
{
    if (num_modes <= 1)
        return {0, 0, 0};
    switch (camera_type) {
    case 1:
    case 6:
    case 8:
    case 9:
    case 13:
    case 19:
    case 20:
    case 23:
    case 29:
        return {1, 1, 1};
    case 2:
    case 3:
        return {1, 0, 0};
    case 11:
        return {1, 1, 0};
    case 12:
        return sys_type == 24 || sys_type == 25 ? ModeDefaults{0, 0, 0} : ModeDefaults{1, 1, 0};
    case 25:
    case 28:
    case 30:
    case 31:
        return {0, 0, 1};
    default:
        return {0, 0, 0};
    }
}

std::int32_t clamp_to_int(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    // Truncates toward zero after the range checks: -1.7 gives -1, and 3e9 has already been
    // clamped to 2147483647.
    return static_cast<std::int32_t>(value);
}

}  // namespace vx::acq

using vx::acq::state;

extern "C" {

void acq_record_init(sys_acquisition *camera)
{
    if (camera == nullptr)
        return;
    // Everything else starts at zero; subsampling and binning start at 1, so each use begins
    // unsubsampled and unbinned.
    std::memset(camera, 0, sizeof *camera);
    for (acq_camera_use &u : camera->use) {
        u.subsampling = 1;
        u.binning = 1;
    }
}

// On success the record is initialised, the device is open in live mode, the process guard is held
// and gain control has this layer's frame source.
int acq_mgrinit(sysInfo *info, int32_t systemIndex, const char *calibration)
{
    if (info == nullptr)
        return ERR_INVALID_PARAM;
    auto &s = state();
    // Whatever an earlier initialisation holds is given back first, whichever
    // thread it ran on.
    const bool resume_agc = s.agc_suspended;
    if (s.loaded || s.guard.held())
        acq_shutdown();
    // Only a suspension that stood before this call is carried over. If the shutdown just above
    // suspends gain control, the flag goes back to its earlier value.
    s.agc_suspended = resume_agc;
    acq_record_init(&info->camera);
    info->camera.systemIndex = systemIndex;
    // The record becomes the current one before any step that can fail.
    s.record = info;

    if (const int rc = sb_read_system_cal(info, calibration != nullptr ? calibration : SYS_CAL_DEFAULT_NAME))
        return rc;
    // Set again after the calibration read, so the record keeps the caller's index.
    info->camera.systemIndex = systemIndex;

    // Busy means another process still holds the named guard after ACQ_GUARD_WAIT_MS. On either
    // failure nothing has been loaded yet, so no shutdown follows.
    switch (s.guard.acquire(ACQ_GUARD_NAME, ACQ_GUARD_WAIT_MS)) {
    case vx::platform::GuardResult::kAcquired:
        break;
    case vx::platform::GuardResult::kBusy:
        u_print_hook()("%s: Acquisition system in use by another process\n", vx::acq::kInit);
        return ERR_ACQ_INIT_DEV;
    case vx::platform::GuardResult::kFailed:
        u_print_hook()("%s: Cannot create system resource\n", vx::acq::kInit);
        return ERR_ACQ_INIT_DEV;
    }
    // rc starts at ERR_NO_MEM, so an allocation failure inside bring_up reports that code and
    // still leads to the shutdown below.
    int rc = ERR_NO_MEM;
    try {
        rc = vx::acq::bring_up(info);
    } catch (const std::bad_alloc &) {
    }
    if (rc != 0) {
        acq_shutdown();
        return rc;
    }
    // The frame source is installed only after bring_up succeeds, and gain control is resumed only
    // if an earlier shutdown suspended it.
    can_agc_set_frame_source(vx::acq::agc_frame_source());
    if (s.agc_suspended) {
        s.agc_suspended = false;
        can_agc_resume(info);
    }
    return 0;
}

int acq_getdevices(void)
{
    auto &s = state();
    sys_acquisition *c = vx::acq::camera_of(s);
    if (c == nullptr)
        return ERR_SYS_INFO_NOT_AVAIL;
    if (const int rc = vx::acq::require_library("acq_getdevices"))
        return rc;
    // The device list is reset before counting, so any failure leaves numDevices at 0.
    c->numDevices = 0;
    c->currentDevice = 0;
    std::memset(c->deviceIds, 0, sizeof c->deviceIds);
    std::int32_t count = s.lib.GetNumAcqDevices();
    // Counts above ACQ_MAX_DEVICES are clamped. A count below 1, a missing name or an id of 0
    // fails with ERR_ACQ_INIT_DEV, and on success the first device becomes current.
    if (count > ACQ_MAX_DEVICES)
        count = ACQ_MAX_DEVICES;
    if (count < 1)
        return ERR_ACQ_INIT_DEV;
    for (std::int32_t d = 0; d < count; ++d) {
        const char *name = d == 0 ? s.lib.GetFirstAcqDeviceName() : s.lib.GetNextAcqDeviceName();
        if (name == nullptr) {
            u_print_hook()("%s: specified device does not exist\n", "acq_getdevices");
            return ERR_ACQ_INIT_DEV;
        }
        const std::int32_t id = s.lib.GetAcqDeviceId(name);
        if (id == 0) {
            u_print_hook()("%s: cannot retrieve specified device ID\n", "acq_getdevices");
            return ERR_ACQ_INIT_DEV;
        }
        c->deviceIds[d] = id;
    }
    c->numDevices = count;
    c->currentDevice = c->deviceIds[0];
    return 0;
}

int acq_getinputdev(void)
{
    auto &s = state();
    const char *op = "acq_getinputdev";
    sys_acquisition *c = vx::acq::camera_of(s);
    if (c == nullptr)
        return ERR_SYS_INFO_NOT_AVAIL;
    if (const int rc = vx::acq::require_library(op))
        return rc;
    c->numCameras = 0;
    c->primaryCamera = 0;
    c->secondaryCamera = 0;
    std::memset(c->inputIds, 0, sizeof c->inputIds);
    if (c->numDevices < 1)
        return ERR_ACQ_INIT_DEV;
    // Fills inputIds with one row per acquisition device, making each device current so it lists
    // its own inputs. Inputs beyond ACQ_MAX_INPUTS are cut off, and a null name leaves its slot 0.
    for (int d = 0; d < c->numDevices && d < ACQ_MAX_DEVICES; ++d) {
        if (!s.lib.SetCurrentAcqDevice(c->deviceIds[d])) {
            u_print_hook()("%s: cannot set selected acquisition device\n", op);
            return ERR_ACQ_INVALID_DEVICE;
        }
        std::int32_t inputs = s.lib.GetNumInputDevices();
        if (inputs < 1) {
            u_print_hook()("%s: no valid input devices\n", op);
            return ERR_ACQ_INVALID_DEVICE;
        }
        if (inputs > ACQ_MAX_INPUTS)
            inputs = ACQ_MAX_INPUTS;
        for (std::int32_t i = 0; i < inputs; ++i) {
            const char *name = i == 0 ? s.lib.GetFirstInputDeviceName() : s.lib.GetNextInputDeviceName();
            if (name == nullptr)
                continue;
            const std::int32_t id = s.lib.GetInputDeviceId(name);
            if (id == 0) {
                u_print_hook()("%s: cannot set selected input device\n", op);
                return ERR_ACQ_INVALID_DEVICE;
            }
            c->inputIds[d][i] = id;
        }
    }
    // Column by column, each column top to bottom: first the first camera of
    // every device, then the second ones.
    for (int i = 0; i < ACQ_MAX_INPUTS; ++i) {
        for (int d = 0; d < ACQ_MAX_DEVICES; ++d) {
            const std::int32_t id = c->inputIds[d][i];
            if (id == 0)
                continue;
            // Example: device 0 with inputs A and B, and device 1 with C, gives primary A,
            // secondary C and numCameras 3.
            if (c->numCameras == 0)
                c->primaryCamera = id;
            else if (c->numCameras == 1)
                c->secondaryCamera = id;
            ++c->numCameras;
        }
    }
    // The current device is selected again for the steps that follow.
    s.lib.SetCurrentAcqDevice(c->currentDevice);
    return 0;
}

int acq_getinputmodes(void)
{
    auto &s = state();
    const char *op = "acq_getinputmodes";
    sys_acquisition *c = vx::acq::camera_of(s);
    if (c == nullptr)
        return ERR_SYS_INFO_NOT_AVAIL;
    if (const int rc = vx::acq::require_library(op))
        return rc;
    // Needs acq_getinputdev to have found a primary camera. It then records the primary's modes,
    // the secondary's first mode and the device's grab buffer count.
    if (c->numCameras < 1 || c->primaryCamera == 0)
        return ERR_ACQ_INIT_DEV;
    c->numPrimaryModes = 0;
    c->numSecondaryModes = 0;
    const int row = vx::acq::device_row(*c, c->primaryCamera);
    if (row >= 0)
        c->currentDevice = c->deviceIds[row];
    if (!s.lib.SetCurrentAcqDevice(c->currentDevice) || !s.lib.SetCurrentInputDevice(c->primaryCamera)) {
        u_print_hook()("%s: Cannot select the primary camera\n", op);
        return ERR_ACQ_INVALID_DEVICE;
    }
    // enumerate_modes inserts into mode_scale, whose allocation can throw; the throw is turned
    // into ERR_NO_MEM.
    try {
        if (const int rc = vx::acq::enumerate_modes(s, *c))
            return rc;
    } catch (const std::bad_alloc &) {
        return ERR_NO_MEM;
    }
    if (const int rc = vx::acq::secondary_mode(s, *c))
        return rc;
    c->grabBuffers = vx::acq::clamp_to_int(vx::acq::query_device("GRAB DATA BUFFERS", 0));
    return 0;
}

// Three cases, compared with the open device and mode: another input switches device, input and
// mode; the same input in another mode switches only the mode; both the same switches nothing.
// openDevice is 0 while closed, so any non-zero input then takes the full switch.
int pl_device_setup(int32_t inputDevice, int32_t mode, int32_t open)
{
    auto &s = state();
    const char *op = "pl_device_setup";
    if (const int rc = vx::acq::require_library(op))
        return rc;
    sys_acquisition *c = vx::acq::camera_of(s);
    if (c == nullptr)
        return ERR_SYS_INFO_NOT_AVAIL;
    int rc = 0;
    if (inputDevice != c->openDevice) {
        rc = vx::acq::switch_device(s, *c, inputDevice, mode, open);
    } else if (mode == c->openMode) {
        // Nothing to switch; on the systems with an alignment illumination diode
        // the diode follows the shutter-enable flag.
        if (s.record->sysType == 30 || s.record->sysType == 32)
            rc = can_set_align_illumination_diode(s.record, c->shutterEnable == 0 ? 1 : 0);
    } else {
        rc = vx::acq::switch_mode(s, *c, mode, open);
    }
    // Every failure is also printed by name under pl_device_setup.
    if (rc != 0)
        u_print_hook()("%s: %s\n", op, err_name(rc));
    return rc;
}

// Opens whatever the library currently has selected, not what the record says, and either value
// being 0 means nothing is selected. OpenDevice returns 0 on success. After a successful open the
// trigger mode is set to 1, and a failure there is returned with the device left open.
int pl_device_open(void)
{
    auto &s = state();
    const char *op = "pl_device_open";
    if (const int rc = vx::acq::require_library(op))
        return rc;
    sys_acquisition *c = vx::acq::camera_of(s);
    if (c == nullptr)
        return ERR_SYS_INFO_NOT_AVAIL;
    const std::int32_t input = s.lib.GetCurrentInputDevice();
    const std::int32_t mode = s.lib.GetCurrentInputMode();
    if (input == 0 || mode == 0) {
        u_print_hook()("%s: Error opening device\n", op);
        return ERR_ACQ_DEVICE_CLOSE;
    }
    if (s.lib.OpenDevice(input, mode) != 0) {
        u_print_hook()("%s: Could not open the device in the selected mode\n", op);
        c->openDevice = 0;
        c->openMode = 0;
        return vx::acq::library_failure(ERR_ACQ_DEVICE_OPEN);
    }
    c->openDevice = input;
    c->openMode = mode;
    return pl_set_trig(1);
}

// Pushes one use's subsampling, frame skip and, for camera type 9, AOI origin to the library's
// current mode.
int pl_mode_setup(sysInfo *info, int32_t use)
{
    auto &s = state();
    const char *op = "pl_mode_setup";
    if (info == nullptr || (use != ACQ_USE_MEASURE && use != ACQ_USE_LIVE))
        return ERR_INVALID_PARAM;
    if (const int rc = vx::acq::require_library(op))
        return rc;
    const sys_acquisition &c = info->camera;
    const acq_camera_use &u = c.use[use];
    double xs = vx::acq::usable_scale(vx::acq::query_mode("X DATA SCALE", 1));
    double ys = vx::acq::usable_scale(vx::acq::query_mode("Y DATA SCALE", 1));
    // The mode's scale from enumeration is preferred; the library's current scale is used only for
    // a mode not seen then. Example: mode scale 1 with subsampling 2 sets 2, and a second call
    // sets 2 again, not 4.
    if (const auto found = s.mode_scale.find(s.lib.GetCurrentInputMode()); found != s.mode_scale.end()) {
        xs = found->second.first;
        ys = found->second.second;
    }
    const double factor = u.subsampling >= 1 ? u.subsampling : 1;
    xs *= factor;
    ys *= factor;
    if (!s.lib.AcqInputModeSet("X DATA SCALE", &xs) || !s.lib.AcqInputModeSet("Y DATA SCALE", &ys)) {
        u_print_hook()("%s: error setting subsampling = (%g,%g)\n", op, xs, ys);
        return vx::acq::library_failure(ERR_INVALID_PARAM);
    }
    // Live always sends DATA SKIP 1. Measurement sends frameSkip + 1, so frameSkip 2 sends 3, and
    // a negative or maximal frameSkip sends 1.
    const std::int32_t skip = use == ACQ_USE_LIVE ? 1 : (u.frameSkip >= 0 && u.frameSkip < 2147483647 ? u.frameSkip + 1 : 1);
    const double skip_value = skip;
    if (!s.lib.AcqInputModeSet("DATA SKIP", &skip_value)) {
        u_print_hook()("%s: error setting frame skip = %d\n", op, skip);
        return vx::acq::library_failure(ERR_INVALID_PARAM);
    }
    if (info->cameraType == 9) {
        const double x = c.aoiOriginX;
        const double y = c.aoiOriginY;
        if (!s.lib.AcqInputModeSet("AOI ORIGIN X", &x)) {
            u_print_hook()("%s: error setting AOI origin X = %d\n", op, c.aoiOriginX);
            return vx::acq::library_failure(ERR_INVALID_PARAM);
        }
        if (!s.lib.AcqInputModeSet("AOI ORIGIN Y", &y)) {
            u_print_hook()("%s: error setting AOI origin Y = %d\n", op, c.aoiOriginY);
            return vx::acq::library_failure(ERR_INVALID_PARAM);
        }
    }
    return 0;
}

// Reads the current mode's sizes and, for measurement, its timing into the record, so the mode
// must already be current, as bring_up arranges with pl_device_setup first.
int pl_update_sysinfo(int32_t use)
{
    auto &s = state();
    const char *op = "pl_update_sysinfo";
    if (use != ACQ_USE_MEASURE && use != ACQ_USE_LIVE)
        return ERR_INVALID_PARAM;
    if (const int rc = vx::acq::require_library(op))
        return rc;
    sys_acquisition *c = vx::acq::camera_of(s);
    if (c == nullptr)
        return ERR_SYS_INFO_NOT_AVAIL;
    sysInfo &info = *s.record;
    acq_camera_use &u = c->use[use];
    const double xs = vx::acq::usable_scale(vx::acq::query_mode("X DATA SCALE", 1));
    const double ys = vx::acq::usable_scale(vx::acq::query_mode("Y DATA SCALE", 1));
    // Sizes are divided by the scale now set, so subsampling 2 on a 1280-wide mode of scale 1
    // records 640.
    u.width = vx::acq::clamp_to_int(vx::acq::query_mode("MAX USER WIDTH", 0) / xs);
    u.height = vx::acq::clamp_to_int(vx::acq::query_mode("MAX USER HEIGHT", 0) / ys);
    const bool valid_mode = u.modeIndex >= 0 && u.modeIndex < c->numPrimaryModes;
    if (use == ACQ_USE_MEASURE) {
        c->horzPeriod = vx::acq::query_mode("HORZ. PERIOD", 0);
        // The vertical period is stored doubled and the pixel clock multiplied by 1e-6.
        c->vertPeriod = vx::acq::query_mode("VERT. PERIOD", 0) * 2;
        c->pixelClock = vx::acq::query_mode("PIXEL CLOCK", 0) * 1e-6;
        double pixel = 0;
        c->pixelSize = s.lib.AcqInputDeviceQuery("PIXEL SIZE", &pixel) ? pixel : 0;
        double rate = vx::acq::query_mode("DATA RATE", 0);
        // Camera type 9 takes the rate enumerated for its mode index instead of the current mode's
        // value.
        if (info.cameraType == 9 && valid_mode)
            rate = c->modes[u.modeIndex].dataRate;
        c->interlaced = pl_interlaced();
        c->integrationMs = valid_mode ? c->modes[u.modeIndex].integrationMs : 0;
        const bool changed = rate != c->frameRate;
        c->frameRate = rate;
        // The sync generator is written only when the rate changed on a CAN instrument board with
        // camera control 1; a missing CAN connection is not treated as an error.
        if (changed && info.instrBdType == INSTR_BD_CAN && c->cameraControl == 1) {
            const int rc = can_write_syncgen(&info, rate);
            if (rc != 0 && rc != ERR_CAN_NOT_CONNECTED) {
                u_print_hook()("%s: error writing sync gen rate: %s\n", op, err_name(rc));
                return rc;
            }
        }
    }
    if ((c->displayType & ACQ_DISPLAY_LIVE) != 0) {
        const std::int32_t factor = u.subsampling >= 1 ? u.subsampling : 1;
        // Centres the use's image in the display: maximum width 1024, width 1280 and subsampling 2
        // give offsetX (1024 - 640) / 2 = 192.
        u.offsetX = (c->maxDisplayWidth - u.width / factor) / 2;
        u.offsetY = (c->maxDisplayHeight - u.height / factor) / 2;
    }
    return 0;
}

int pl_interlaced(void)
{
    // Returns 0 while the library is not loaded; otherwise 1 when DATA INTERLACE is positive.
    if (!state().loaded)
        return 0;
    return vx::acq::query_mode("DATA INTERLACE", 0) > 0 ? 1 : 0;
}

}  // extern "C"
