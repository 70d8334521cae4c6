/*
 * Implements the C sio_ calls over SerialLine objects that the transport opens. sio_open keeps
 * each line in a process-wide map keyed by the handle it stores in the sio_port record. Every
 * other call looks the line up there and holds a shared_ptr for its length, so sio_close can unmap
 * a line another thread is still using. sio_init, called after sio_open, sets the format, flow
 * control and time-outs. Failures come back as catalogue codes, but sio_send_data, sio_read_data
 * and sio_in_count return 1.
 */
#include "devices/serial_port.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/number_text.hpp"
#include "core/print.h"
#include "core/trim.hpp"
#include "devices/serial_transport.hpp"
#include "platform/clock.hpp"

namespace {

using vx::devices::SerialLine;
using vx::devices::SerialSettings;
using vx::devices::SerialStatus;
using vx::devices::SerialTimeouts;

// Requested in sio_open as both the input and the output queue size.
constexpr std::uint32_t kQueueBytes = 4096;
// Read time-out, in milliseconds, for each one-byte read of sio_clear_buffer; together with
// kMaxDrainRounds it bounds the drain to 1000 rounds of a purge and a short read.
constexpr std::uint32_t kDrainTimeoutMs = 100;
// A device that never stops talking must not keep sio_clear_buffer forever.
constexpr int kMaxDrainRounds = 1000;

// The open lines by the handle their port records hold.
struct OpenLines {
    std::mutex lock;
    std::map<vx_handle, std::shared_ptr<SerialLine>> by_handle;
};

OpenLines &open_lines()
{
    static OpenLines *lines = new OpenLines;
    return *lines;
}

// The line of an open port record, or null.
std::shared_ptr<SerialLine> line_of(const sio_port *port)
{
    if (port == nullptr || port->handle == VX_INVALID_HANDLE)
        return nullptr;
    return vx::devices::serial_line_of(port->handle);
}

bool is_mode_word(const char *text)
{
    static const char *const kModes[] = {"r", "r+", "w", "w+", "a", "a+"};
    for (const char *m : kModes) {
        if (std::strcmp(text, m) == 0)
            return true;
    }
    return false;
}

// The whole text as one number, read without the C locale.
bool whole_int(const std::string &text, long &value)
{
    const char *end = text.data() + text.size();
    std::int64_t v = 0;
    if (text.empty() || vx::scan_integer(text.data(), end, v) != end || v < -2147483647 ||
        v > 2147483647)
        return false;
    value = static_cast<long>(v);
    return true;
}

bool whole_real(const std::string &text, double &value)
{
    const char *end = text.data() + text.size();
    return !text.empty() && vx::scan_real(text.data(), end, value) == end;
}

// "baud,bits,parity,stop" into settings; 0 or the code of the first bad part.
int parse_line_settings(const char *text, SerialSettings &s)
{
    std::vector<std::string> parts;
    std::string rest = text;
    for (;;) {
        const auto comma = rest.find(',');
        parts.emplace_back(vx::trim(std::string_view(rest).substr(0, comma), " \t\r\n"));
        if (comma == std::string::npos)
            break;
        rest.erase(0, comma + 1);
    }
    if (parts.size() < 4)
        return ERR_INVALID_PARAM;

    static const long kBauds[] = {150,  300,   600,   1200,  2400,  4800,
                                  9600, 19200, 38400, 57600, 115200};
    long baud = 0;
    bool baud_ok = whole_int(parts[0], baud);
    // The baud must parse and be one of the listed rates, so 14400 is refused.
    if (baud_ok) {
        baud_ok = false;
        for (long b : kBauds)
            baud_ok = baud_ok || b == baud;
    }
    if (!baud_ok)
        return ERR_INVALID_PARAM;
    long bits = 0;
    if (!whole_int(parts[1], bits) || bits < 5 || bits > 8)
        return ERR_INVALID_PARAM;
    // A parity part that does not start with a digit, such as "N" or "-1", is out of range, while
    // "3" or "2x" is invalid.
    if (parts[2].empty() || parts[2][0] < '0' || parts[2][0] > '9')
        return ERR_PARAM_OUT_OF_RANGE;
    long parity = 0;
    if (!whole_int(parts[2], parity) || parity > 2)
        return ERR_INVALID_PARAM;
    if (parts[3].empty())
        return ERR_INVALID_PARAM;
    double stop = 0;
    if (!whole_real(parts[3], stop) || (stop != 1.0 && stop != 1.5 && stop != 2.0))
        return ERR_PARAM_OUT_OF_RANGE;

    s.baud = static_cast<std::uint32_t>(baud);
    s.data_bits = static_cast<std::uint8_t>(bits);
    s.parity = static_cast<std::uint8_t>(parity);
    s.parity_check = parity != 0;
    s.stop_bits = stop == 1.0 ? 0 : (stop == 1.5 ? 1 : 2);
    return 0;
}

// Reads the settings, lets change() edit them and writes them back.
template <typename Change>
int edit_settings(sio_port *port, Change change)
{
    const std::shared_ptr<SerialLine> line = line_of(port);
    if (line == nullptr)
        return ERR_SERIAL_NOT_OPEN;
    SerialSettings s;
    if (!line->get_settings(s))
        return ERR_CANT_GET_SERIAL;
    change(s);
    if (!line->set_settings(s))
        return ERR_CANT_SET_SERIAL;
    return 0;
}

int set_xon_xoff(sio_port *port, bool on)
{
    return edit_settings(port, [on](SerialSettings &s) {
        s.out_x = on;
        s.in_x = on;
        s.xon_char = 0x11;
        s.xoff_char = 0x13;
        s.xon_limit = 100;
        s.xoff_limit = 3996;
    });
}

// The code of a setter given a value it cannot take.
int refused_value(const sio_port *port)
{
    return line_of(port) != nullptr ? ERR_CANT_SET_SERIAL : ERR_SERIAL_NOT_OPEN;
}

}  // namespace

