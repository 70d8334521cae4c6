// The instrument power dispatch and the configuration check of inst_on
// (instrument/instrument_power.h).
//
// Decisions:
// - A configuration check that fails after the board came on powers the board
//   off again: the check's failure leaves the instrument-on flag clear, and
//   inst_off does nothing without the flag, so otherwise the CAN layer's threads
//   and registrations would run on with no call left that stops them.
// - The four calls share one lock; a reset's power-on runs under it.
#include "instrument/instrument_power.h"

#include <atomic>
#include <mutex>

#include "acquisition/acquisition.h"
#include "can/can_power.h"
#include "core/errors.h"
#include "core/print.h"
#include "devices/board_link.h"
#include "instrument/sysinfo.h"
#include "platform/clock.hpp"

namespace {

// The pause in inst_reset between resetting the CAN bridge and powering the instrument on again.
constexpr std::uint32_t kResetPauseMs = 6000;

// These defaults stay in place until inst_set_board_ops installs a layer; each prints the
// operation and the board type, then refuses. no_custom_camera names inst_on because its only
// caller is inst_on's configuration check.
int no_power_on(sysInfo *si, int32_t, int32_t, int32_t)
{
    u_print_hook()("%s: no board layer installed for instrBdType %d\n", "inst_on", si->instrBdType);
    return ERR_NOT_IMPLEMENTED;
}
int no_power_off(sysInfo *si, int32_t)
{
    u_print_hook()("%s: no board layer installed for instrBdType %d\n", "inst_off", si->instrBdType);
    return ERR_NOT_IMPLEMENTED;
}
int no_status(sysInfo *si, int32_t, int32_t, int32_t)
{
    u_print_hook()("%s: no board layer installed for instrBdType %d\n", "inst_status", si->instrBdType);
    return ERR_NOT_IMPLEMENTED;
}
int no_custom_camera(sysInfo *si)
{
    u_print_hook()("%s: no board layer installed for instrBdType %d\n", "inst_on", si->instrBdType);
    return ERR_NOT_IMPLEMENTED;
}

// The installed operations, and the lock that serialises inst_on, inst_off, inst_status,
// inst_reset and inst_set_board_ops.
struct Dispatch {
    std::mutex lock;
    inst_board_ops ops{&no_power_on, &no_power_off, &no_status, &no_custom_camera};
};

Dispatch &dispatch()
{
    // Created on first use and never destroyed, so the lock and table stay usable during program
    // exit whatever the order of static destruction. The static's initialisation runs once even
    // when first calls arrive concurrently.
    static Dispatch *d = new Dispatch;
    return *d;
}

// The board types handled by the installed layer. INSTR_BD_CAN and INSTR_BD_NONE are tested before
// this in every dispatch.
bool board_layer(std::int32_t board)
{
    return board == 1 || board == 3 || board == 5 || board == 6 || board == 7;
}

// Matrox through Bandit (2 to 6), and PC2Vision (12).
bool analogue(std::int32_t grabber)
{
    return (grabber >= INSTR_FG_MATROX && grabber <= INSTR_FG_BANDIT) || grabber == INSTR_FG_PC2VISION;
}

// The cameras a digital grabber takes; false for a grabber that is not checked.
bool digital_accepts(std::int32_t grabber, std::int32_t camera, bool &checked)
{
    static constexpr std::int32_t kFireWire[] = {17, 18, 21, 22, 24, 25};
    static constexpr std::int32_t kCameraLink[] = {12, 13, 15, 19, 20, 23, 26, 27, 29, 32};
    static constexpr std::int32_t kFlashBus[] = {12};
    static constexpr std::int32_t kGigE[] = {12, 28, 30, 31};
    static constexpr std::int32_t kX64Lvds[] = {12, 16};
    const auto in = [camera](const auto &list) {
        for (std::int32_t c : list) {
            if (c == camera)
                return true;
        }
        return false;
    };
    // checked starts true and only the default case clears it. A grabber without a list (None,
    // RPC, Manual or any unknown kind) therefore accepts every camera, and the caller can tell
    // this apart from a listed match.
    checked = true;
    switch (grabber) {
    case INSTR_FG_FIREWIRE:
        return in(kFireWire);
    case INSTR_FG_CAMERALINK:
        return in(kCameraLink);
    case INSTR_FG_FLASHBUS:
        return in(kFlashBus);
    case INSTR_FG_GIGE:
        return in(kGigE);
    case INSTR_FG_X64LVDS:
        return in(kX64Lvds);
    default:
        checked = false;
        return true;
    }
}

int incompatible_grabber(const sysInfo &si)
{
    u_print_hook()("%s frame grabber is incompatible with camera type %s\n", inst_frame_grabber_name(si.frameGrabber),
                   acq_camera_type_name(si.cameraType));
    return ERR_SB_INST_CONFIG;
}

// A camera that the board's software version cannot drive: the line of the
// board family (1 TRVQ, 3 HVS) and ERR_SB_INST_CONFIG; 0 when it can.
int version_check(const sysInfo &si, int trvq_below, int hvs_up_to, const char *camera)
{
    const int version = si.instrSwVersion;
    // For example, camera 7 on board type 1 with version 6 fails (6 < 7). On board type 3, version
    // 5 fails (5 <= 5) and version 6 passes. Other board types are never refused here.
    if (si.instrBdType == 1 && version < trvq_below) {
        u_print_hook()("TRVQ instr software version %d is incompatible with camera type %s.", version, camera);
        return ERR_SB_INST_CONFIG;
    }
    if (si.instrBdType == 3 && version <= hvs_up_to) {
        u_print_hook()("HVS instr software version %d is incompatible with camera type %s.", version, camera);
        return ERR_SB_INST_CONFIG;
    }
    return 0;
}

int check_analogue(sysInfo &si, const inst_board_ops &ops)
{
    const std::int32_t camera = si.cameraType;
    // Cameras 7 and 8 depend only on the software version, and 10, 17, 18 and anything above 19
    // are refused. Camera 12 needs a newer version and then the layer's custom set-up, whose
    // result becomes the check's result. Every other camera passes.
    if (camera == 7 || camera == 8)
        return version_check(si, 7, 5, "XC7500");
    if (camera == 10 || camera == 17 || camera == 18 || camera > 19)
        return incompatible_grabber(si);
    if (camera == 12) {
        if (const int rc = version_check(si, 13, 7, "CUSTOM"))
            return rc;
        return ops.customCameraSetup(&si);
    }
    return 0;
}

// The checks run in order: camera type, then grabber against camera, then light source. The first
// failure ends the check and decides which message is printed.
int check_configuration(sysInfo &si, const inst_board_ops &ops)
{
    if (si.cameraType == 0) {
        u_print_hook()("Unknown camera type\n");
        return ERR_SB_INST_CONFIG;
    }
    if (analogue(si.frameGrabber)) {
        if (const int rc = check_analogue(si, ops))
            return rc;
    } else {
        bool checked = false;
        // A camera is refused only when the grabber has a list and the camera is not in it. For
        // example, GigE with camera 13 is refused, while Manual passes with any camera.
        if (!digital_accepts(si.frameGrabber, si.cameraType, checked) && checked)
            return incompatible_grabber(si);
    }
    if (si.can.lightSource < 1 || si.can.lightSource > 5) {
        u_print_hook()("Unknown light type\n");
        return ERR_SB_INST_CONFIG;
    }
    return 0;
}

// inst_on and the power-off after a failed check share this dispatch. CAN goes to its own layer,
// no board succeeds without doing anything, and the listed types go to the installed operation.
int board_on(sysInfo *si, const inst_board_ops &ops, int32_t a1, int32_t a2, int32_t a3)
{
    if (si->instrBdType == INSTR_BD_CAN)
        return can_inst_on(si);
    if (si->instrBdType == INSTR_BD_NONE)
        return 0;
    if (board_layer(si->instrBdType))
        return ops.powerOn(si, a1, a2, a3);
    return ERR_WRONG_INSTR_BOARD;
}

int board_off(sysInfo *si, const inst_board_ops &ops, int32_t a1)
{
    if (si->instrBdType == INSTR_BD_CAN)
        return can_inst_off(si);
    if (si->instrBdType == INSTR_BD_NONE)
        return 0;
    if (board_layer(si->instrBdType))
        return ops.powerOff(si, a1);
    return ERR_WRONG_INSTR_BOARD;
}

}  // namespace

