/*
 * Drives the wave monitor over its serial link. Each command goes out as text followed by a
 * separate carriage return, and read_wm_reply collects the reply into a wm_buffer. query and
 * command_with_ack wrap wm_comm_write_rd for the data-then-ACK and ACK-only shapes used here, and
 * their callers decode the little-endian bytes. wm_read_cal fills the calibration record that
 * wm_verify_ramp_in_limits reads for system types 19 and 30, so their limits reflect the monitor
 * only after wm_read_cal has run.
 */
#include "devices/wave_monitor.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

#include "core/byte_order.hpp"
#include "core/errors.h"
#include "core/hooks.h"
#include "core/memory.h"
#include "core/print.h"
#include "core/timing.h"
#include "devices/serial_setup.hpp"
#include "devices/wave_monitor_reply.hpp"
#include "instrument/sysinfo.h"
#include "platform/clock.hpp"

namespace {

constexpr int32_t kMonitorBaud = 115200;
// Read time-out used when the caller passes less than 1 second, such as 0 or -5.
constexpr int32_t kDefaultTimeoutSeconds = 10;
constexpr int kLaserPolls = 10;
constexpr std::uint32_t kLaserPollMs = 1000;
constexpr std::uint32_t kLaserOnBit = 1u << 15;
constexpr std::uint32_t kCalibratedBit = 1u << 0;
// Bit 30 of status word 0 chooses the 40-byte constants reply in wm_read_cal and the detailed
// printout in wm_print_cal.
constexpr std::uint32_t kFullCalBit = 1u << 30;
// When bit 30 and bit 31 are both clear, wm_read_cal asks for the status once more before choosing
// the constants reply.
constexpr std::uint32_t kCapabilityBit31 = 1u << 31;
constexpr std::uint32_t kCapabilityMask = 0xF0000000u;
constexpr double kLimitTolerance = 0.001;
constexpr int32_t kMaxBuckets = 3800;

// A command: its two letters and "=", then numbers written without the C
// library's locale (a host running with a decimal comma must still send
// "SS=1.500000").
class Command {
public:
    explicit Command(const char *head) { append(head); }

    Command &append(const char *text)
    {
        // Text that does not fit the 351 usable bytes is cut off, so the terminating null always
        // has room.
        const std::size_t n = std::min(std::strlen(text), sizeof text_ - 1 - length_);
        std::memcpy(text_ + length_, text, n);
        length_ += n;
        text_[length_] = '\0';
        return *this;
    }
    // printf's %d.
    Command &integer(std::int64_t value) { return put(std::to_chars(end(), limit(), value)); }
    // printf's %f: six decimals.
    Command &fixed(double value)
    {
        // Precision 6 gives the same digits as printf's %f, but to_chars ignores the locale, so
        // the decimal separator stays a dot.
        return put(std::to_chars(end(), limit(), value, std::chars_format::fixed, 6));
    }
    const char *text() const { return text_; }

private:
    char *end() { return text_ + length_; }
    char *limit() { return text_ + sizeof text_ - 1; }
    Command &put(std::to_chars_result r)
    {
        // When to_chars runs out of room it reports an error and the length stays put, so a number
        // that does not fit is dropped whole.
        if (r.ec == std::errc())
            length_ = static_cast<std::size_t>(r.ptr - text_);
        text_[length_] = '\0';
        return *this;
    }

