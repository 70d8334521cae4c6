// Camera operations: trigger, gain and shutter, grabbing, and copies of frames
// into frame buffers.
//
// Decisions:
// - Every copy (pl_copy_fb, pl_copy_frame, pl_read_onboard_result) runs under the
//   frame-copy lock and builds its read request on its own stack, so copies from
//   automatic gain control's thread and the caller's never share a record. The
//   area times the bytes per pixel is checked against the buffer's room first,
//   and the room is handed to the library as well.
// - Time-outs are clamped to what a 32-bit millisecond count holds and pass
//   through the library's time scale; the board's integration code is clamped to
//   its 16 bits.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "acquisition/acq_internal.hpp"
#include "can/can_nodes.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/print.h"
#include "devices/board_link.h"
#include "instrument/sysinfo.h"
#include "platform/time_scale.hpp"

namespace vx::acq {
namespace {

// Drives the camera through the acquisition library: trigger, gain and shutter go to it as named
// mode parameters, a grab starts from a four-word record, and frames are read into frame buffers
// the caller owns. Every read passes check_buffer and then read_locked under the frame-copy lock;
// read_locked builds the library's read request on the stack and stores the delivered frame number
// in last_frame. A failed read goes through read_failure, which maps the library's last error and,
// on a CAN instrument with a non-analog scanner, marks a time-out in the bridge configuration.
// Automatic gain control gets its own grab and copy pair through agc_frame_source, and its copy
// returns time-outs without a message. Before each grab, board type 6 is also sent an integration
// code that integration_code computes from the mode's integration period.
constexpr std::uint32_t kCopyTimeoutMs = 1000;
// The instrument board (type 6) commands that take the integration code and
// switch the integration on.
constexpr std::uint8_t kBoardIntegrationCommand = 1;
constexpr std::uint8_t kBoardIntegrationEnable = 41;
// Compared with the record's instrBdType in pl_grab_frames to decide whether the integration code
// is written before a grab.
constexpr std::int32_t kBoardWithIntegration = 6;
// ORed into the CAN bridge configuration word by read_failure after a read time-out; the word's
// other bits are kept.
constexpr std::uint16_t kBridgeFrameTimeout = 0x2000;

// Checks a buffer before any read: data present, positive size, non-negative origin, 1 or 2 bytes
// per pixel, and width times height times bytes per pixel within capacity. The product is taken in
// 64 bits, so it cannot wrap; for example 640 x 480 at 2 bytes needs 614400 bytes. A null buffer
// fails without a message, and every other failure prints one under the operation's name.
int check_buffer(const char *op, const acq_frame_buffer *fb)
{
    if (fb == nullptr)
        return ERR_INVALID_PARAM;
    if (fb->data == nullptr || fb->width <= 0 || fb->height <= 0 || fb->originX < 0 || fb->originY < 0 ||
        (fb->bytesPerPixel != 1 && fb->bytesPerPixel != 2)) {
        u_print_hook()("%s: invalid frame buffer\n", op);
        return ERR_INVALID_PARAM;
    }
    const std::uint64_t needed = static_cast<std::uint64_t>(fb->width) * static_cast<std::uint64_t>(fb->height) *
                                 static_cast<std::uint64_t>(fb->bytesPerPixel);
    if (needed > fb->capacity) {
        u_print_hook()("%s: frame area %dx%d of %d bytes per pixel does not fit the buffer (%llu bytes)\n", op,
                       fb->width, fb->height, fb->bytesPerPixel, static_cast<unsigned long long>(fb->capacity));
        return ERR_PARAM_OUT_OF_RANGE;
    }
    return 0;
}

// A read failure: the library's error mapped; a time-out on a CAN instrument
// with a digital scanner also leaves its mark in the bridge configuration.
int read_failure(State &s, const char *op)
{
    u_print_hook()("%s: error reading device\n", op);
    const int32_t error = s.lib.GetLastAcqError();
    // A library that reports error 0 still counts as a failed read, which is why the generic
    // ERR_ACQ_READ is returned.
    if (error == 0)
        return ERR_ACQ_READ;
    const int rc = acq_map_error(error);
    sysInfo *si = s.record;
    if (rc == ERR_ACQ_TIMEOUT && si != nullptr && si->instrBdType == INSTR_BD_CAN &&
        si->can.scanner.kind != CAN_SCANNER_ANALOG) {
        // Read-modify-write: if the bridge configuration cannot be read, nothing is written. The
        // mapped time-out is returned either way.
        std::uint16_t word = 0;
        if (can_bridge_read_config(si, &word) == 0)
            can_bridge_write_config(si, word | kBridgeFrameTimeout);
    }
    return rc;
}

// One read into fb under the copy lock (held by the caller). quiet: a time-out
// is returned without a message (gain control waits in slices).
int read_locked(State &s, const char *op, const acq_frame_buffer &fb, std::int32_t kind, std::int32_t number,
                std::uint32_t timeout_ms, bool quiet = false)
{
    // Checked again under the lock, because shutdown clears loaded while holding it. A read that
    // gets the lock after shutdown fails here instead of calling into an unloaded library.
    if (!s.loaded) {
        u_print_hook()("%s: DLL handle invalid\n", op);
        return ERR_ACQ_DEVICE_CLOSE;
    }
    acq_read_request request{};
    request.kind = kind;
    request.frameNumber = number;
    // The request's time-out is a signed 32-bit count, so values above 2147483647 ms are clamped
    // there instead of turning negative.
    request.timeoutMs = static_cast<std::int32_t>(timeout_ms > 2147483647u ? 2147483647u : timeout_ms);
    request.originX = fb.originX;
    request.originY = fb.originY;
    request.width = fb.width;
    request.height = fb.height;
    request.frameCount = 1;
    // The library writes into fb.data directly. bufferBytes gives it the whole capacity, which
    // check_buffer has already compared with the frame area.
    request.buffer = reinterpret_cast<std::uintptr_t>(fb.data);
    request.bufferBytes = fb.capacity;
    if (!s.lib.ReadDevice(&request)) {
        // In quiet mode only a library time-out is cut short: no message, no error mapping and no
        // bridge update. Any other error still goes through read_failure.
        if (quiet && s.lib.GetLastAcqError() == ACQ_LIB_TIMED_OUT)
            return ERR_ACQ_TIMEOUT;
        return read_failure(s, op);
    }
    // The library fills in frameNumber with the frame it delivered, and this is what pl_last_frame
    // reports.
    s.last_frame = request.frameNumber;
    return 0;
}

// Sets one named input-mode parameter of the library's current mode and returns true when the
// library accepts it. The value is passed by address, so the library sees this function's local
// copy.
bool set_mode_parameter(const char *parameter, double value)
{
    return state().lib.AcqInputModeSet(parameter, &value) != 0;
}

// The integration code written to an instrument board of type 6.
int write_board_integration(State &s, const char *op)
{
    bool ok = false;
    double ms = 0;
    // The period is read from the library's current mode, not from the record.
    ok = s.lib.AcqInputModeQuery("MEAS INTEGRATION PERIOD", &ms) != 0;
    if (!ok) {
        u_print_hook()("%s: integration period cannot be set\n", op);
        return library_failure(ERR_INVALID_PARAM);
    }
    // A period of 0 means there is nothing to program: no frame is sent and the grab goes ahead.
    if (ms == 0)
        return 0;
    const auto code = static_cast<std::uint16_t>(integration_code(ms));
    // Worked example: 1 ms gives integration_code 48, so the frames sent are {4, 1, 0x00, 0x30}
    // and then {3, 41, 1}. The leading byte of each frame equals the length passed to ur_writeUZ,
    // and the rest of each frame is zero.
    std::uint8_t set[UR_MAX_FRAME] = {4, kBoardIntegrationCommand, static_cast<std::uint8_t>(code >> 8),
                                      static_cast<std::uint8_t>(code & 0xFF)};
    std::uint8_t enable[UR_MAX_FRAME] = {3, kBoardIntegrationEnable, 1};
    sio_port *port = &s.record->board.port;
    // The enable frame is sent only if the code frame was written; a failure of either gives
    // ERR_UZ_COMM.
    if (ur_writeUZ(port, 4, set, 0, 0) != 0 || ur_writeUZ(port, 3, enable, 0, 0) != 0) {
        u_print_hook()("%s: integration period cannot be set\n", op);
        return ERR_UZ_COMM;
    }
    return 0;
}

// Gain control's copies: a frame by number or the newest, waiting a time
// already on the time scale, quiet about a frame that has not come yet.
int agc_copy(acq_frame_buffer *fb, std::int32_t number, std::uint32_t wait_ms)
{
    State &s = state();
    const char *op = "pl_copy_frame";
    // The lock is taken before anything else, so gain control's copies are serialised with the
    // caller's copies and with shutdown.
    std::lock_guard<std::mutex> lock(s.copy_lock);
    if (const int rc = check_buffer(op, fb))
        return rc;
    // A negative number asks for the newest frame. wait_ms is passed on without scaled_ms because
    // gain control supplies it already scaled.
    return read_locked(s, op, *fb, number < 0 ? ACQ_READ_LATEST : ACQ_READ_FRAME, number < 0 ? 0 : number,
                       wait_ms, true);
}

// The pair gain control calls through: pl_grab_frames to start grabbing and agc_copy to read.
// agc_frame_source hands it out and acq_mgrinit installs it.
const can_agc_frame_source kAgcSource = {&pl_grab_frames, &agc_copy};

}  // namespace

std::uint32_t seconds_to_ms(double seconds)
{
    if (!(seconds > 0))
        return 0;
    // Rounds up, so a short positive time-out never becomes 0: 0.0015 s gives 2 ms.
    const double ms = std::ceil(seconds * 1000.0);
    return ms >= 2147483647.0 ? 2147483647u : static_cast<std::uint32_t>(ms);
}

// Worked example: 1 ms gives t = 0.001, and log2(0.001 / 3.3376e-4) is about 1.58, so e = 1. Then
// m = 0.001 / 2.086e-5 - 32, about 15.94, and code = 32 + 16 = 48. Zero, negative and NaN periods
// give 0; an infinite period gives 65535.
std::int32_t integration_code(double ms)
{
    const double t = ms / 1000.0;
    if (!(t > 0))
        return 0;
    if (!std::isfinite(t))
        return 65535;
    // e is held to 0..2047, so 32 e on its own stays within 16 bits before the final clamp.
    const double e = std::min(std::max(0.0, std::floor(std::log2(t / 3.3376e-4))), 2047.0);
    const double m = t / (std::exp2(e) * 1.043e-5) - 32;
    const double code = e * 32 + std::round(m);
    // The sum still needs clamping to 0..65535, because round(m) can push it past either end.
    // Below t = 3.3376e-4 with e = 0, m is negative, and for very short periods the code drops
    // below 0.
    return static_cast<std::int32_t>(std::min(std::max(code, 0.0), 65535.0));
}

// Returns the address of a constant with static storage, so gain control can keep the pointer for
// the life of the process.
const can_agc_frame_source *agc_frame_source()
{
    return &kAgcSource;
}

}  // namespace vx::acq