namespace vx::devices {

std::shared_ptr<SerialLine> serial_line_of(vx_handle handle)
{
    OpenLines &lines = open_lines();
    // The copy returned under the lock keeps the line alive for the caller even if sio_close
    // removes it meanwhile.
    std::lock_guard<std::mutex> guard(lines.lock);
    const auto found = lines.by_handle.find(handle);
    return found != lines.by_handle.end() ? found->second : nullptr;
}

}  // namespace vx::devices

extern "C" {

int sio_open(const char *name, sio_port *port)
{
    if (port == nullptr)
        return ERR_CANT_OPEN_SERIAL;
    // Marked closed before anything can fail, so a failed open never leaves a handle in the
    // record.
    port->handle = VX_INVALID_HANDLE;
    std::shared_ptr<SerialLine> line = vx::devices::open_serial_line(name);
    if (line == nullptr)
        return ERR_CANT_OPEN_SERIAL;
    const vx_handle handle = line->handle();
    try {
        OpenLines &lines = open_lines();
        std::lock_guard<std::mutex> guard(lines.lock);
        if (!lines.by_handle.emplace(handle, line).second)
            return ERR_CANT_OPEN_SERIAL;
    } catch (const std::bad_alloc &) {
        return ERR_NO_MEM;
    }
    // From here on the port is open and registered, so a failure to set the queues or the event
    // mask still needs sio_close.
    port->handle = handle;
    if (!line->set_queues(kQueueBytes, kQueueBytes) || !line->set_event_mask(true))
        return ERR_CANT_SET_SERIAL;
    return 0;
}

// Needs a port from sio_open. Whatever the format, a nonzero flow turns on XON/XOFF both ways, and
// flow 0 uses CTS output flow with abort on error. Reads get a 2000 ms total constant, which
// sio_get_read_timeout reports as 2 seconds. Writes get 1000 ms, which is also the wait limit of
// sio_send_data.
int sio_init(sio_port *port, const char *settings, int flow)
{
    const std::shared_ptr<SerialLine> line = line_of(port);
    if (line == nullptr)
        return ERR_SERIAL_NOT_OPEN;
    const char *shown = settings != nullptr ? settings : "(null)";
    SerialSettings s;
    if (!line->get_settings(s)) {
        u_print_hook()("Com Settings Parameter: %s is Invalid.\n", shown);
        return ERR_CANT_GET_SERIAL;
    }
    // No text or a mode word gives 9600 baud, 8 data bits, no parity and stop code 0.
    if (settings == nullptr || is_mode_word(settings)) {
        if (settings != nullptr)
            u_print_hook()("Com Settings Parameter: %s is ignored.\n", settings);
        s.baud = 9600;
        s.data_bits = 8;
        s.parity = 0;
        s.stop_bits = 0;
        s.parity_check = false;
    } else {
        const int rc = parse_line_settings(settings, s);
        if (rc != 0) {
            u_print_hook()("Com Settings Parameter: %s is Invalid.\n", shown);
            return rc;
        }
    }
    s.binary = true;
    s.dtr_on = true;
    s.rts_handshake = true;
    s.xon_char = 0x11;
    s.xoff_char = 0x13;
    s.xon_limit = 100;
    s.xoff_limit = 3996;
    s.out_x = flow != 0;
    s.in_x = flow != 0;
    s.cts_out_flow = flow == 0;
    s.abort_on_error = flow == 0;

    SerialTimeouts t;
    t.read_interval = 100;
    t.read_total_multiplier = 0;
    t.read_total_constant = 2000;
    t.write_total_multiplier = 0;
    t.write_total_constant = 1000;
    // Time-outs are set first; if the settings then fail, the new time-outs stay in place.
    if (!line->set_timeouts(t) || !line->set_settings(s)) {
        u_print_hook()("Com Settings Parameter: %s is Invalid.\n", shown);
        return ERR_CANT_SET_SERIAL;
    }
    // A line without modem control (a pseudo-terminal) has no DTR to raise.
    line->set_dtr(true);
    return 0;
}

int sio_set_baud(sio_port *port, int32_t rate)
{
    // Any positive rate is passed on, unlike sio_init's fixed list; the line itself may still
    // refuse it, which gives ERR_CANT_SET_SERIAL.
    if (rate <= 0)
        return refused_value(port);
    return edit_settings(port, [rate](SerialSettings &s) { s.baud = static_cast<std::uint32_t>(rate); });
}

int sio_set_parity(sio_port *port, int32_t parity)
{
    // Codes up to 4 pass here, though sio_init's text form takes only 0 to 2.
    if (parity < 0 || parity > 4)
        return refused_value(port);
    return edit_settings(port, [parity](SerialSettings &s) {
        s.parity = static_cast<std::uint8_t>(parity);
        s.parity_check = parity != 0;
    });
}

int sio_set_data_bits(sio_port *port, int32_t bits)
{
    if (bits < 5 || bits > 8)
        return refused_value(port);
    return edit_settings(port, [bits](SerialSettings &s) { s.data_bits = static_cast<std::uint8_t>(bits); });
}

int sio_xon_xoff_on(sio_port *port)
{
    return set_xon_xoff(port, true);
}

int sio_xon_xoff_off(sio_port *port)
{
    return set_xon_xoff(port, false);
}

int sio_get_read_timeout(sio_port *port, int32_t *seconds)
{
    const std::shared_ptr<SerialLine> line = line_of(port);
    if (line == nullptr)
        return ERR_SERIAL_NOT_OPEN;
    SerialTimeouts t;
    if (seconds == nullptr || !line->get_timeouts(t))
        return ERR_CANT_GET_SERIAL;
    *seconds = static_cast<int32_t>(t.read_total_constant / 1000);
    return 0;
}

int sio_set_read_timeout(sio_port *port, int32_t seconds)
{
    const std::shared_ptr<SerialLine> line = line_of(port);
    if (line == nullptr)
        return ERR_SERIAL_NOT_OPEN;
    SerialTimeouts t;
    // 4294967 is the largest count of seconds whose milliseconds fit in 32 bits: 4294967 * 1000 =
    // 4294967000. Zero passes, and only the total constant changes.
    if (seconds < 0 || seconds > 4294967 || !line->get_timeouts(t))
        return ERR_CANT_SET_SERIAL;
    t.read_total_constant = static_cast<std::uint32_t>(seconds) * 1000u;
    return line->set_timeouts(t) ? 0 : ERR_CANT_SET_SERIAL;
}

// Returns 1 for a closed port, bad arguments, or a failed or short write, with *written telling
// how many bytes went.
int sio_send_data(sio_port *port, const void *bytes, int32_t count, int32_t *written)
{
    if (written != nullptr)
        *written = 0;
    const std::shared_ptr<SerialLine> line = line_of(port);
    if (line == nullptr || count < 0 || (bytes == nullptr && count > 0))
        return 1;
    std::size_t done = 0;
    const bool ok = line->write(bytes, static_cast<std::size_t>(count), done);
    if (written != nullptr)
        *written = static_cast<int32_t>(done);
    if (!ok || done != static_cast<std::size_t>(count))
        return 1;
    // Wait until the bytes have left, but no longer than a write may take: a line
    // held by flow control must not hang the caller.
    SerialTimeouts t;
    // With sio_init's 1000 ms the loop polls at most 1000 times, 1 ms apart; a failed status or
    // reported errors end it early, and the call returns 0 either way.
    const std::uint32_t limit =
        line->get_timeouts(t) && t.write_total_constant != 0 ? t.write_total_constant : 1000;
    for (std::uint32_t waited = 0; waited < limit; ++waited) {
        SerialStatus st;
        if (!line->status(st) || st.out_queue == 0 || st.errors != 0)
            break;
        vx::platform::sleep_ms(1);
    }
    return 0;
}

// A full read still returns 1 if either status call fails. The read's own result is ignored and
// only the count matters, so a short read returns 1 with *read telling how many bytes came.
int sio_read_data(sio_port *port, void *buffer, int32_t count, int32_t *read)
{
    if (read != nullptr)
        *read = 0;
    const std::shared_ptr<SerialLine> line = line_of(port);
    if (line == nullptr || count < 0 || (buffer == nullptr && count > 0))
        return 1;
    SerialStatus st;
    bool status_ok = line->status(st);
    std::size_t done = 0;
    line->read(buffer, static_cast<std::size_t>(count), done);
    status_ok = line->status(st) && status_ok;
    if (read != nullptr)
        *read = static_cast<int32_t>(done);
    return status_ok && done == static_cast<std::size_t>(count) ? 0 : 1;
}

int sio_in_count(sio_port *port, int32_t *count)
{
    if (count != nullptr)
        *count = 0;
    const std::shared_ptr<SerialLine> line = line_of(port);
    SerialStatus st;
    if (line == nullptr || !line->status(st))
        return 1;
    if (count != nullptr)
        *count = static_cast<int32_t>(st.in_queue);
    return 0;
}

// Each round purges, then waits up to kDrainTimeoutMs for one byte; a byte means the device is
// still sending, so the byte is thrown away and it goes round again. Returns 0 when a read comes
// back empty, and 1 when a purge fails or all 1000 rounds found data.
int sio_clear_buffer(sio_port *port)
{
    const std::shared_ptr<SerialLine> line = line_of(port);
    if (line == nullptr)
        return ERR_SERIAL_NOT_OPEN;
    SerialTimeouts saved;
    if (!line->get_timeouts(saved))
        return 1;
    SerialTimeouts drain = saved;
    drain.read_total_constant = kDrainTimeoutMs;
    line->set_timeouts(drain);
    int rc = 1;
    for (int round = 0; round < kMaxDrainRounds; ++round) {
        if (!line->purge(true, true))
            break;
        unsigned char byte = 0;
        std::size_t got = 0;
        line->read(&byte, 1, got);
        if (got == 0) {
            rc = 0;
            break;
        }
    }
    line->set_timeouts(saved);
    return rc;
}

// Taking the line out of the map first makes new lookups fail at once, while calls already holding
// the line keep it.
int sio_close(sio_port *port)
{
    std::shared_ptr<SerialLine> line;
    if (port != nullptr && port->handle != VX_INVALID_HANDLE) {
        OpenLines &lines = open_lines();
        std::lock_guard<std::mutex> guard(lines.lock);
        const auto found = lines.by_handle.find(port->handle);
        if (found != lines.by_handle.end()) {
            line = std::move(found->second);
            lines.by_handle.erase(found);
        }
    }
    if (line == nullptr)
        return ERR_SERIAL_NOT_OPEN;
    port->handle = VX_INVALID_HANDLE;
    line->set_event_mask(false);
    line->set_dtr(false);
    line->purge(true, true);
    // Another thread may be amid an operation on the line (the device table's
    // worker polls registered ports): then the line closes when that ends.
    if (line.use_count() > 1)
        return 0;
    return line->close() ? 0 : ERR_CANT_CLOSE_SERIAL;
}

int sio_get_state(sio_port *port, sio_state *state)
{
    const std::shared_ptr<SerialLine> line = line_of(port);
    if (line == nullptr)
        return ERR_SERIAL_NOT_OPEN;
    SerialSettings s;
    if (state == nullptr || !line->get_settings(s))
        return ERR_CANT_GET_SERIAL;
    // Zeroing first means anything in the record not copied below, padding included, reads as
    // zero.
    std::memset(state, 0, sizeof *state);
    state->baud = s.baud;
    state->dataBits = s.data_bits;
    state->parity = s.parity;
    state->stopBits = s.stop_bits;
    state->parityCheck = s.parity_check;
    state->binary = s.binary;
    state->dtrOn = s.dtr_on;
    state->rtsHandshake = s.rts_handshake;
    state->outX = s.out_x;
    state->inX = s.in_x;
    state->ctsOutFlow = s.cts_out_flow;
    state->abortOnError = s.abort_on_error;
    state->xonChar = s.xon_char;
    state->xoffChar = s.xoff_char;
    state->xonLimit = s.xon_limit;
    state->xoffLimit = s.xoff_limit;
    return 0;
}

int sio_set_state(sio_port *port, const sio_state *state)
{
    const std::shared_ptr<SerialLine> line = line_of(port);
    if (line == nullptr)
        return ERR_SERIAL_NOT_OPEN;
    if (state == nullptr)
        return ERR_CANT_SET_SERIAL;
    // Built from the record alone, not edited from the current settings as edit_settings does;
    // nothing is range-checked here, so the line's set_settings decides what to refuse.
    SerialSettings s;
    s.baud = state->baud;
    s.data_bits = state->dataBits;
    s.parity = state->parity;
    s.stop_bits = state->stopBits;
    s.parity_check = state->parityCheck != 0;
    s.binary = state->binary != 0;
    s.dtr_on = state->dtrOn != 0;
    s.rts_handshake = state->rtsHandshake != 0;
    s.out_x = state->outX != 0;
    s.in_x = state->inX != 0;
    s.cts_out_flow = state->ctsOutFlow != 0;
    s.abort_on_error = state->abortOnError != 0;
    s.xon_char = state->xonChar;
    s.xoff_char = state->xoffChar;
    s.xon_limit = state->xonLimit;
    s.xoff_limit = state->xoffLimit;
    return line->set_settings(s) ? 0 : ERR_CANT_SET_SERIAL;
}

}  // extern "C"
