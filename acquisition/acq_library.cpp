// Binding the acquisition library and its frame-grabber module, the library's
// error table, and shutdown.
//
// Decisions:
// - The frame-copy lock is a process-wide mutex that is never destroyed: a copy
//   on another thread may be waiting for it while shutdown runs.
// - Shutdown keeps this order: suspend automatic gain control, stop acquisition
//   (which ends any read waiting for a frame), close the device, take the copy
//   lock, free the library's resources and unload. A copy that comes after finds
//   no library and fails cleanly.
// - A missing entry point is named in a second line after the library's own
//   message, so that a broken installation says what it lacks.
#include <cstring>
#include <new>
#include <string>

#include "acquisition/acq_internal.hpp"
#include "core/directories.h"
#include "core/errors.h"
#include "core/file_list.h"
#include "core/ini_file.hpp"
#include "core/print.h"
#include "instrument/sysinfo.h"
#include "platform/files.hpp"
#include "platform/system.hpp"

namespace vx::acq {

// Loads the acquisition library and binds its entry points into the shared State, binds the
// optional frame-grabber module for live-display settings, maps the library's numeric errors to
// the layer's codes, and tears everything down in acq_shutdown. open_library binds into a local
// table and publishes it together with loaded under the copy lock, and only after the library has
// initialised. unload_all clears both under the same lock, so a reader that checks loaded under
// the lock never calls a half-bound or unloaded table. Shutdown suspends and stops gain control,
// stops acquisition, closes the device, then frees resources and unloads under the lock. state()
// creates a heap object on first use and never deletes it, so the mutex inside outlives every
// thread.
State &state()
{
    static State *s = new State;
    return *s;
}

int require_library(const char *operation)
{
    // Checks loaded without taking the copy lock; the read paths test it again under the lock.
    if (state().loaded)
        return 0;
    u_print_hook()("%s: DLL handle invalid\n", operation);
    return ERR_ACQ_DEVICE_CLOSE;
}

int library_failure(int fallback)
{
    const State &s = state();
    // GetLastAcqError is null once the library is unloaded, so the fallback is used then, as well
    // as when the library reports error 0.
    const int32_t error = s.lib.GetLastAcqError != nullptr ? s.lib.GetLastAcqError() : 0;
    return error == 0 ? fallback : acq_map_error(error);
}

namespace {

constexpr const char *kOpen = "acq_mgropen";

template <typename F>
void look_up(const platform::Module &m, const char *name, F &slot, std::string &missing)
{
    // Every entry point is still looked up after a miss, but only the first missing name is kept
    // for the message.
    slot = m.function<F>(name);
    if (slot == nullptr && missing.empty())
        missing = name;
}

// Binds the 31 entry points; the first missing one's name, or empty.
std::string bind_library(const platform::Module &m, Library &t)
{
    std::string missing;
    look_up(m, "InitDeviceMgr", t.InitDeviceMgr, missing);
    look_up(m, "FreeDeviceResources", t.FreeDeviceResources, missing);
    look_up(m, "GetNumAcqDevices", t.GetNumAcqDevices, missing);
    look_up(m, "GetFirstAcqDeviceName", t.GetFirstAcqDeviceName, missing);
    look_up(m, "GetNextAcqDeviceName", t.GetNextAcqDeviceName, missing);
    look_up(m, "GetAcqDeviceId", t.GetAcqDeviceId, missing);
    look_up(m, "SetCurrentAcqDevice", t.SetCurrentAcqDevice, missing);
    look_up(m, "OpenDevice", t.OpenDevice, missing);
    look_up(m, "CloseDevice", t.CloseDevice, missing);
    look_up(m, "ReadDevice", t.ReadDevice, missing);
    look_up(m, "AcquireStart", t.AcquireStart, missing);
    look_up(m, "AcquireStop", t.AcquireStop, missing);
    look_up(m, "AcqDeviceQuery", t.AcqDeviceQuery, missing);
    look_up(m, "AcqDeviceSet", t.AcqDeviceSet, missing);
    look_up(m, "GetLastAcqError", t.GetLastAcqError, missing);
    look_up(m, "GetNumInputDevices", t.GetNumInputDevices, missing);
    look_up(m, "GetFirstInputDeviceName", t.GetFirstInputDeviceName, missing);
    look_up(m, "GetNextInputDeviceName", t.GetNextInputDeviceName, missing);
    look_up(m, "GetInputDeviceId", t.GetInputDeviceId, missing);
    look_up(m, "SetCurrentInputDevice", t.SetCurrentInputDevice, missing);
    look_up(m, "GetCurrentInputDevice", t.GetCurrentInputDevice, missing);
    look_up(m, "AcqInputDeviceQuery", t.AcqInputDeviceQuery, missing);
    look_up(m, "AcqInputDeviceSet", t.AcqInputDeviceSet, missing);
    look_up(m, "GetNumInputModes", t.GetNumInputModes, missing);
    look_up(m, "GetFirstInputModeName", t.GetFirstInputModeName, missing);
    look_up(m, "GetNextInputModeName", t.GetNextInputModeName, missing);
    look_up(m, "GetInputModeId", t.GetInputModeId, missing);
    look_up(m, "SetCurrentInputMode", t.SetCurrentInputMode, missing);
    look_up(m, "GetCurrentInputMode", t.GetCurrentInputMode, missing);
    look_up(m, "AcqInputModeQuery", t.AcqInputModeQuery, missing);
    look_up(m, "AcqInputModeSet", t.AcqInputModeSet, missing);
    return missing;
}

// The five live-display functions of the grabber module, with the same first-miss rule as
// bind_library.
std::string bind_live_display(const platform::Module &m, LiveDisplay &t)
{
    std::string missing;
    look_up(m, "SetLDNFringes", t.SetLDNFringes, missing);
    look_up(m, "SetLDPhaseRes", t.SetLDPhaseRes, missing);
    look_up(m, "SetLDVexaScale", t.SetLDVexaScale, missing);
    look_up(m, "SetLDMinArea", t.SetLDMinArea, missing);
    look_up(m, "RunLDCommand", t.RunLDCommand, missing);
    return missing;
}

// Clears loaded and both tables before unloading the modules, all under the copy lock, so a copy
// that gets the lock afterwards finds loaded false instead of a stale entry point.
void unload_all(State &s)
{
    std::lock_guard<std::mutex> lock(s.copy_lock);
    s.loaded = false;
    s.lib = Library{};
    s.ld = LiveDisplay{};
    s.grabber.unload();
    s.module.unload();
}

// Prints the INI path resolved in the Windows directory and, if it is a regular file, its contents
// indented by two spaces. An unset system root or a missing file only prints a line.
void list_ini(const char *name)
{
    u_print_hook()("INI file = %s\n", name);
    const std::string path = windows_directory_file(name);
    if (path.empty()) {
        u_print_hook()("Cannot access SystemRoot environment variable\n");
        return;
    }
    if (platform::is_regular_file(path.c_str())) {
        u_print_hook()("Contents of INI file %s:\n", path.c_str());
        u_list_file(path.c_str(), "  ");
    } else {
        u_print_hook()("Cannot access INI file %s\n", path.c_str());
    }
}

// The three environment variables the frame grabber finds its files through.
void set_grabber_environment()
{
    // If the first variable is already set, none of the three is touched. Otherwise all three are
    // set to the configuration directory, and nothing is set when that directory is unknown.
    if (platform::env_value("PULSARRES"))
        return;
    const char *config = u_config_dir();
    if (config == nullptr)
        return;
    for (const char *name : {"PULSARRES", "PULSARVCF", "PULSARDCF"})
        platform::set_env_value(name, config);
}

// The frame-grabber module named in the INI file; acquisition goes on without it.
void bind_grabber(State &s, const char *ini_name)
{
    // The default module name is used unless the INI file loads and the grabber key holds a
    // non-empty value; that value is cut to its first 255 characters.
    std::string module = DIZEZ_DEFAULT_GRABBER;
    IniFile ini;
    const std::string path = windows_directory_file(ini_name != nullptr ? ini_name : DIZEZ_INI_NAME);
    if (!path.empty() && ini.load(path.c_str())) {
        if (auto v = ini.value(DIZEZ_GRABBER_SECTION, DIZEZ_GRABBER_KEY); v && !v->empty())
            module = v->substr(0, 255);
    }
    bool ok = s.grabber.load(module.c_str());
    if (!ok)
        u_print_hook()("%s: unable to access frame grabber DLL", "qm_ld_init");
    else if (const std::string missing = bind_live_display(s.grabber, s.ld); !missing.empty())
        ok = false;
    // A module that fails to load, or that lacks any of the five functions, is unloaded and its
    // table cleared, so acq_live_display_enabled reports 0. open_library still returns success.
    if (!ok) {
        s.grabber.unload();
        s.ld = LiveDisplay{};
        u_print_hook()("Lumetrix control of live display settings is not enabled.\n");
    }
}

// A second open first unloads the first. Each failure after the module loads unloads it again and
// returns its own code: missing module, missing entry point, or failed InitDeviceMgr.
int open_library(const char *ini_name)
{
    State &s = state();
    if (s.loaded)
        unload_all(s);
    u_print_hook()("Loading library DiZez.dll\n");
    if (!s.module.load(DIZEZ_MODULE)) {
        u_print_hook()("%s: DiZez.dll missing\n", kOpen);
        return ERR_ACQ_MISSING_DLL;
    }
    Library bound{};
    if (const std::string missing = bind_library(s.module, bound); !missing.empty()) {
        u_print_hook()("%s: DiZez.dll invalid or corrupted\n", kOpen);
        u_print_hook()("%s: %s has no entry point %s\n", kOpen, s.module.file().c_str(), missing.c_str());
        s.module.unload();
        return ERR_ACQ_INVALID_DLL;
    }
    set_grabber_environment();
    u_print_hook()("Initializing DiZez.dll\n");
    if (ini_name != nullptr)
        list_ini(ini_name);
    // ini_name may be null: it is then passed to InitDeviceMgr as null and no INI listing is
    // printed.
    if (!bound.InitDeviceMgr(ini_name)) {
        u_print_hook()("%s: DiZez.dll initialization failed - verify that DiZez.ini is correct\n", kOpen);
        s.module.unload();
        return ERR_ACQ_INIT_DEV;
    }
    {
        // The bound table, loaded and a reset last_frame become visible together under the lock.
        std::lock_guard<std::mutex> lock(s.copy_lock);
        s.lib = bound;
        s.loaded = true;
        s.last_frame = -1;
    }
    bind_grabber(s, ini_name);
    return 0;
}

// One row of the error table: the text printed after "Acq Error: " and the layer's error code.
struct ErrorLine {
    const char *text;
    int code;
};

// The library's errors 1 to 26.
constexpr ErrorLine kErrors[] = {
    {"Device Open\n", ERR_ACQ_DEVICE_OPEN},
    {"Control File\n", ERR_ACQ_CMD},
    {"Host Resource\n", ERR_ACQ_CMD},
    {"Input Device Open\n", ERR_ACQ_DEVICE_OPEN},
    {"Device Busy\n", ERR_ACQ_DEVICE_BUSY},
    {"Device Closed\n", ERR_ACQ_DEVICE_CLOSE},
    {"Device Not Ready\n", ERR_ACQ_CMD},
    {"Device Buffer\n", ERR_ACQ_CMD},
    {"Out Of Memory\n", ERR_ACQ_CMD},
    {"Invalid Device Mode Specified\n", ERR_ACQ_INVALID_MODE},
    {"Invalid Device Specified\n", ERR_ACQ_CMD},
    {"Invalid Parameter\n", ERR_ACQ_CMD},
    {"Missing Parameter\n", ERR_ACQ_CMD},
    {"System\n", ERR_ACQ_CMD},
    {"System Resource\n", ERR_ACQ_CMD},
    {"Timed Out Waiting for Frames\n", ERR_ACQ_TIMEOUT},
    {"Frame Buffer Overflow\n", ERR_LOST_FRAME},
    {"Data Corrupt\n", ERR_FRAME_DATA_CORRUPT},
    {"Unknown\n", ERR_ACQ_CMD},
    {"Device\n", ERR_ACQ_CMD},
    {"Missed Frame\n", ERR_LOST_FRAME},
    {"Device Initialize\n", ERR_ACQ_CMD},
    {"Configuration File Invalid\n", ERR_ACQ_CFGFILE_INVALID},
    {"Cannot Find File\n", ERR_CANT_OPEN_FILE},
    {"Field Drop\n", ERR_LOST_FRAME},
    {"Attempt to use unsupported functionality\n", ERR_ACQ_CMD},
};

// Names indexed by camera type; index 0 doubles as the name for any out-of-range type.
constexpr const char *kCameraTypes[ACQ_NUM_CAMERA_TYPES] = {
    "Unknown",   "XC77CE",     "P62505",    "CID2220",    "VIDICON",    "EEV1715A",  "TM6705",
    "XC7500",    "XC7500S",    "SMD4M15",   "INFRACAMA",  "CID2250",    "CUSTOM",    "TM6710",
    "SIM200",    "BASLER",     "SU320",     "DGFLY640",   "DGFLY1024",  "IMPERXVGA", "ADIMEC1000",
    "A311F",     "A312F",      "TM6740",    "DGFLY6200",  "SCA640",     "ADIMEC4050", "ADIMEC4150",
    "PIA640",    "E2V7899",    "PIA1000",   "SCA640G",    "A504K",
};

}  // namespace
}  // namespace vx::acq

