// Win32 serial ports: the comm API. The time-outs are applied scaled and the
// values as set are kept beside the handle, so reading them back gives what the
// caller set whatever the time scale. The settings as last set are kept too, as
// the POSIX half keeps them: a driver may report a line otherwise than it took
// it (Wine on a pseudo-terminal always reports 8 bits without parity and fixed
// XON/XOFF limits), and callers read back what they set.
#include <windows.h>

#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/serial.hpp"
#include "platform/time_scale.hpp"

namespace vx::platform {
namespace {

// Values kept per open port: the time-outs as the caller gave them, before scaling, and the
// settings as last set. The settings stay empty until serial_set_settings succeeds.
struct PortExtras {
    SerialTimeouts timeouts;
    std::optional<SerialSettings> settings;
};

// Every port opened by serial_open, keyed by handle. The mutex guards the map across threads.
struct Ports {
    std::mutex lock;
    std::map<SerialHandle, PortExtras> by_handle;
};

Ports &ports()
{
    // Allocated once and never freed, so opening or closing a port during static destruction still
    // finds the map.
    static Ports *p = new Ports;
    return *p;
}

// Runs use(extras) on the port's kept values under the lock; false for a handle
// that is not open.
template <typename Use>
bool with_extras(SerialHandle handle, Use use)
{
    Ports &p = ports();
    std::lock_guard<std::mutex> guard(p.lock);
    auto found = p.by_handle.find(handle);
    if (found == p.by_handle.end())
        return false;
    // use runs with the lock held, so it must not call a function that takes the same lock.
    use(found->second);
    return true;
}

HANDLE native(SerialHandle handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

DWORD scaled(DWORD ms)
{
    // 0 and MAXDWORD carry meaning of their own and are not durations.
    return ms == 0 || ms == MAXDWORD ? ms : scaled_ms(ms);
}

}  // namespace

unsigned long serial_open(const char *name, SerialHandle &handle)
{
    handle = kInvalidSerial;
    if (name == nullptr || name[0] == '\0')
        return ERROR_FILE_NOT_FOUND;
    // COM10 and above are reachable only through the device namespace.
    std::string path = name;
    if (_strnicmp(name, "COM", 3) == 0)
        path = "\\\\.\\" + path;
    // Share mode 0 opens the port exclusively. With no overlapped flag, reads and writes on it are
    // synchronous.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError();
    // Map insertion can throw. The port is then closed again, so no open handle is left without an
    // entry.
    try {
        Ports &p = ports();
        std::lock_guard<std::mutex> guard(p.lock);
        // Assigns rather than inserts, so a handle value reused after an earlier close starts with
        // fresh extras.
        p.by_handle[reinterpret_cast<SerialHandle>(h)] = PortExtras{};
    } catch (...) {
        CloseHandle(h);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    handle = reinterpret_cast<SerialHandle>(h);
    return 0;
}

bool serial_close(SerialHandle handle)
{
    if (handle == kInvalidSerial)
        return false;
    {
        Ports &p = ports();
        std::lock_guard<std::mutex> guard(p.lock);
        // The entry is removed before the handle is closed, so once Windows can reuse the value,
        // no stale extras remain under it.
        p.by_handle.erase(handle);
    }
    return CloseHandle(native(handle)) != 0;
}

bool serial_set_queues(SerialHandle handle, std::uint32_t in_bytes, std::uint32_t out_bytes)
{
    return SetupComm(native(handle), in_bytes, out_bytes) != 0;
}

bool serial_set_event_mask(SerialHandle handle, bool rx_char)
{
    return SetCommMask(native(handle), rx_char ? EV_RXCHAR : 0) != 0;
}

bool serial_get_settings(SerialHandle handle, SerialSettings &settings)
{
    DCB dcb;
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    // The driver is asked first, so a handle that fails reports failure even when settings were
    // kept for it.
    if (!GetCommState(native(handle), &dcb))
        return false;
    bool kept = false;
    if (!with_extras(handle, [&](PortExtras &e) {
            kept = e.settings.has_value();
            if (kept)
                settings = *e.settings;
        }))
        return false;
    // Settings set earlier win over the driver's report; the DCB fields below are used only until
    // a set succeeds.
    if (kept)
        return true;
    settings.baud = dcb.BaudRate;
    settings.data_bits = dcb.ByteSize;
    settings.parity = dcb.Parity;
    settings.stop_bits = dcb.StopBits;
    settings.parity_check = dcb.fParity != 0;
    settings.binary = dcb.fBinary != 0;
    // Any DTR mode other than enable reads as off, handshake included. Likewise, RTS reads as
    // handshake only for exactly that mode.
    settings.dtr_on = dcb.fDtrControl == DTR_CONTROL_ENABLE;
    settings.rts_handshake = dcb.fRtsControl == RTS_CONTROL_HANDSHAKE;
    settings.out_x = dcb.fOutX != 0;
    settings.in_x = dcb.fInX != 0;
    settings.cts_out_flow = dcb.fOutxCtsFlow != 0;
    settings.abort_on_error = dcb.fAbortOnError != 0;
    settings.xon_char = static_cast<std::uint8_t>(dcb.XonChar);
    settings.xoff_char = static_cast<std::uint8_t>(dcb.XoffChar);
    settings.xon_limit = dcb.XonLim;
    settings.xoff_limit = dcb.XoffLim;
    return true;
}

bool serial_set_settings(SerialHandle handle, const SerialSettings &settings)
{
    DCB dcb;
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    // Starts from the current DCB, so fields that SerialSettings does not cover keep the driver's
    // values.
    if (!GetCommState(native(handle), &dcb))
        return false;
    dcb.BaudRate = settings.baud;
    dcb.ByteSize = settings.data_bits;
    dcb.Parity = settings.parity;
    dcb.StopBits = settings.stop_bits;
    dcb.fParity = settings.parity_check ? 1 : 0;
    dcb.fBinary = settings.binary ? 1 : 0;
    dcb.fDtrControl = settings.dtr_on ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    // Without handshake, RTS is held on rather than off.
    dcb.fRtsControl = settings.rts_handshake ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    dcb.fOutX = settings.out_x ? 1 : 0;
    dcb.fInX = settings.in_x ? 1 : 0;
    dcb.fOutxCtsFlow = settings.cts_out_flow ? 1 : 0;
    dcb.fAbortOnError = settings.abort_on_error ? 1 : 0;
    dcb.XonChar = static_cast<char>(settings.xon_char);
    dcb.XoffChar = static_cast<char>(settings.xoff_char);
    dcb.XonLim = settings.xon_limit;
    dcb.XoffLim = settings.xoff_limit;
    // Settings are kept only after SetCommState accepts them, so a rejected set leaves the
    // previous settings readable.
    return SetCommState(native(handle), &dcb) &&
           with_extras(handle, [&](PortExtras &e) { e.settings = settings; });
}

bool serial_get_timeouts(SerialHandle handle, SerialTimeouts &timeouts)
{
    // The driver is queried only to confirm the handle works. Its scaled values are discarded in
    // favour of the unscaled ones kept.
    COMMTIMEOUTS probe;
    return GetCommTimeouts(native(handle), &probe) &&
           with_extras(handle, [&](PortExtras &e) { timeouts = e.timeouts; });
}

bool serial_set_timeouts(SerialHandle handle, const SerialTimeouts &timeouts)
{
    COMMTIMEOUTS ct;
    // Each field is scaled on its own. A MAXDWORD interval with both read totals 0 keeps its
    // meaning of returning at once with whatever has arrived.
    ct.ReadIntervalTimeout = scaled(timeouts.read_interval);
    ct.ReadTotalTimeoutMultiplier = scaled(timeouts.read_total_multiplier);
    ct.ReadTotalTimeoutConstant = scaled(timeouts.read_total_constant);
    ct.WriteTotalTimeoutMultiplier = scaled(timeouts.write_total_multiplier);
    ct.WriteTotalTimeoutConstant = scaled(timeouts.write_total_constant);
    return SetCommTimeouts(native(handle), &ct) &&
           with_extras(handle, [&](PortExtras &e) { e.timeouts = timeouts; });
}

bool serial_status(SerialHandle handle, SerialStatus &status)
{
    status = SerialStatus{};
    DWORD errors = 0;
    COMSTAT stat;
    std::memset(&stat, 0, sizeof stat);
    // ClearCommError also clears the port's error state, so an error flag shows in one call and
    // not the next.
    if (!ClearCommError(native(handle), &errors, &stat))
        return false;
    status.errors = errors;
    status.in_queue = stat.cbInQue;
    status.out_queue = stat.cbOutQue;
    return true;
}

bool serial_read(SerialHandle handle, void *buffer, std::size_t count, std::size_t &done)
{
    DWORD got = 0;
    // Blocks as long as the time-outs set above allow; done may come back smaller than count.
    const BOOL ok = ReadFile(native(handle), buffer, static_cast<DWORD>(count), &got, nullptr);
    done = got;
    return ok != 0;
}

bool serial_write(SerialHandle handle, const void *bytes, std::size_t count, std::size_t &done)
{
    DWORD put = 0;
    const BOOL ok = WriteFile(native(handle), bytes, static_cast<DWORD>(count), &put, nullptr);
    done = put;
    return ok != 0;
}

bool serial_purge(SerialHandle handle, bool input, bool output)
{
    DWORD flags = 0;
    if (input)
        flags |= PURGE_RXABORT | PURGE_RXCLEAR;
    if (output)
        flags |= PURGE_TXABORT | PURGE_TXCLEAR;
    // A call that asks for nothing succeeds without touching the port. The abort flags also cancel
    // reads or writes in progress.
    return flags == 0 || PurgeComm(native(handle), flags) != 0;
}

bool serial_set_dtr(SerialHandle handle, bool on)
{
    // Changes the line at once. The kept settings are not updated, so serial_get_settings still
    // reports dtr_on as last set.
    return EscapeCommFunction(native(handle), on ? SETDTR : CLRDTR) != 0;
}

}  // namespace vx::platform
