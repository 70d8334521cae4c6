#include "devices/wave_monitor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>

#include "core/errors.h"
#include "core/print.h"
#include "instrument/sysinfo.h"
#include "core/timing.h"
#include "datafiles/element_block.hpp"
#include "core/hooks.h"
#include "platform/clock.hpp"

namespace {

constexpr int32_t kDefaultTimeoutSeconds = 10;
constexpr int kLaserPolls = 10;
constexpr std::uint32_t kLaserPollMs = 1000;
constexpr std::uint32_t kLaserOnBit = 1u << 15;
constexpr std::uint32_t kCalibratedBit = 1u << 0;
constexpr std::uint32_t kFullCalBit = 1u << 30;
constexpr std::uint32_t kCapabilityBit31 = 1u << 31;
constexpr std::uint32_t kCapabilityMask = 0xF0000000u;
constexpr double kLimitTolerance = 0.001;
constexpr int32_t kMaxBuckets = 3800;

std::uint32_t le32(const std::uint8_t *p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

float le_float(const std::uint8_t *p)
{
    const std::uint32_t bits = le32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

std::uint16_t le16(const std::uint8_t *p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// Room for n bytes; the filled part is kept only when no new block is needed.
bool reserve(wm_buffer *buffer, std::int64_t n)
{
    if (n <= buffer->capacity)
        return true;
    if (!vx::fits_element_count(n))
        return false;
    return vx::resize_elements(buffer->data, buffer->capacity, n, true) == 0;
}

// One failure of wm_comm_read: its message, an empty buffer, the code.
struct ReadFailure {
    int code = 0;
    char detail[160] = {};
};

int report_read_failure(wm_buffer *buffer, const ReadFailure &f)
{
    char stamp[U_TIME_TEXT_SIZE];
    u_time_stamp(stamp);
    u_print_hook()("%s %s: %s", stamp, "wm_comm_read", err_name(f.code));
    if (f.detail[0] != '\0')
        u_print_hook()(": %s\n", f.detail);
    else
        u_print_hook()("\n");
    if (buffer != nullptr)
        buffer->length = 0;
    return f.code;
}

// Reads bytes one at a time into buffer from its current length up to total,
// each under the port's own time-outs. On failure fills f with the message of
// format (position from 1, then of_count), one of this file's literal texts.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
bool read_bytes(sio_port *link, wm_buffer *buffer, std::int32_t total, const char *format,
                std::int32_t of_count, ReadFailure &f)
{
    while (buffer->length < total) {
        std::int32_t got = 0;
        if (sio_read_data(link, buffer->data + buffer->length, 1, &got) != 0) {
            f.code = ERR_WM_READ;
            std::snprintf(f.detail, sizeof f.detail, format, buffer->length + 1, of_count);
            return false;
        }
        ++buffer->length;
    }
    return true;
}
#pragma GCC diagnostic pop

// The ACK or NAK that closes a reply.
int judge_last(const char *kind_name, std::uint8_t last, ReadFailure &f)
{
    if (last == WM_ACK)
        return 0;
    if (last == WM_NAK) {
        f.code = ERR_WM_NAK;
        std::snprintf(f.detail, sizeof f.detail, "%s: received NAK", kind_name);
    } else {
        f.code = ERR_WM_READ;
        std::snprintf(f.detail, sizeof f.detail, "%s: received 0x%02X instead of ACK or NAK",
                      kind_name, last);
    }
    return f.code;
}

// A query answered with resp_len data bytes and an ACK; data receives them.
int query(sio_port *link, const char *command, std::int32_t resp_len, std::uint8_t *data)
{
    wm_buffer reply{};
    int rc = wm_comm_write_rd(link, command, &reply, resp_len, 0, WM_RESP_READ_ACK, 0);
    if (rc == 0)
        std::memcpy(data, reply.data, static_cast<std::size_t>(resp_len));
    wm_buffer_free(&reply);
    return rc;
}

int command_with_ack(sio_port *link, const char *command)
{
    wm_buffer reply{};
    const int rc = wm_comm_write_rd(link, command, &reply, 0, 0, WM_RESP_ACK, 0);
    wm_buffer_free(&reply);
    return rc;
}

bool wavelength_tuned(std::int32_t sys_type)
{
    return sys_type == 19 || sys_type == 27 || sys_type == 30 || sys_type == 32 || sys_type == 33;
}

}  // namespace

extern "C" {

void wm_buffer_free(wm_buffer *buffer)
{
    if (buffer == nullptr)
        return;
    u_mem_free(buffer->data);
    buffer->data = nullptr;
    buffer->capacity = 0;
    buffer->length = 0;
}

int wm_comm_open_fd(sio_port *link, const char *port_name)
{
    int rc = link == nullptr ? ERR_INVALID_PARAM : sio_open(port_name, link);
    if (rc == 0)
        rc = sio_init(link, nullptr, 1);
    if (rc == 0)
        rc = sio_set_baud(link, 115200);
    if (rc == 0)
        rc = sio_set_parity(link, 0);
    if (rc == 0)
        rc = sio_xon_xoff_off(link);
    if (rc == 0)
        return 0;
    u_print_hook()("%s: error initializing device %s: %s\n", "wm_comm_open_fd",
                   port_name != nullptr ? port_name : "(null)", err_name(rc));
    if (rc != ERR_CANT_OPEN_SERIAL && link != nullptr)
        sio_close(link);
    return ERR_WM_COMM;
}

int wm_comm_close(sio_port *link)
{
    return link != nullptr ? sio_close(link) : 0;
}

int wm_flush_inp(sio_port *link)
{
    if (sio_clear_buffer(link) == 0)
        return 0;
    u_print_hook()("%s: sio_clear_buffer failed\n", "wm_flush_inp");
    return ERR_WM_COMM;
}

int wm_comm_write(sio_port *link, const char *text)
{
    if (link == nullptr)
        return 0;
    const char *command = text != nullptr ? text : "";
    const auto length = static_cast<std::int32_t>(std::strlen(command));
    std::int32_t written = 0;
    if (sio_send_data(link, command, length, &written) != 0) {
        u_print_hook()("%s: sio_send_data failed, sendPacket = \"%s\", nbytes = %d\n",
                       "wm_comm_write", command, length);
        return ERR_WM_COMM;
    }
    const char carriage_return = 0x0D;
    if (sio_send_data(link, &carriage_return, 1, &written) != 0) {
        u_print_hook()("%s: sio_send_data failed, nbytes = 1\n", "wm_comm_write");
        return ERR_WM_COMM;
    }
    return 0;
}

int wm_comm_read(sio_port *link, wm_buffer *buffer, int32_t resp_len, int32_t item_size,
                 int32_t kind, int32_t timeout_s)
{
    ReadFailure f;
    if (link == nullptr || buffer == nullptr) {
        f.code = ERR_INVALID_PARAM;
        return report_read_failure(buffer, f);
    }
    buffer->length = 0;
    if (!reserve(buffer, 8)) {
        f.code = ERR_NO_MEM;
        return report_read_failure(buffer, f);
    }

    // The first byte under the caller's time-out, the rest under the port's.
    std::int32_t saved = 0;
    int rc = sio_get_read_timeout(link, &saved);
    const std::int32_t wanted = timeout_s < 1 ? kDefaultTimeoutSeconds : timeout_s;
    if (rc == 0 && wanted != saved)
        rc = sio_set_read_timeout(link, wanted);
    if (rc != 0) {
        f.code = rc;
        return report_read_failure(buffer, f);
    }
    std::int32_t got = 0;
    const int read_rc = sio_read_data(link, buffer->data, 1, &got);
    rc = wanted != saved ? sio_set_read_timeout(link, saved) : 0;
    if (read_rc != 0) {
        f.code = ERR_WM_TIMEOUT;
        return report_read_failure(buffer, f);
    }
    if (rc != 0) {
        f.code = rc;
        return report_read_failure(buffer, f);
    }
    buffer->length = 1;
    const std::uint8_t first = buffer->data[0];

    switch (kind) {
    case WM_RESP_ACK:
        if (first == WM_ACK)
            return 0;
        if (first == WM_NAK) {
            f.code = ERR_WM_NAK;
            std::snprintf(f.detail, sizeof f.detail, "WM_RESP_ACK: received NAK");
        } else {
            f.code = ERR_WM_READ;
            std::snprintf(f.detail, sizeof f.detail,
                          "WM_RESP_ACK: received 0x%02X instead of ACK or NAK", first);
        }
        return report_read_failure(buffer, f);
    case WM_RESP_READ:
        if (resp_len < 1 || resp_len > WM_MAX_REPLY) {
            f.code = ERR_WM_READ;
            std::snprintf(f.detail, sizeof f.detail, "WM_RESP_READ: invalid respLen = %d", resp_len);
            return report_read_failure(buffer, f);
        }
        if (!reserve(buffer, resp_len)) {
            f.code = ERR_NO_MEM;
            return report_read_failure(buffer, f);
        }
        buffer->data[0] = first;
        if (!read_bytes(link, buffer, resp_len,
                        "WM_RESP_READ: sio_read_data failed reading response byte %d of %d",
                        resp_len, f))
            return report_read_failure(buffer, f);
        return 0;
    case WM_RESP_READ_ACK:
        if (resp_len < 1 || resp_len >= WM_MAX_REPLY) {
            f.code = ERR_WM_READ;
            std::snprintf(f.detail, sizeof f.detail, "WM_RESP_READ_ACK: invalid respLen = %d",
                          resp_len);
            return report_read_failure(buffer, f);
        }
        if (!reserve(buffer, resp_len + 1)) {
            f.code = ERR_NO_MEM;
            return report_read_failure(buffer, f);
        }
        buffer->data[0] = first;
        if (!read_bytes(link, buffer, resp_len + 1,
                        "WM_RESP_READ_ACK: sio_read_data failed reading response char %d of %d",
                        resp_len + 1, f) ||
            judge_last("WM_RESP_READ_ACK", buffer->data[resp_len], f) != 0)
            return report_read_failure(buffer, f);
        return 0;
    case WM_RESP_SIZE_READ_ACK: {
        if (!read_bytes(link, buffer, 4,
                        "WM_RESP_SIZE_READ_ACK: sio_read_data failed reading byte %d of %d", 4, f))
            return report_read_failure(buffer, f);
        const std::uint32_t items = le32(buffer->data);
        // The device's count decides the size: refuse what no reply can be
        // before allocating or reading a byte of it.
        const std::int64_t total = static_cast<std::int64_t>(resp_len) +
                                   static_cast<std::int64_t>(item_size) * items + 5;
        if (resp_len < 0 || item_size < 0 || total > WM_MAX_REPLY) {
            f.code = ERR_WM_READ;
            std::snprintf(f.detail, sizeof f.detail,
                          "WM_RESP_SIZE_READ_ACK: invalid reply size, respLen = %d, itemSize = %d, "
                          "count = %u",
                          resp_len, item_size, items);
            return report_read_failure(buffer, f);
        }
        const auto total32 = static_cast<std::int32_t>(total);
        if (!reserve(buffer, total32)) {
            f.code = ERR_NO_MEM;
            return report_read_failure(buffer, f);
        }
        std::memcpy(buffer->data, &items, sizeof items);
        buffer->length = 4;
        if (!read_bytes(link, buffer, total32,
                        "WM_RESP_SIZE_READ_ACK: sio_read_data failed reading byte %d of %d", total32,
                        f) ||
            judge_last("WM_RESP_SIZE_READ_ACK", buffer->data[total32 - 1], f) != 0)
            return report_read_failure(buffer, f);
        return 0;
    }
    default:
        buffer->length = 0;
        return 0;
    }
}

int wm_comm_write_rd(sio_port *link, const char *command, wm_buffer *buffer, int32_t resp_len,
                     int32_t item_size, int32_t kind, int32_t timeout_s)
{
    int rc = wm_comm_write(link, command);
    if (rc != 0)
        return rc;
    rc = wm_comm_read(link, buffer, resp_len, item_size, kind, timeout_s);
    if (rc != 0) {
        char stamp[U_TIME_TEXT_SIZE];
        u_time_stamp(stamp);
        u_print_hook()("%s %s: error reading response to command \"%s\": %s\n", stamp,
                       "wm_comm_write_rd", command != nullptr ? command : "", err_name(rc));
    }
    return rc;
}

int wm_get_laser(sio_port *link, uint32_t *word)
{
    std::uint8_t data[4] = {};
    const int rc = query(link, "LO?", 4, data);
    if (rc == 0 && word != nullptr)
        *word = le32(data);
    return rc;
}

int wm_set_laser(sio_port *link, int32_t on)
{
    char command[16];
    std::snprintf(command, sizeof command, "LO=%d", on != 0 ? 1 : 0);
    return command_with_ack(link, command);
}

int wm_set_laser_with_wait(sio_port *link, int32_t on)
{
    const bool want_on = on != 0;
    int rc = wm_set_laser(link, on);
    if (rc != 0)
        return rc;
    for (int poll = 1; poll <= kLaserPolls; ++poll) {
        vx::platform::sleep_ms(kLaserPollMs);
        std::uint32_t word = 0;
        rc = wm_get_laser(link, &word);
        if (rc != 0)
            return rc;
        if (((word & kLaserOnBit) != 0) == want_on)
            return 0;
        if (poll < kLaserPolls && u_abort_check(nullptr) != 0)
            return ERR_DUNEPORT_ABORTED;
    }
    u_print_hook()("%s: timeout waiting for laser to switch %s\n", "wm_set_laser_with_wait",
                   want_on ? "ON" : "OFF");
    return ERR_WM_LASER_CONTROL_TIMEOUT;
}

int wm_get_status(sio_port *link, uint32_t words[9])
{
    std::uint8_t data[36] = {};
    const int rc = query(link, "MS?", 36, data);
    if (rc == 0 && words != nullptr) {
        for (int i = 0; i < 9; ++i)
            words[i] = le32(data + 4 * i);
    }
    return rc;
}

int wm_set_cl(sio_port *link, double value)
{
    const double scaled = std::trunc(value * 10000000.0);
    // The device takes a 32-bit integer; a value beyond it is not a CL setting.
    if (!(scaled >= std::numeric_limits<std::int32_t>::min() &&
          scaled <= std::numeric_limits<std::int32_t>::max()))
        return ERR_PARAM_OUT_OF_RANGE;
    char command[32];
    std::snprintf(command, sizeof command, "CL=%d", static_cast<int>(scaled));
    return command_with_ack(link, command);
}

int wm_set_gain(sio_port *link, double gain)
{
    char command[352];
    std::snprintf(command, sizeof command, "SS=%f", gain);
    return command_with_ack(link, command);
}

int wm_set_ramp(sio_port *link, int32_t a, int32_t b, int32_t out[2])
{
    char command[40];
    std::snprintf(command, sizeof command, "RR=%d,%d", a, b);
    std::uint8_t data[8] = {};
    const int rc = query(link, command, 8, data);
    if (rc == 0 && out != nullptr) {
        out[0] = static_cast<std::int32_t>(le32(data));
        out[1] = static_cast<std::int32_t>(le32(data + 4));
    }
    return rc;
}

int wm_read_cal(sysInfo *instrument)
{
    if (instrument == nullptr)
        return ERR_INVALID_PARAM;
    sio_port *link = &instrument->wm.port;
    wm_cal_record &cal = instrument->wm.cal;
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    std::uint32_t status[9] = {};
    int rc = wm_get_status(link, status);
    if (rc != 0)
        return rc;
    cal.statusFlags = status[0];
    cal.statusWord1 = status[1];
    cal.statusWord2 = status[2];
    cal.statusWord7 = status[7];
    cal.capabilityBits = status[0] & kCapabilityMask;
    cal.calibrated = (status[0] & kCalibratedBit) != 0 ? 1 : 0;
    if (!cal.calibrated) {
        cal.calTime = 0;
        return 0;
    }
    cal.calTime = now - static_cast<std::int64_t>(status[6]);

    std::uint8_t constants[40] = {};
    bool full = (cal.capabilityBits & kFullCalBit) != 0;
    if (!full && (cal.capabilityBits & kCapabilityBit31) == 0) {
        std::uint32_t again[9] = {};
        rc = wm_get_status(link, again);
        if (rc != 0)
            return rc;
        cal.capabilityBits = again[0] & kCapabilityMask;
        full = (cal.capabilityBits & kFullCalBit) != 0;
    }
    rc = query(link, "CC?", full ? 40 : 4, constants);
    if (rc != 0)
        return rc;
    if (full) {
        for (int i = 0; i < 4; ++i) {
            cal.adcGain[i] = le_float(constants + 4 * i);
            cal.adcOffset[i] = le16(constants + 20 + 2 * i);
        }
        cal.systemGain = le_float(constants + 16);
        cal.phaseOffset01 = le_float(constants + 28);
        cal.phaseOffset12 = le_float(constants + 32);
        cal.phaseOffset23 = le_float(constants + 36);
    } else {
        for (int i = 0; i < 4; ++i) {
            cal.adcGain[i] = 0;
            cal.adcOffset[i] = 0;
        }
        cal.systemGain = le_float(constants);
        cal.phaseOffset01 = 0;
        cal.phaseOffset12 = 0;
        cal.phaseOffset23 = 0;
    }
    // The monitor reports its tuning limits in the units the ramp checks use.
    cal.minTuneRange = 0;
    cal.maxTuneRange = le_float(reinterpret_cast<const std::uint8_t *>(&status[3]));
    cal.minTuneRate = le_float(reinterpret_cast<const std::uint8_t *>(&status[4]));
    cal.maxTuneRate = le_float(reinterpret_cast<const std::uint8_t *>(&status[5]));
    return 0;
}

int wm_print_cal(const sysInfo *instrument)
{
    if (instrument == nullptr)
        return ERR_INVALID_PARAM;
    const wm_cal_record &cal = instrument->wm.cal;
    if (!cal.calibrated) {
        u_print_hook()("Wave monitor not calibrated\n");
        return 0;
    }
    char when[U_TIME_TEXT_SIZE];
    u_format_time(cal.calTime, when);
    u_print_hook()("Wave monitor calibrated %s\n", when);
    if ((cal.capabilityBits & kFullCalBit) != 0) {
        static const char kLetters[] = "ABCD";
        for (int i = 0; i < 4; ++i)
            u_print_hook()("ADC Gain %c : %f\n", kLetters[i], cal.adcGain[i]);
        for (int i = 0; i < 4; ++i)
            u_print_hook()("ADC Offs %c : %u\n", kLetters[i], cal.adcOffset[i]);
        u_print_hook()("Phs Offs 01: %f\n", cal.phaseOffset01);
        u_print_hook()("Phs Offs 12: %f\n", cal.phaseOffset12);
        u_print_hook()("Phs Offs 23: %f\n", cal.phaseOffset23);
    }
    u_print_hook()("System Gain: %f\n", cal.systemGain);
    return 0;
}

int wm_verify_ramp_in_limits(const sysInfo *instrument, const wm_ramp_request *ramp)
{
    if (instrument == nullptr || ramp == nullptr)
        return ERR_INVALID_PARAM;
    double max_range = 1.5e11;
    double max_rate = std::numeric_limits<double>::infinity();
    double min_rate = 0;
    if (wavelength_tuned(instrument->sysType)) {
        max_range = instrument->tune.maxRange;
        max_rate = instrument->tune.maxRate;
        min_rate = instrument->tune.minRate;
        if (instrument->sysType == 19 || instrument->sysType == 30) {
            const wm_cal_record &cal = instrument->wm.cal;
            if (!cal.calibrated) {
                max_range = 0;
                max_rate = 0;
                min_rate = 0;
            } else {
                max_range = std::min(max_range, cal.maxTuneRange);
                max_rate = std::min(max_rate, cal.maxTuneRate);
                min_rate = std::max(min_rate, cal.minTuneRate);
            }
        }
    }
    const char *name = "wm_verify_ramp_in_limits";
    if (ramp->range > max_range + kLimitTolerance) {
        u_print_hook()("%s: req_range = %g too large\n", name, ramp->range);
        return ERR_WM_TUNE_RANGE_TOO_LARGE;
    }
    const double rate = ramp->range / (ramp->buckets / instrument->camera.frameRate);
    if (rate > max_rate + kLimitTolerance) {
        u_print_hook()("%s: req_rate = %g too fast\n", name, rate);
        return ERR_WM_TUNE_RANGE_TOO_LARGE;
    }
    if (ramp->buckets > kMaxBuckets) {
        u_print_hook()("%s: req_buckets = %d is too big\n", name, ramp->buckets);
        return ERR_WM_NUM_BUCKETS_TOO_LARGE;
    }
    if (rate < min_rate - kLimitTolerance) {
        u_print_hook()("%s: req_rate = %g is too slow\n", name, rate);
        return ERR_WM_TUNE_RATE_TOO_SLOW;
    }
    return 0;
}

}  // extern "C"