using vx::acq::state;

extern "C" {

// Library error n uses row n - 1: error 16 prints "Acq Error: Timed Out Waiting for Frames" and
// gives ERR_ACQ_TIMEOUT. Zero prints nothing and gives 0, and values outside 1..26 print Unknown
// and give ERR_UNKNOWN.
int acq_map_error(int32_t libraryError)
{
    if (libraryError == 0)
        return 0;
    u_print_hook()("Acq Error: ");
    if (libraryError < 1 || libraryError > static_cast<int32_t>(std::size(vx::acq::kErrors))) {
        u_print_hook()("Unknown\n");
        return ERR_UNKNOWN;
    }
    const auto &e = vx::acq::kErrors[libraryError - 1];
    u_print_hook()("%s", e.text);
    return e.code;
}

const char *acq_camera_type_name(int32_t cameraType)
{
    if (cameraType < 0 || cameraType >= ACQ_NUM_CAMERA_TYPES)
        cameraType = 0;
    return vx::acq::kCameraTypes[cameraType];
}

int acq_mgropen(const char *iniName)
{
    // Allocation failures while loading come back as ERR_NO_MEM instead of escaping through the C
    // interface.
    try {
        return vx::acq::open_library(iniName);
    } catch (const std::bad_alloc &) {
        return ERR_NO_MEM;
    }
}

// Always returns 0. The record pointer itself is kept; only its initialized, openDevice and
// openMode fields are cleared.
int acq_shutdown(void)
{
    auto &s = state();
    sysInfo *record = s.record;
    // Automatic gain control copies frames on its own thread: it goes first,
    // suspended so that the next initialisation can resume it.
    if (can_agc_thread_running()) {
        // Gain control is suspended only once: agc_suspended stays set through repeated shutdowns
        // until acq_mgrinit resumes it.
        if (record != nullptr && !s.agc_suspended) {
            can_agc_suspend(record);
            s.agc_suspended = true;
        }
        if (can_agc_thread_running())
            can_agc_stop_thread();
    }
    // Cleared whether or not gain control was running, so gain control no longer holds this
    // layer's frame source.
    can_agc_set_frame_source(nullptr);
    if (s.loaded) {
        // AcquireStop and CloseDevice run outside the lock; only FreeDeviceResources waits for a
        // copy in progress to release it.
        s.lib.AcquireStop();
        if (record != nullptr && record->camera.openDevice != 0)
            s.lib.CloseDevice();
        std::lock_guard<std::mutex> lock(s.copy_lock);
        s.lib.FreeDeviceResources();
    }
    // unload_all takes the lock again after the block above has released it.
    vx::acq::unload_all(s);
    s.guard.release();
    s.mode_scale.clear();
    if (record != nullptr) {
        record->camera.initialized = 0;
        record->camera.openDevice = 0;
        record->camera.openMode = 0;
    }
    return 0;
}

int acq_library_loaded(void)
{
    auto &s = state();
    // Read under the lock because open and unload write loaded there.
    std::lock_guard<std::mutex> lock(s.copy_lock);
    return s.loaded ? 1 : 0;
}

int acq_live_display_enabled(void)
{
    // Tests only RunLDCommand: bind_grabber clears the whole table when any function is missing,
    // so a non-null entry means all five are bound.
    return state().ld.RunLDCommand != nullptr ? 1 : 0;
}

int acq_onboard_processing(void)
{
    // The ONBOARD PROC value that bring_up read from the device; acq_shutdown does not reset it.
    return state().onboard;
}

sysInfo *acq_current_record(void)
{
    // The record given to the last acq_mgrinit, which is still returned after acq_shutdown.
    return state().record;
}

}  // extern "C"