extern "C" {

const char *inst_frame_grabber_name(int32_t kind)
{
    static const char *const kNames[] = {"None",  "RPC",        "Matrox",   "Pulsar", "Genesis",
                                         "Corona", "Bandit",    "FireWire", "CameraLink", "FlashBus",
                                         "GigE",  "X64LVDS",    "PC2Vision", "Manual"};
    if (kind < 0 || kind >= static_cast<int32_t>(sizeof kNames / sizeof kNames[0]))
        return "Unknown";
    return kNames[kind];
}

int inst_on(sysInfo *si, int32_t a1, int32_t a2, int32_t a3)
{
    if (si == nullptr)
        return ERR_SYS_INFO_NOT_AVAIL;
    Dispatch &d = dispatch();
    // The lock is held for the whole power-on and check, so an inst_off from another thread cannot
    // run between them.
    std::lock_guard<std::mutex> one_at_a_time(d.lock);
    if (const int rc = board_on(si, d.ops, a1, a2, a3))
        return rc;
    // This runs only after the board is on. On failure the board is powered off with a1 set to 0
    // and that result is dropped, so the caller sees the check's code and instrumentOn is not set.
    if (const int rc = check_configuration(*si, d.ops)) {
        board_off(si, d.ops, 0);
        return rc;
    }
    const std::int32_t board = si->instrBdType;
    const std::int32_t camera = si->cameraType;
    // cameraSpecific becomes 1 for board types 1, 3 and 6 with cameras 4, 10 or 11, and for board
    // type 5 with any camera. Otherwise it is left unchanged.
    if (((board == 1 || board == 3 || board == 6) && (camera == 4 || camera == 10 || camera == 11)) || board == 5)
        si->cameraSpecific = 1;
    si->instrumentOn = 1;
    return 0;
}

int inst_off(sysInfo *si, int32_t a1)
{
    if (si == nullptr)
        return ERR_SYS_INFO_NOT_AVAIL;
    Dispatch &d = dispatch();
    std::lock_guard<std::mutex> one_at_a_time(d.lock);
    // There is nothing to stop unless an inst_on completed. The flag is cleared even when the
    // board's power-off fails, and that failure is returned.
    if (si->instrumentOn == 0)
        return 0;
    const int rc = board_off(si, d.ops, a1);
    si->instrumentOn = 0;
    return rc;
}

int inst_status(sysInfo *si, int32_t a1, int32_t a2, int32_t a3)
{
    if (si == nullptr)
        return ERR_SYS_INFO_NOT_AVAIL;
    Dispatch &d = dispatch();
    std::lock_guard<std::mutex> one_at_a_time(d.lock);
    // For a CAN board, status comes from the bridge check, never from the installed layer.
    if (si->instrBdType == INSTR_BD_CAN)
        return can_check_bridge_status(si);
    if (si->instrBdType == INSTR_BD_NONE)
        return 0;
    if (board_layer(si->instrBdType))
        return d.ops.status(si, a1, a2, a3);
    return ERR_WRONG_INSTR_BOARD;
}

int inst_reset(sysInfo *si)
{
    if (si == nullptr)
        return ERR_SYS_INFO_NOT_AVAIL;
    Dispatch &d = dispatch();
    std::lock_guard<std::mutex> one_at_a_time(d.lock);
    if (si->instrBdType == INSTR_BD_NONE)
        return 0;
    // The lock is held through the bridge reset, the 6000 ms pause and the power-on, so the other
    // calls wait that long. A failed bridge reset returns before the pause.
    if (si->instrBdType == INSTR_BD_CAN) {
        if (const int rc = can_reset_bridge())
            return rc;
        vx::platform::sleep_ms(kResetPauseMs);
        return can_inst_on(si);
    }
    if (board_layer(si->instrBdType)) {
        // The board link is closed only when its handle is open, then reopened by ur_initUZ. The
        // layer's operations are not called and instrumentOn is not changed.
        if (si->board.port.handle != VX_INVALID_HANDLE)
            ur_closeUZ(&si->board.port);
        return ur_initUZ(si);
    }
    return ERR_WRONG_INSTR_BOARD;
}

void inst_set_board_ops(const inst_board_ops *ops)
{
    Dispatch &d = dispatch();
    std::lock_guard<std::mutex> guard(d.lock);
    // Starts again from the defaults, so members left NULL in a later call do not keep an earlier
    // layer's operations. A NULL table restores every default.
    d.ops = inst_board_ops{&no_power_on, &no_power_off, &no_status, &no_custom_camera};
    if (ops == nullptr)
        return;
    if (ops->powerOn != nullptr)
        d.ops.powerOn = ops->powerOn;
    if (ops->powerOff != nullptr)
        d.ops.powerOff = ops->powerOff;
    if (ops->status != nullptr)
        d.ops.status = ops->status;
    if (ops->customCameraSetup != nullptr)
        d.ops.customCameraSetup = ops->customCameraSetup;
}

}  // extern "C"
