// The stand-in acquisition library, "DiZez": its exported entry points
// (acquisition/dizez.h) over the INI file of sim/acqlib/acq_config.hpp and the
// simulated camera's link (sim/camera/camera_link.hpp).
//
// It keeps what a driver keeps (the configuration, the current device, camera
// and mode, the values set per mode, the open mode) and nothing of the camera's:
// frames, exposure and timing are the simulated camera's, read through the link
// named by VEXA_SIM_CAMERA.
//
// Reads wait for their frame in short polls of the link, up to the request's
// time-out; a grab that has stopped (or made all its frames) ends the wait at
// once, so a caller stopping acquisition never waits out a time-out.
//
// Build variant: VEXA_STANDIN_NO_NEXT_MODE leaves out GetNextInputModeName.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/dizez.h"
#include "platform/shared_memory.hpp"
#include "platform/system.hpp"
#include "sim/acqlib/acq_config.hpp"
#include "sim/standin_export.hpp"
#include "sim/camera/camera_link.hpp"

namespace vx::sim::acq {
namespace {

using Clock = std::chrono::steady_clock;

// One instance holds the state every entry point shares. Configuration, selection and cursors are
// used under lock; open, link, generation and onboard are atomics because ReadDevice and
// AcquireStop read them without the mutex.
struct Library {
    std::mutex lock;  // configuration and selection; reads do not take it
    bool initialized = false;
    Config config;
    // Positions of the First/Next enumerators, one per level; a First call sets its cursor back to
    // 0.
    int device_cursor = 0;
    int input_cursor = 0;
    int mode_cursor = 0;
    // Current device, camera and mode; they point into the vectors of config.
    DeviceConfig *device = nullptr;
    InputConfig *input = nullptr;
    ModeConfig *mode = nullptr;
    // Values from AcqInputModeSet, by mode id and then parameter name; mode_value prefers them to
    // the INI file, and InitDeviceMgr clears them.
    std::map<std::int32_t, std::map<std::string, double>> set_values;  // per mode id
    std::string config_path;
    // The open mode and the camera link.
    ModeConfig *open_mode = nullptr;
    // True from a successful OpenDevice until CloseDevice or FreeDeviceResources; read_frame
    // checks it on each pass of its wait.
    std::atomic<bool> open{false};
    platform::SharedMemory link_memory;
    // The mapped link header, cached by map_link; null until a link is mapped and again after
    // FreeDeviceResources.
    std::atomic<LinkHeader *> link{nullptr};
    // The grab generation AcquireStart last began; read_frame accepts only frames of this
    // generation.
    std::atomic<std::uint32_t> generation{0};
    // The device's ONBOARD PROC at OpenDevice; zero makes the on-board reads unsupported.
    std::atomic<std::int32_t> onboard{0};
};

// Destroyed when the module is unloaded: it runs no thread of its own that could
// still use it.
Library &lib()
{
    // A function-local static, built on first use.
    static Library l;
    return l;
}

// Each thread sees the error of its own last call, which is what GetLastAcqError reports.
thread_local std::int32_t t_last_error = ACQ_LIB_NONE;

// Most entry points answer 0 for failure after recording the error; succeed answers 1 and clears
// it.
std::int32_t fail(std::int32_t error)
{
    t_last_error = error;
    return 0;
}

// OpenDevice and CloseDevice answer 0 for success and the error otherwise.
std::int32_t refuse(std::int32_t error)
{
    t_last_error = error;
    return error;
}

std::int32_t succeed()
{
    t_last_error = ACQ_LIB_NONE;
    return 1;
}

// A mode parameter: the value set since, or the INI file's.
std::optional<double> mode_value(Library &l, const ModeConfig &m, const std::string &key)
{
    // A value set for this mode's id wins over the INI key; a key in neither gives no value.
    if (const auto set = l.set_values.find(m.id); set != l.set_values.end()) {
        if (const auto v = set->second.find(key); v != set->second.end())
            return v->second;
    }
    return l.config.ini.number(m.section, key);
}

double mode_number(Library &l, const ModeConfig &m, const char *key, double fallback)
{
    const std::optional<double> v = mode_value(l, m, key);
    // A missing or non-finite value gives the fallback.
    return v && std::isfinite(*v) ? *v : fallback;
}

double positive(double v, double fallback)
{
    // Zero, negative or non-finite values take the fallback.
    return std::isfinite(v) && v > 0 ? v : fallback;
}

// The open mode's settings into the link, for the camera to follow.
void publish_settings(Library &l, LinkHeader &h, const ModeConfig &m)
{
    const double xs = positive(mode_number(l, m, "X DATA SCALE", 1), 1);
    const double ys = positive(mode_number(l, m, "Y DATA SCALE", 1), 1);
    // Sizes are divided by the data scales and truncated: MAX USER WIDTH 640 with X DATA SCALE 2
    // publishes a width of 320.
    h.width.store(static_cast<std::int32_t>(mode_number(l, m, "MAX USER WIDTH", 0) / xs));
    h.height.store(static_cast<std::int32_t>(mode_number(l, m, "MAX USER HEIGHT", 0) / ys));
    const double bits = mode_number(l, m, "DATA RESOLUTION", 8);
    // A resolution outside 1 to 16 bits publishes 8.
    h.bits.store(bits >= 1 && bits <= 16 ? static_cast<std::int32_t>(bits) : 8);
    const double rate = positive(mode_number(l, m, "DATA RATE", 30), 30);
    h.rate.store(rate);
    // DATA SKIP is held to 1..1000 and the AOI origin to 0..65535 before truncation.
    h.skip.store(static_cast<std::int32_t>(std::clamp(mode_number(l, m, "DATA SKIP", 1), 1.0, 1000.0)));
    h.aoi_x.store(static_cast<std::int32_t>(std::clamp(mode_number(l, m, "AOI ORIGIN X", 0), 0.0, 65535.0)));
    h.aoi_y.store(static_cast<std::int32_t>(std::clamp(mode_number(l, m, "AOI ORIGIN Y", 0), 0.0, 65535.0)));
    h.trigger.store(static_cast<std::int32_t>(mode_number(l, m, "TRIGGER MODE", 0)));
    h.gain.store(std::max(mode_number(l, m, "CHAB_GAIN", 1), 0.0));
    // INTEGRATION PERIOD wins over MEAS INTEGRATION PERIOD; if neither is positive, 1000 / rate is
    // used, 33.3 for a rate of 30. MAN SHUTTER, when present, overrides it, and a negative shutter
    // publishes 0.
    const double integration =
        positive(mode_number(l, m, "INTEGRATION PERIOD", mode_number(l, m, "MEAS INTEGRATION PERIOD", 0)),
                 1000.0 / rate);
    h.shutter_ms.store(std::max(mode_number(l, m, "MAN SHUTTER", integration), 0.0));
}

bool fits_link(Library &l, const LinkHeader &h, const ModeConfig &m)
{
    const double xs = positive(mode_number(l, m, "X DATA SCALE", 1), 1);
    const double ys = positive(mode_number(l, m, "Y DATA SCALE", 1), 1);
    const double w = mode_number(l, m, "MAX USER WIDTH", 0) / xs;
    const double hgt = mode_number(l, m, "MAX USER HEIGHT", 0) / ys;
    const double bits = mode_number(l, m, "DATA RESOLUTION", 8);
    // More than 8 bits needs two bytes per pixel, so a 12-bit mode fits only a link whose
    // max_bytes_per_pixel is at least 2.
    const double bytes = bits > 8 ? 2 : 1;
    // The sizes are the ones publish_settings stores, before truncation; a width or height under 1
    // rejects the mode.
    return w >= 1 && hgt >= 1 && w <= h.max_width && hgt <= h.max_height && bytes <= h.max_bytes_per_pixel;
}

LinkHeader *map_link(Library &l)
{
    // A link mapped before is reused without looking at the variable again.
    if (LinkHeader *h = l.link.load())
        return h;
    const auto name = platform::env_value(kCameraLinkVariable);
    // The shared memory is named by the environment variable; no variable or no mapping gives
    // null.
    if (!name || !l.link_memory.open(name->c_str()))
        return nullptr;
    LinkHeader *h = camera_link_check(l.link_memory.data(), l.link_memory.size());
    // A mapping whose header fails camera_link_check is closed and null is cached, so the next
    // OpenDevice tries again.
    if (h == nullptr)
        l.link_memory.close();
    l.link.store(h);
    return h;
}

template <typename T, typename Cursor>
const char *walk(std::vector<T> &items, std::int32_t reported, Cursor &cursor, bool first)
{
    if (first)
        cursor = 0;
    // The cursor advances even past the end, so repeated Next calls keep returning null.
    const int at = cursor++;
    // Enumeration stops at the smaller of the reported and found counts: with COUNT=3 and two
    // devices described, the third call returns null. An item without NAME also returns null, as
    // if the list had ended.
    if (at >= reported || at >= static_cast<int>(items.size()))
        return nullptr;
    return items[static_cast<std::size_t>(at)].name ? items[static_cast<std::size_t>(at)].name->c_str() : nullptr;
}

// The three levels the enumerators walk: devices, the current device's
// cameras, the current camera's modes.
enum class Level { device, input, mode };

const char *next_name(Level level, bool first)
{
    Library &l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    switch (level) {
    case Level::device:
        // Devices are enumerated only after InitDeviceMgr succeeded; cameras and modes follow the
        // current device and camera.
        return l.initialized ? walk(l.config.devices, l.config.reported_devices, l.device_cursor, first) : nullptr;
    case Level::input:
        return l.device != nullptr ? walk(l.device->inputs, l.device->reported_inputs, l.input_cursor, first)
                                   : nullptr;
    case Level::mode:
        return l.input != nullptr ? walk(l.input->modes, l.input->reported_modes, l.mode_cursor, first) : nullptr;
    }
    return nullptr;
}

template <typename T>
T *find_named(std::vector<T> &items, const char *name)
{
    // A null name finds nothing; otherwise names must match exactly, case included, and the first
    // match wins.
    if (name == nullptr)
        return nullptr;
    for (T &item : items) {
        if (item.name && *item.name == name)
            return &item;
    }
    return nullptr;
}

template <typename T>
T *find_id(std::vector<T> &items, std::int32_t id)
{
    // Id 0 never matches, so an item configured with ID=0 cannot be looked up or selected.
    if (id == 0)
        return nullptr;
    for (T &item : items) {
        if (item.id == id)
            return &item;
    }
    return nullptr;
}

// The identifier of a name at one level; 0 (and the level's error) when none.
std::int32_t id_of(Level level, const char *name)
{
    Library &l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    const Named *found = nullptr;
    // Cameras and modes are searched only under the current device and camera; a missing camera
    // reports ACQ_LIB_INVALID_DEVICE, a missing mode ACQ_LIB_INVALID_MODE.
    if (level == Level::device)
        found = find_named(l.config.devices, name);
    else if (level == Level::input && l.device != nullptr)
        found = find_named(l.device->inputs, name);
    else if (level == Level::mode && l.input != nullptr)
        found = find_named(l.input->modes, name);
    if (found != nullptr)
        return found->id;
    return fail(level == Level::mode ? ACQ_LIB_INVALID_MODE : ACQ_LIB_INVALID_DEVICE);
}

// Makes an identifier current at its level; a new device or camera brings its
// first camera and mode along.
std::int32_t select(Level level, std::int32_t id)
{
    Library &l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    // The first mode of a camera, or null for no camera or a camera without modes.
    const auto first_mode = [](InputConfig *input) { return input == nullptr || input->modes.empty() ? nullptr : &input->modes.front(); };
    if (level == Level::device) {
        DeviceConfig *d = find_id(l.config.devices, id);
        if (d == nullptr)
            return fail(ACQ_LIB_INVALID_DEVICE);
        // Reselecting the current device or camera keeps the camera and mode chosen under it.
        if (d != l.device) {
            l.device = d;
            l.input = d->inputs.empty() ? nullptr : &d->inputs.front();
            l.mode = first_mode(l.input);
        }
    } else if (level == Level::input) {
        InputConfig *i = l.device != nullptr ? find_id(l.device->inputs, id) : nullptr;
        if (i == nullptr)
            return fail(ACQ_LIB_INVALID_DEVICE);
        if (i != l.input) {
            l.input = i;
            l.mode = first_mode(i);
        }
    } else {
        ModeConfig *m = l.input != nullptr ? find_id(l.input->modes, id) : nullptr;
        if (m == nullptr)
            return fail(ACQ_LIB_INVALID_MODE);
        // A mode selection changes nothing else, and no selection touches the open mode.
        l.mode = m;
    }
    return succeed();
}

// Answers only from the INI section, so values set through AcqInputModeSet are not seen here; a
// key ini.number cannot give fails.
std::int32_t query(const IniFile &ini, const std::string &section, const char *parameter, double *value)
{
    if (parameter == nullptr || value == nullptr)
        return fail(ACQ_LIB_MISSING_PARAMETER);
    const std::optional<double> v = ini.number(section, parameter);
    if (!v)
        return fail(ACQ_LIB_INVALID_PARAMETER);
    *value = *v;
    return succeed();
}

// ---- frames ----------------------------------------------------------------

enum class Copy { done, not_yet, overwritten, bad_area, no_room };

// Copies frame number of the current generation out of its slot.
Copy copy_slot(LinkHeader &h, std::uint32_t generation, std::int64_t number, const acq_read_request &r,
               std::vector<unsigned char> *whole)
{
    // Frames go round the slots by number: with 8 slots, frame 19 is in slot 3.
    const auto index = static_cast<std::uint32_t>(number % h.slot_count);
    LinkSlot &slot = h.slots[index];
    const std::uint64_t before = slot.sequence.load(std::memory_order_acquire);
    // An odd sequence means the camera is writing this slot, which is handled as overwritten.
    if ((before & 1) != 0)
        return Copy::overwritten;
    // A slot holding a higher frame number, of whatever generation, reads as overwritten, and any
    // other mismatch as not yet written.
    if (slot.generation.load(std::memory_order_relaxed) != generation ||
        slot.frame.load(std::memory_order_relaxed) != number)
        return slot.frame.load(std::memory_order_relaxed) > number ? Copy::overwritten : Copy::not_yet;
    const std::int64_t width = slot.width.load(std::memory_order_relaxed);
    const std::int64_t height = slot.height.load(std::memory_order_relaxed);
    const std::int64_t bytes = slot.bytes_per_pixel.load(std::memory_order_relaxed);
    const unsigned char *src = camera_link_slot_data(&h, index);
    if (whole != nullptr) {
        // The whole frame is copied with the slot's own sizes, whatever area the request names.
        whole->assign(src, src + width * height * bytes);
    } else {
        // The area must be non-empty and lie within the slot's frame.
        if (r.originX < 0 || r.originY < 0 || r.width <= 0 || r.height <= 0 || r.originX + r.width > width ||
            r.originY + r.height > height)
            return Copy::bad_area;
        const std::uint64_t row = static_cast<std::uint64_t>(r.width) * static_cast<std::uint64_t>(bytes);
        // The buffer must hold width × bytes × height: 100 by 50 pixels of two bytes need 10000
        // bytes.
        if (row * static_cast<std::uint64_t>(r.height) > r.bufferBytes)
            return Copy::no_room;
        auto *dst = reinterpret_cast<unsigned char *>(static_cast<std::uintptr_t>(r.buffer));
        // Rows are packed in the buffer, each taken from column originX of row originY + y.
        for (std::int64_t y = 0; y < r.height; ++y)
            std::memcpy(dst + static_cast<std::uint64_t>(y) * row, src + ((r.originY + y) * width + r.originX) * bytes,
                        row);
    }
    // The pixel reads stay before this read-modify-write (a fence would do the
    // same, but ThreadSanitizer cannot follow one).
    return slot.sequence.fetch_add(0, std::memory_order_acq_rel) == before ? Copy::done : Copy::overwritten;
}

// Waits for and copies a frame (kind 2 or 3), or the whole latest frame into
// whole. The frame number delivered goes into r.frameNumber.
std::int32_t read_frame(Library &l, acq_read_request &r, std::vector<unsigned char> *whole)
{
    LinkHeader *h = l.link.load();
    if (h == nullptr || !l.open.load())
        return fail(ACQ_LIB_DEVICE_CLOSED);
    // Any kind other than ACQ_READ_FRAME takes whatever frame is newest; ACQ_READ_FRAME needs a
    // frameNumber of 0 or more.
    const bool latest_only = r.kind != ACQ_READ_FRAME;
    if (!latest_only && r.frameNumber < 0)
        return fail(ACQ_LIB_INVALID_PARAMETER);
    const std::uint32_t generation = l.generation.load();
    // A negative time-out counts as 0, which still looks once.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(r.timeoutMs, 0));
    for (;;) {
        // Until the camera produces the current generation, latest counts as -1, so frames of an
        // earlier grab are never delivered.
        const bool produced = h->produced_generation.load(std::memory_order_acquire) == generation;
        const std::int64_t latest = produced ? h->latest.load(std::memory_order_acquire) : -1;
        const std::int64_t number = latest_only ? latest : r.frameNumber;
        if (latest >= 0 && number <= latest) {
            // Only slot_count frames are kept: with latest 20 and 8 slots, frames 12 and below are
            // already gone.
            if (number <= latest - h->slot_count)
                return fail(ACQ_LIB_BUFFER_OVERFLOW);
            switch (copy_slot(*h, generation, number, r, whole)) {
            case Copy::done:
                r.frameNumber = static_cast<std::int32_t>(number);
                return succeed();
            case Copy::bad_area:
                return fail(ACQ_LIB_INVALID_PARAMETER);
            case Copy::no_room:
                return fail(ACQ_LIB_DEVICE_BUFFER);
            case Copy::overwritten:
                if (!latest_only)
                    return fail(ACQ_LIB_BUFFER_OVERFLOW);
                continue;  // a newer frame is there: take that one
            case Copy::not_yet:
                // A frame not yet written falls through to the wait below.
                break;
            }
        }
        // Checked on every pass, so a CloseDevice on another thread ends the wait with
        // ACQ_LIB_DEVICE_CLOSED.
        if (!l.open.load())
            return fail(ACQ_LIB_DEVICE_CLOSED);
        // Nothing more will come when the grab has stopped or made its frames;
        // the camera clears acquiring after it published its last frame, so a
        // second look at latest tells whether that frame is the one wanted.
        if (produced && h->acquiring.load(std::memory_order_acquire) == 0) {
            const std::int64_t last = h->latest.load(std::memory_order_acquire);
            // Gives up when nothing was ever produced, when the wanted frame lies beyond the last
            // one, or when the last frame is the one just looked at; otherwise the loop takes one
            // more look.
            if (last < 0 || (!latest_only && last < r.frameNumber) || last == latest)
                return fail(ACQ_LIB_TIMED_OUT);
            continue;
        }
        if (Clock::now() >= deadline)
            return fail(ACQ_LIB_TIMED_OUT);
        // The wait polls every 200 microseconds until the deadline.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// The on-board results of the most recent frame's area.
std::int32_t read_onboard(Library &l, acq_read_request &r)
{
    // The on-board kinds need the device's ONBOARD PROC to have been non-zero at OpenDevice.
    if (l.onboard.load() == 0)
        return fail(ACQ_LIB_UNSUPPORTED);
    LinkHeader *h = l.link.load();
    if (h == nullptr)
        return fail(ACQ_LIB_DEVICE_CLOSED);
    std::vector<unsigned char> frame;
    // A copy of the request as a latest-frame read fetches the whole newest frame with the same
    // time-out; the caller's request gets only its frame number back.
    acq_read_request latest = r;
    latest.kind = ACQ_READ_LATEST;
    if (!read_frame(l, latest, &frame))
        return 0;
    r.frameNumber = latest.frameNumber;
    const LinkSlot &slot = h->slots[static_cast<std::uint32_t>(latest.frameNumber) % h->slot_count];
    const std::int32_t width = slot.width.load();
    const std::int32_t height = slot.height.load();
    const std::int32_t bytes = slot.bytes_per_pixel.load();
    if (r.originX < 0 || r.originY < 0 || r.width <= 0 || r.height <= 0 || r.originX + r.width > width ||
        r.originY + r.height > height)
        return fail(ACQ_LIB_INVALID_PARAMETER);
    // Samples are one byte, or two bytes in the host's byte order.
    const auto pixel = [&](std::int32_t x, std::int32_t y) -> std::uint32_t {
        const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) *
                               static_cast<std::size_t>(bytes);
        if (bytes == 1)
            return frame[at];
        std::uint16_t v;
        std::memcpy(&v, &frame[at], 2);
        return v;
    };
    auto *out = reinterpret_cast<unsigned char *>(static_cast<std::uintptr_t>(r.buffer));
    const auto room = [&](std::uint64_t n) { return out != nullptr && n <= r.bufferBytes; };
    if (r.kind == 5) {
        // Kind 5 is a histogram of 2^bits counts of 4 bytes each: 8 bits give 256 bins and need
        // 1024 bytes.
        const std::uint32_t bins = 1u << std::clamp(h->bits.load(), 1, 16);
        if (!room(bins * 4ull))
            return fail(ACQ_LIB_DEVICE_BUFFER);
        std::vector<std::uint32_t> hist(bins, 0);
        for (std::int32_t y = r.originY; y < r.originY + r.height; ++y)
            for (std::int32_t x = r.originX; x < r.originX + r.width; ++x)
                ++hist[std::min(pixel(x, y), bins - 1)];
        std::memcpy(out, hist.data(), bins * 4ull);
    } else if (r.kind == 6) {
        // Kind 6 writes one float per row of the area, the mean of that row.
        if (!room(static_cast<std::uint64_t>(r.height) * 4))
            return fail(ACQ_LIB_DEVICE_BUFFER);
        for (std::int32_t y = 0; y < r.height; ++y) {
            double sum = 0;
            for (std::int32_t x = r.originX; x < r.originX + r.width; ++x)
                sum += pixel(x, r.originY + y);
            const auto mean = static_cast<float>(sum / r.width);
            std::memcpy(out + 4 * static_cast<std::size_t>(y), &mean, 4);
        }
    } else {
        // Any other on-board kind writes four floats: minimum, maximum, mean of the area, and the
        // frame number.
        if (!room(16))
            return fail(ACQ_LIB_DEVICE_BUFFER);
        std::uint32_t lo = UINT32_MAX;
        std::uint32_t hi = 0;
        double sum = 0;
        for (std::int32_t y = r.originY; y < r.originY + r.height; ++y) {
            for (std::int32_t x = r.originX; x < r.originX + r.width; ++x) {
                const std::uint32_t v = pixel(x, y);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
                sum += v;
            }
        }
        const float stats[4] = {static_cast<float>(lo), static_cast<float>(hi),
                                static_cast<float>(sum / (static_cast<double>(r.width) * r.height)),
                                static_cast<float>(latest.frameNumber)};
        std::memcpy(out, stats, sizeof stats);
    }
    return succeed();
}

// Mode parameters a caller may set, and the least value each takes.
struct Settable {
    const char *name;
    // Lowest value accepted; a scale of 0 is refused because the scales' least is 1e-9.
    double min;
};
// Only these names can be set; any other parameter fails in AcqInputModeSet.
constexpr Settable kSettable[] = {
    {"X DATA SCALE", 1e-9}, {"Y DATA SCALE", 1e-9}, {"DATA SKIP", 1},         {"AOI ORIGIN X", 0},
    {"AOI ORIGIN Y", 0},    {"TRIGGER MODE", 0},    {"INTEGRATION PERIOD", 0}, {"CHAB_GAIN", 0},
    {"MAN SHUTTER", 0},
};

}  // namespace
}  // namespace vx::sim::acq

using vx::sim::acq::fail;
using vx::sim::acq::refuse;
using vx::sim::acq::lib;
using vx::sim::acq::succeed;
using vx::sim::LinkHeader;

STANDIN_EXPORT int32_t InitDeviceMgr(const char *ini_name)
{
    auto &l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    try {
        // The file is looked up in the Windows directory; an empty path or an unreadable file
        // reports ACQ_LIB_CANNOT_FIND_FILE, a readable file without devices
        // ACQ_LIB_CONFIG_INVALID.
        const std::string path = vx::windows_directory_file(ini_name);
        bool cannot_find = false;
        if (path.empty() || !vx::sim::acq::load_config(path, l.config, cannot_find))
            return fail(path.empty() || cannot_find ? ACQ_LIB_CANNOT_FIND_FILE : ACQ_LIB_CONFIG_INVALID);
        // Success selects the first device and its first camera and mode, and drops every value
        // set before.
        l.initialized = true;
        l.device = &l.config.devices.front();
        l.input = l.device->inputs.empty() ? nullptr : &l.device->inputs.front();
        l.mode = l.input == nullptr || l.input->modes.empty() ? nullptr : &l.input->modes.front();
        l.set_values.clear();
        return succeed();
    } catch (const std::bad_alloc &) {
        return fail(ACQ_LIB_OUT_OF_MEMORY);
    }
}

// Tells the camera to stop and that it is closed, unmaps the link and drops the open mode and the
// selection; the configuration stays loaded, but the device enumerators and GetNumAcqDevices
// answer nothing until InitDeviceMgr runs again.
STANDIN_EXPORT int32_t FreeDeviceResources(void)
{
    auto &l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    if (LinkHeader *h = l.link.load()) {
        h->acquiring.store(0);
        h->open.store(0);
    }
    l.open.store(false);
    l.link.store(nullptr);
    l.link_memory.close();
    l.open_mode = nullptr;
    l.initialized = false;
    l.device = nullptr;
    l.input = nullptr;
    l.mode = nullptr;
    return succeed();
}

STANDIN_EXPORT int32_t GetNumAcqDevices(void)
{
    auto &l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    // The reported count, which can exceed the devices described.
    return l.initialized ? l.config.reported_devices : 0;
}

STANDIN_EXPORT const char *GetFirstAcqDeviceName(void)
{
    return vx::sim::acq::next_name(vx::sim::acq::Level::device, true);
}

STANDIN_EXPORT const char *GetNextAcqDeviceName(void)
{
    return vx::sim::acq::next_name(vx::sim::acq::Level::device, false);
}

STANDIN_EXPORT int32_t GetAcqDeviceId(const char *name)
{
    return vx::sim::acq::id_of(vx::sim::acq::Level::device, name);
}

STANDIN_EXPORT int32_t SetCurrentAcqDevice(int32_t device)
{
    return vx::sim::acq::select(vx::sim::acq::Level::device, device);
}

STANDIN_EXPORT int32_t OpenDevice(int32_t input_device, int32_t mode)
{
    auto &l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    // Checks run in order: a current device, the camera and mode ids within it, no device already
    // open, a mappable link and a mode that fits it.
    if (l.device == nullptr)
        return refuse(ACQ_LIB_INVALID_DEVICE);
    // The camera and mode are found by id under the current device; neither becomes the current
    // selection.
    auto *input = vx::sim::acq::find_id(l.device->inputs, input_device);
    auto *m = input != nullptr ? vx::sim::acq::find_id(input->modes, mode) : nullptr;
    if (m == nullptr)
        return refuse(ACQ_LIB_INVALID_MODE);
    if (l.open.load())
        return refuse(ACQ_LIB_DEVICE_OPEN);
    LinkHeader *h = vx::sim::acq::map_link(l);
    if (h == nullptr)
        return refuse(ACQ_LIB_INPUT_DEVICE_OPEN);
    if (!vx::sim::acq::fits_link(l, *h, *m))
        return refuse(ACQ_LIB_INVALID_MODE);
    // The link gets the mode's settings, and h->open and open are set last, only after every check
    // passed.
    vx::sim::acq::publish_settings(l, *h, *m);
    l.onboard.store(static_cast<std::int32_t>(l.config.ini.number(l.device->section, "ONBOARD PROC").value_or(0)));
    l.open_mode = m;
    h->open.store(1);
    l.open.store(true);
    // OpenDevice answers 0 on success; succeed is called only to clear the error.
    succeed();
    return 0;
}

STANDIN_EXPORT int32_t CloseDevice(void)
{
    auto &l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    if (!l.open.load())
        return refuse(ACQ_LIB_DEVICE_CLOSED);
    // The mapping stays until the resources are freed: a read on another thread
    // may still be looking at it, and sees the device closed.
    l.open.store(false);
    // The camera is told to stop and that the device is closed.
    if (LinkHeader *h = l.link.load()) {
        h->acquiring.store(0);
        h->open.store(0);
    }
    l.open_mode = nullptr;
    succeed();
    return 0;
}

STANDIN_EXPORT int32_t ReadDevice(acq_read_request *request)
{
    auto &l = lib();
    // No lock is taken, so a read can wait for a frame while other calls go on; a null buffer
    // fails before the kind is looked at.
    if (request == nullptr)
        return fail(ACQ_LIB_MISSING_PARAMETER);
    if (request->buffer == 0)
        return fail(ACQ_LIB_MISSING_PARAMETER);
    try {
        if (request->kind == ACQ_READ_LATEST || request->kind == ACQ_READ_FRAME)
            return vx::sim::acq::read_frame(l, *request, nullptr);
        if (request->kind >= ACQ_READ_ONBOARD_FIRST && request->kind <= ACQ_READ_ONBOARD_LAST)
            return vx::sim::acq::read_onboard(l, *request);
    } catch (const std::bad_alloc &) {
        return fail(ACQ_LIB_OUT_OF_MEMORY);
    }
    // Any kind other than the two frame reads and the on-board range fails.
    return fail(ACQ_LIB_INVALID_PARAMETER);
}

STANDIN_EXPORT int32_t AcquireStart(const int32_t *grab)
{
    auto &l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    // grab[0] must be 1, and grab[2], which goes to frames_wanted, must be 0 or more; grab[1] is
    // not read.
    if (grab == nullptr || grab[0] != 1 || grab[2] < 0)
        return fail(ACQ_LIB_INVALID_PARAMETER);
    LinkHeader *h = l.link.load();
    if (h == nullptr || !l.open.load())
        return fail(ACQ_LIB_DEVICE_CLOSED);
    h->frames_wanted.store(grab[2]);
    // fetch_add returns the old count, so the new generation is one more; it is stored locally
    // before acquiring is raised.
    const std::uint32_t generation = h->generation.fetch_add(1) + 1;
    l.generation.store(generation);
    h->acquiring.store(1, std::memory_order_release);
    return succeed();
}

STANDIN_EXPORT int32_t AcquireStop(void)
{
    auto &l = lib();
    // Takes no lock and checks nothing, so it succeeds even with no device open.
    if (LinkHeader *h = l.link.load())
        h->acquiring.store(0, std::memory_order_release);
    return succeed();
}

STANDIN_EXPORT int32_t AcqDeviceQuery(const char *parameter, double *value)
{
    auto &l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    if (l.device == nullptr)
        return fail(ACQ_LIB_INVALID_DEVICE);
    // Any key of the current device's section, read from the INI file.
    return vx::sim::acq::query(l.config.ini, l.device->section, parameter, value);
}

STANDIN_EXPORT int32_t AcqDeviceSet(const char *parameter, const void *value)
{
    auto &l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    if (parameter == nullptr || value == nullptr)
        return fail(ACQ_LIB_MISSING_PARAMETER);
    // Only CFG FILE PATH is accepted, and its value is read as a C string.
    if (std::strcmp(parameter, "CFG FILE PATH") != 0)
        return fail(ACQ_LIB_INVALID_PARAMETER);
    l.config_path = static_cast<const char *>(value);
    return succeed();
}

STANDIN_EXPORT int32_t GetLastAcqError(void)
{
    return vx::sim::acq::t_last_error;
}

STANDIN_EXPORT int32_t GetNumInputDevices(void)
{
    auto &l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    return l.device != nullptr ? l.device->reported_inputs : 0;
}

STANDIN_EXPORT const char *GetFirstInputDeviceName(void)
{
    return vx::sim::acq::next_name(vx::sim::acq::Level::input, true);
}

STANDIN_EXPORT const char *GetNextInputDeviceName(void)
{
    return vx::sim::acq::next_name(vx::sim::acq::Level::input, false);
}

STANDIN_EXPORT int32_t GetInputDeviceId(const char *name)
{
    return vx::sim::acq::id_of(vx::sim::acq::Level::input, name);
}

STANDIN_EXPORT int32_t SetCurrentInputDevice(int32_t input_device)
{
    return vx::sim::acq::select(vx::sim::acq::Level::input, input_device);
}

STANDIN_EXPORT int32_t GetCurrentInputDevice(void)
{
    auto &l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    return l.input != nullptr ? l.input->id : 0;
}

STANDIN_EXPORT int32_t AcqInputDeviceQuery(const char *parameter, double *value)
{
    auto &l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    if (l.input == nullptr)
        return fail(ACQ_LIB_INVALID_DEVICE);
    return vx::sim::acq::query(l.config.ini, l.input->section, parameter, value);
}

STANDIN_EXPORT int32_t AcqInputDeviceSet(const char *parameter, const void *value)
{
    // Always fails: after the argument check it answers ACQ_LIB_UNSUPPORTED.
    if (parameter == nullptr || value == nullptr)
        return fail(ACQ_LIB_MISSING_PARAMETER);
    return fail(ACQ_LIB_UNSUPPORTED);
}

STANDIN_EXPORT int32_t GetNumInputModes(void)
{
    auto &l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    return l.input != nullptr ? l.input->reported_modes : 0;
}

STANDIN_EXPORT const char *GetFirstInputModeName(void)
{
    return vx::sim::acq::next_name(vx::sim::acq::Level::mode, true);
}

#ifndef VEXA_STANDIN_NO_NEXT_MODE
STANDIN_EXPORT const char *GetNextInputModeName(void)
{
    return vx::sim::acq::next_name(vx::sim::acq::Level::mode, false);
}
#endif

STANDIN_EXPORT int32_t GetInputModeId(const char *name)
{
    return vx::sim::acq::id_of(vx::sim::acq::Level::mode, name);
}

STANDIN_EXPORT int32_t SetCurrentInputMode(int32_t mode)
{
    return vx::sim::acq::select(vx::sim::acq::Level::mode, mode);
}

STANDIN_EXPORT int32_t GetCurrentInputMode(void)
{
    auto &l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    return l.mode != nullptr ? l.mode->id : 0;
}

STANDIN_EXPORT int32_t AcqInputModeQuery(const char *parameter, double *value)
{
    auto &l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    if (parameter == nullptr || value == nullptr)
        return fail(ACQ_LIB_MISSING_PARAMETER);
    if (l.mode == nullptr)
        return fail(ACQ_LIB_INVALID_MODE);
    // Unlike the device and camera queries, values set since are seen here, ahead of the INI file.
    const std::optional<double> v = vx::sim::acq::mode_value(l, *l.mode, parameter);
    if (!v)
        return fail(ACQ_LIB_INVALID_PARAMETER);
    *value = *v;
    return succeed();
}

STANDIN_EXPORT int32_t AcqInputModeSet(const char *parameter, const void *value)
{
    auto &l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    if (parameter == nullptr || value == nullptr)
        return fail(ACQ_LIB_MISSING_PARAMETER);
    if (l.mode == nullptr)
        return fail(ACQ_LIB_INVALID_MODE);
    // The value is read as a double whatever the parameter.
    const double v = *static_cast<const double *>(value);
    for (const auto &s : vx::sim::acq::kSettable) {
        if (std::strcmp(s.name, parameter) != 0)
            continue;
        // A value must be finite and at least the parameter's least: X DATA SCALE 0 fails, DATA
        // SKIP 1 passes.
        if (!std::isfinite(v) || v < s.min)
            return fail(ACQ_LIB_INVALID_PARAMETER);
        try {
            // Settings belong to the current mode's id, not to the open mode.
            l.set_values[l.mode->id][parameter] = v;
        } catch (const std::bad_alloc &) {
            return fail(ACQ_LIB_OUT_OF_MEMORY);
        }
        LinkHeader *h = l.link.load();
        // Only when the current mode is the open one is the link updated at once; otherwise the
        // value waits for the next OpenDevice of that mode.
        if (h != nullptr && l.open_mode == l.mode)
            vx::sim::acq::publish_settings(l, *h, *l.mode);
        return succeed();
    }
    return fail(ACQ_LIB_INVALID_PARAMETER);
}

STANDIN_EXPORT int32_t VexaModuleVersion(uint16_t words[4])
{
    // Fills four words of the module's version and always answers 1.
    words[0] = 4;
    words[1] = 1;
    words[2] = 0;
    words[3] = 0;
    return 1;
}