    // Room for the widest %f of a double (309 digits and the decimals).
    char text_[352] = {};
    std::size_t length_ = 0;
};

// A query answered with resp_len data bytes and an ACK; data receives them.
int query(sio_port *link, const char *command, std::int32_t resp_len, std::uint8_t *data)
{
    wm_buffer reply{};
    // Expects resp_len data bytes and then an ACK; data must hold resp_len bytes and receives them
    // only on success, otherwise it keeps what it held.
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

// Leaves the buffer in its zeroed starting state, ready to collect another reply.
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
    // Every failure, including a null link, is printed with its own code but returned as
    // ERR_WM_COMM.
    const int rc = link == nullptr ? ERR_INVALID_PARAM
                                   : vx::devices::open_device_port(*link, port_name, kMonitorBaud);
    if (rc == 0)
        return 0;
    u_print_hook()("%s: error initializing device %s: %s\n", "wm_comm_open_fd",
                   port_name != nullptr ? port_name : "(null)", err_name(rc));
    return ERR_WM_COMM;
}

int wm_comm_close(sio_port *link)
{
    return link != nullptr ? sio_close(link) : 0;
}

int wm_flush_inp(sio_port *link)
{
    // sio_clear_buffer returns only 0 or 1; the 1 becomes the monitor's own code.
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
    // The carriage return goes in its own send after the text; a null or empty command still sends
    // it alone.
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
    if (link == nullptr || buffer == nullptr)
        return vx::devices::report_wm_read_failure(buffer, ERR_INVALID_PARAM, nullptr);
    // The first byte under the caller's time-out, the rest under the port's.
    vx::devices::PortSource source(link, timeout_s < 1 ? kDefaultTimeoutSeconds : timeout_s);
    return vx::devices::read_wm_reply(source, buffer, resp_len, item_size, kind);
}

int wm_comm_write_rd(sio_port *link, const char *command, wm_buffer *buffer, int32_t resp_len,
                     int32_t item_size, int32_t kind, int32_t timeout_s)
{
    int rc = wm_comm_write(link, command);
    if (rc != 0)
        return rc;
    rc = wm_comm_read(link, buffer, resp_len, item_size, kind, timeout_s);
    // Only read failures are printed here, with a time stamp; a write failure returned above and
    // was printed by wm_comm_write.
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
        *word = vx::load_le<std::uint32_t>(data);
    return rc;
}

int wm_set_laser(sio_port *link, int32_t on)
{
    return command_with_ack(link, Command("LO=").integer(on != 0 ? 1 : 0).text());
}

int wm_set_laser_with_wait(sio_port *link, int32_t on)
{
    const bool want_on = on != 0;
    int rc = wm_set_laser(link, on);
    if (rc != 0)
        return rc;
    // Each poll first sleeps a second, so the time-out code comes after about ten seconds and ten
    // laser queries.
    for (int poll = 1; poll <= kLaserPolls; ++poll) {
        vx::platform::sleep_ms(kLaserPollMs);
        std::uint32_t word = 0;
        rc = wm_get_laser(link, &word);
        if (rc != 0)
            return rc;
        // Succeeds once bit 15 matches the request: set when switching on, clear when switching
        // off.
        if (((word & kLaserOnBit) != 0) == want_on)
            return 0;
        // No abort check after the last poll, so that poll ends in the time-out message instead.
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
        // Word i comes from bytes 4i to 4i+3, little-endian; words is left untouched when the
        // query fails.
        for (int i = 0; i < 9; ++i)
            words[i] = vx::load_le<std::uint32_t>(data + 4 * i);
    }
    return rc;
}

int wm_set_cl(sio_port *link, double value)
{
    // Scales by ten million and truncates toward zero: 0.5 sends CL=5000000 and -1.23456789 sends
    // CL=-12345678.
    const double scaled = std::trunc(value * 10000000.0);
    // The device takes a 32-bit integer; a value beyond it is not a CL setting.
    if (!(scaled >= std::numeric_limits<std::int32_t>::min() &&
          scaled <= std::numeric_limits<std::int32_t>::max()))
        return ERR_PARAM_OUT_OF_RANGE;
    // Reached only for values inside the 32-bit range; the negated test also turns NaN away, so
    // the conversion is defined.
    return command_with_ack(link, Command("CL=").integer(static_cast<std::int64_t>(scaled)).text());
}

int wm_set_gain(sio_port *link, double gain)
{
    return command_with_ack(link, Command("SS=").fixed(gain).text());
}

int wm_set_ramp(sio_port *link, int32_t a, int32_t b, int32_t out[2])
{
    // For a 10 and b -3 this sends RR=10,-3; the 8-byte reply is two little-endian 32-bit
    // integers.
    const Command command = Command("RR=").integer(a).append(",").integer(b);
    std::uint8_t data[8] = {};
    const int rc = query(link, command.text(), 8, data);
    if (rc == 0 && out != nullptr) {
        out[0] = vx::load_le<std::int32_t>(data);
        out[1] = vx::load_le<std::int32_t>(data + 4);
    }
    return rc;
}

int wm_read_cal(sysInfo *instrument)
{
    if (instrument == nullptr)
        return ERR_INVALID_PARAM;
    sio_port *link = &instrument->wm.port;
    wm_cal_record &cal = instrument->wm.cal;
    // Read before the status query; status word 6 counts seconds before now, so now 1000000 and
    // word 6 of 3600 give calTime 996400.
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
    // An uncalibrated monitor changes only the status words, flags and calTime; gains, offsets and
    // tuning limits keep their earlier values.
    if (!cal.calibrated) {
        cal.calTime = 0;
        return 0;
    }
    cal.calTime = now - static_cast<std::int64_t>(status[6]);

    std::uint8_t constants[40] = {};
    bool full = (cal.capabilityBits & kFullCalBit) != 0;
    // With neither top capability bit set, status is asked again, but only the capability bits
    // come from the second reply.
    if (!full && (cal.capabilityBits & kCapabilityBit31) == 0) {
        std::uint32_t again[9] = {};
        rc = wm_get_status(link, again);
        if (rc != 0)
            return rc;
        cal.capabilityBits = again[0] & kCapabilityMask;
        full = (cal.capabilityBits & kFullCalBit) != 0;
    }
    // Full layout: four float gains at bytes 0-15, system gain at 16, four 16-bit offsets at
    // 20-27, three float phase offsets at 28-39; the short 4-byte reply is the system gain alone.
    rc = query(link, "CC?", full ? 40 : 4, constants);
    if (rc != 0)
        return rc;
    if (full) {
        for (int i = 0; i < 4; ++i) {
            cal.adcGain[i] = vx::load_le<float>(constants + 4 * i);
            cal.adcOffset[i] = vx::load_le<std::uint16_t>(constants + 20 + 2 * i);
        }
        cal.systemGain = vx::load_le<float>(constants + 16);
        cal.phaseOffset01 = vx::load_le<float>(constants + 28);
        cal.phaseOffset12 = vx::load_le<float>(constants + 32);
        cal.phaseOffset23 = vx::load_le<float>(constants + 36);
    } else {
        for (int i = 0; i < 4; ++i) {
            cal.adcGain[i] = 0;
            cal.adcOffset[i] = 0;
        }
        cal.systemGain = vx::load_le<float>(constants);
        cal.phaseOffset01 = 0;
        cal.phaseOffset12 = 0;
        cal.phaseOffset23 = 0;
    }
    // The monitor reports its tuning limits in the units the ramp checks use, as
    // single floats in status words already decoded to host order.
    cal.minTuneRange = 0;
    // bit_cast takes the word's raw bits as a float rather than converting its integer value; the
    // float then widens to double.
    cal.maxTuneRange = std::bit_cast<float>(status[3]);
    cal.minTuneRate = std::bit_cast<float>(status[4]);
    cal.maxTuneRate = std::bit_cast<float>(status[5]);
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
    // The detailed values print only when bit 30 chose the full constants reply; the short reply
    // set only the system gain.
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
    // Limits for any other system type: range up to 1.5e11, any rate from 0 up.
    double max_range = 1.5e11;
    double max_rate = std::numeric_limits<double>::infinity();
    double min_rate = 0;
    if (wavelength_tuned(instrument->sysType)) {
        max_range = instrument->tune.maxRange;
        max_rate = instrument->tune.maxRate;
        min_rate = instrument->tune.minRate;
        // Types 19 and 30 take the tighter of their own and the monitor's limits; an uncalibrated
        // monitor makes all three 0, so any range or rate above 0.001 fails.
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
    // Checks run in this order: range, fast rate, bucket count, slow rate; the first failure
    // decides the code.
    if (ramp->range > max_range + kLimitTolerance) {
        u_print_hook()("%s: req_range = %g too large\n", name, ramp->range);
        return ERR_WM_TUNE_RANGE_TOO_LARGE;
    }
    // Rate is range per second: buckets frames last buckets / frameRate seconds, so range 100 over
    // 200 buckets at 50 fps lasts 4 s, a rate of 25.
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