using vx::acq::state;

extern "C" {

// The trigger mode goes straight to the library's TRIGGER MODE parameter; pl_device_open calls
// this with 1 after every open.
int pl_set_trig(double mode)
{
    const char *op = "pl_set_trig";
    if (const int rc = vx::acq::require_library(op))
        return rc;
    if (vx::acq::set_mode_parameter("TRIGGER MODE", mode))
        return 0;
    u_print_hook()("%s: error setting trigger mode = %g\n", op, mode);
    return vx::acq::library_failure(ERR_INVALID_PARAM);
}

// Without a record, or when cameraControl is not 1, the call succeeds without touching the
// library, so gain requests for cameras the layer does not control are ignored.
int pl_set_gain(double gain)
{
    const char *op = "pl_set_gain";
    const sysInfo *si = state().record;
    if (si == nullptr || si->camera.cameraControl != 1)
        return 0;
    if (const int rc = vx::acq::require_library(op))
        return rc;
    if (vx::acq::set_mode_parameter("CHAB_GAIN", gain))
        return 0;
    u_print_hook()("%s: error setting camera gain value = %g\n", op, gain);
    return vx::acq::library_failure(ERR_INVALID_PARAM);
}

// Gated like pl_set_gain and also on shutterEnable, so a disabled shutter makes this a successful
// no-op.
int pl_set_shutter(double value)
{
    const char *op = "pl_set_shutter";
    const sysInfo *si = state().record;
    if (si == nullptr || si->camera.cameraControl != 1 || si->camera.shutterEnable == 0)
        return 0;
    if (const int rc = vx::acq::require_library(op))
        return rc;
    if (vx::acq::set_mode_parameter("MAN SHUTTER", value))
        return 0;
    u_print_hook()("%s: error setting shutter value = %g\n", op, value);
    return vx::acq::library_failure(ERR_INVALID_PARAM);
}

// The output is zeroed first, so every early return, including the no-control case, leaves 0 in
// it.
int pl_get_shutter(double *value)
{
    const char *op = "pl_get_shutter";
    if (value == nullptr)
        return ERR_INVALID_PARAM;
    *value = 0;
    const sysInfo *si = state().record;
    if (si == nullptr || si->camera.cameraControl != 1)
        return 0;
    if (const int rc = vx::acq::require_library(op))
        return rc;
    double got = 0;
    if (!state().lib.AcqInputModeQuery("MAN SHUTTER", &got)) {
        u_print_hook()("%s: error getting shutter value\n", op);
        return vx::acq::library_failure(ERR_INVALID_PARAM);
    }
    *value = got;
    return 0;
}

// The order matters: the device must be open, pl_mode_setup applies the measurement use's
// subsampling, skip and origin, board type 6 gets its integration code, and only then is the grab
// record handed to the library.
int pl_grab_frames(int32_t first, int32_t second)
{
    auto &s = state();
    const char *op = "pl_grab_frames";
    if (const int rc = vx::acq::require_library(op))
        return rc;
    sysInfo *si = s.record;
    if (si == nullptr || si->camera.openDevice == 0) {
        u_print_hook()("%s: acquisition device not open for grabbing\n", op);
        return ERR_ACQ_DEVICE_CLOSE;
    }
    if (const int rc = pl_mode_setup(si, ACQ_USE_MEASURE))
        return rc;
    if (si->instrBdType == vx::acq::kBoardWithIntegration) {
        if (const int rc = vx::acq::write_board_integration(s, op))
            return rc;
    }
    // The grab record is two fixed leading words followed by the caller's two frame arguments.
    const int32_t grab[ACQ_GRAB_RECORD_WORDS] = {1, 0, first, second};
    // The start runs under the copy lock and checks loaded again, since shutdown may have unloaded
    // the library after require_library passed.
    std::lock_guard<std::mutex> lock(s.copy_lock);
    if (!s.loaded) {
        u_print_hook()("%s: DLL handle invalid\n", op);
        return ERR_ACQ_DEVICE_CLOSE;
    }
    if (!s.lib.AcquireStart(grab)) {
        u_print_hook()("%s: error starting the grab\n", op);
        return vx::acq::library_failure(ERR_ACQ_CMD);
    }
    return 0;
}

int pl_stop_grab(void)
{
    const char *op = "pl_stop_grab";
    if (const int rc = vx::acq::require_library(op))
        return rc;
    // Calls AcquireStop without the copy lock, so it does not wait behind a read that holds the
    // lock.
    state().lib.AcquireStop();
    return 0;
}

// Reads the newest frame into a single-frame buffer; buffers allocated for two or more frames are
// refused. The one-second copy time-out goes through scaled_ms first.
int pl_copy_fb(acq_frame_buffer *fb)
{
    auto &s = state();
    const char *op = "pl_copy_fb";
    std::lock_guard<std::mutex> lock(s.copy_lock);
    if (const int rc = vx::acq::check_buffer(op, fb))
        return rc;
    if (fb->frames >= 2) {
        u_print_hook()("%s: only one frame copy allowed\n", op);
        return ERR_PARAM_OUT_OF_RANGE;
    }
    return vx::acq::read_locked(s, op, *fb, ACQ_READ_LATEST, 0, vx::platform::scaled_ms(vx::acq::kCopyTimeoutMs));
}

int pl_copy_frame(acq_frame_buffer *fb, int32_t number, double seconds)
{
    auto &s = state();
    const char *op = "pl_copy_frame";
    // -1 asks for the newest frame and 0 or more for that frame. Anything below -1 is refused
    // before the lock is taken.
    if (number < -1) {
        u_print_hook()("%s: invalid frame number = %d\n", op, number);
        return ERR_PARAM_OUT_OF_RANGE;
    }
    std::lock_guard<std::mutex> lock(s.copy_lock);
    if (const int rc = vx::acq::check_buffer(op, fb))
        return rc;
    // seconds_to_ms turns zero, negative or NaN seconds into 0 before the time scale is applied.
    const std::uint32_t timeout = vx::platform::scaled_ms(vx::acq::seconds_to_ms(seconds));
    return vx::acq::read_locked(s, op, *fb, number == -1 ? ACQ_READ_LATEST : ACQ_READ_FRAME,
                                number == -1 ? 0 : number, timeout);
}

// Passes a caller-built request for one of the onboard result kinds to the library. Unlike
// read_locked, this path leaves last_frame unchanged, and the caller's bufferBytes is not compared
// with any frame area.
int pl_read_onboard_result(acq_read_request *request)
{
    auto &s = state();
    const char *op = "pl_read_onboard_result";
    if (request == nullptr)
        return ERR_INVALID_PARAM;
    if (request->kind < ACQ_READ_ONBOARD_FIRST || request->kind > ACQ_READ_ONBOARD_LAST) {
        u_print_hook()("%s: invalid request = %d\n", op, request->kind);
        return ERR_INVALID_PARAM;
    }
    if (request->buffer == 0 || request->bufferBytes == 0) {
        u_print_hook()("%s: invalid frame buffer\n", op);
        return ERR_INVALID_PARAM;
    }
    std::lock_guard<std::mutex> lock(s.copy_lock);
    if (!s.loaded) {
        u_print_hook()("%s: DLL handle invalid\n", op);
        return ERR_ACQ_DEVICE_CLOSE;
    }
    // The library works on a private copy with reserved0 cleared and frameCount forced to 1. Only
    // the delivered frame number is written back to the caller's request.
    acq_read_request own = *request;
    own.reserved0 = 0;
    own.frameCount = 1;
    if (!s.lib.ReadDevice(&own))
        return vx::acq::read_failure(s, op);
    request->frameNumber = own.frameNumber;
    return 0;
}

// -1 until the first successful read_locked after open_library. It is read under the lock because
// reads write it there.
int32_t pl_last_frame(void)
{
    auto &s = state();
    std::lock_guard<std::mutex> lock(s.copy_lock);
    return s.last_frame;
}

int pl_alloc_fb(acq_frame_buffer *fb, int32_t width, int32_t height, int32_t bytesPerPixel, int32_t frames)
{
    if (fb == nullptr || width <= 0 || height <= 0 || frames <= 0 || (bytesPerPixel != 1 && bytesPerPixel != 2))
        return ERR_INVALID_PARAM;
    // The capacity covers every frame: 640 x 480 at 2 bytes for 3 frames is 1843200 bytes.
    const std::uint64_t bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
                                static_cast<std::uint64_t>(bytesPerPixel) * static_cast<std::uint64_t>(frames);
    // A 32-bit build refuses a size it cannot address with ERR_NO_MEM instead of truncating it.
    if (bytes > SIZE_MAX)
        return ERR_NO_MEM;
    void *data = u_mem_alloc(static_cast<std::size_t>(bytes));
    if (data == nullptr)
        return ERR_NO_MEM;
    *fb = acq_frame_buffer{0, 0, width, height, bytesPerPixel, frames, data, bytes};
    return 0;
}

// Frees the data and value-initialises the buffer, so data becomes null and check_buffer refuses a
// later copy into it.
void pl_free_fb(acq_frame_buffer *fb)
{
    if (fb == nullptr)
        return;
    u_mem_free(fb->data);
    *fb = acq_frame_buffer{};
}

}  // extern "C"
