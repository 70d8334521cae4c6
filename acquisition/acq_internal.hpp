// Inside the acquisition layer: the process-wide state its files share, and the
// pure rules they apply (camera-type defaults, clamped conversions).
#ifndef VEXA_ACQUISITION_ACQ_INTERNAL_HPP
#define VEXA_ACQUISITION_ACQ_INTERNAL_HPP

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include "acquisition/acquisition.h"
#include "can/can_agc.h"
#include "platform/module.hpp"
#include "platform/process_guard.hpp"

namespace vx::acq {

// The library's 31 entry points; all null while it is not loaded.
struct Library {
    InitDeviceMgr_fn InitDeviceMgr;
    FreeDeviceResources_fn FreeDeviceResources;
    GetNumAcqDevices_fn GetNumAcqDevices;
    GetFirstAcqDeviceName_fn GetFirstAcqDeviceName;
    GetNextAcqDeviceName_fn GetNextAcqDeviceName;
    GetAcqDeviceId_fn GetAcqDeviceId;
    SetCurrentAcqDevice_fn SetCurrentAcqDevice;
    OpenDevice_fn OpenDevice;
    CloseDevice_fn CloseDevice;
    ReadDevice_fn ReadDevice;
    AcquireStart_fn AcquireStart;
    AcquireStop_fn AcquireStop;
    AcqDeviceQuery_fn AcqDeviceQuery;
    AcqDeviceSet_fn AcqDeviceSet;
    GetLastAcqError_fn GetLastAcqError;
    GetNumInputDevices_fn GetNumInputDevices;
    GetFirstInputDeviceName_fn GetFirstInputDeviceName;
    GetNextInputDeviceName_fn GetNextInputDeviceName;
    GetInputDeviceId_fn GetInputDeviceId;
    SetCurrentInputDevice_fn SetCurrentInputDevice;
    GetCurrentInputDevice_fn GetCurrentInputDevice;
    AcqInputDeviceQuery_fn AcqInputDeviceQuery;
    AcqInputDeviceSet_fn AcqInputDeviceSet;
    GetNumInputModes_fn GetNumInputModes;
    GetFirstInputModeName_fn GetFirstInputModeName;
    GetNextInputModeName_fn GetNextInputModeName;
    GetInputModeId_fn GetInputModeId;
    SetCurrentInputMode_fn SetCurrentInputMode;
    GetCurrentInputMode_fn GetCurrentInputMode;
    AcqInputModeQuery_fn AcqInputModeQuery;
    AcqInputModeSet_fn AcqInputModeSet;
};

// The frame-grabber module's live-display settings.
struct LiveDisplay {
    SetLDNFringes_fn SetLDNFringes;
    SetLDPhaseRes_fn SetLDPhaseRes;
    SetLDVexaScale_fn SetLDVexaScale;
    SetLDMinArea_fn SetLDMinArea;
    RunLDCommand_fn RunLDCommand;
};

struct State {
    // The frame-copy lock: every read of a frame and every grab start holds it,
    // and shutdown takes it before it unloads, so the library never goes away
    // under a copy. It lives for the process, so no thread can wait on a lock
    // that shutdown has destroyed.
    std::mutex copy_lock;
    platform::Module module;
    platform::Module grabber;
    Library lib{};
    LiveDisplay ld{};
    bool loaded = false;       // written under copy_lock
    sysInfo *record = nullptr;
    platform::ProcessGuard guard;
    int onboard = 0;
    std::int32_t last_frame = -1;  // under copy_lock
    // Each primary mode's own data scale as the library gave it at enumeration,
    // so that subsampling multiplies the mode's scale, not the last one set.
    std::map<std::int32_t, std::pair<double, double>> mode_scale;
    bool agc_suspended = false;  // shutdown suspended automatic gain control
};

State &state();

// "%s: DLL handle invalid\n" and ERR_ACQ_DEVICE_CLOSE when the library is not
// loaded; 0 when it is.
int require_library(const char *operation);

// A library parameter failure: the library's error mapped, or fallback when it
// reports none.
int library_failure(int fallback);

// The default modes of the two uses and the third per-camera flag.
struct ModeDefaults {
    int live;
    int measure;
    int flag;
};
ModeDefaults default_modes(std::int32_t camera_type, std::int32_t sys_type, std::int32_t num_modes);

// A real value as a 32-bit integer, truncated, clamped to the type's range; NaN
// gives 0.
std::int32_t clamp_to_int(double value);

// A time-out of seconds as milliseconds, clamped to [0, 2^31 - 1]; NaN gives 0.
std::uint32_t seconds_to_ms(double seconds);

// The instrument board's integration code for an integration period of ms
// milliseconds (board type 6): e = max(0, floor(log2(t / 3.3376e-4))),
// m = t / (2^e x 1.043e-5) - 32, code = 32 e + round(m), t in seconds. Periods
// outside what the code's 16 bits can hold are clamped to them.
std::int32_t integration_code(double ms);

// The library's frame operations for automatic gain control.
const can_agc_frame_source *agc_frame_source();

}  // namespace vx::acq

#endif
