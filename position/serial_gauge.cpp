// The serial gauges (types 8 to 12), see serial_gauge.hpp.
#include "position/serial_gauge.hpp"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/errors.h"
#include "core/number_text.hpp"
#include "devices/serial_port.h"
#include "position/drivers.hpp"
#include "position/position.h"

namespace vx::position {

namespace {

// Rebuilds the port from the integer handle gauge_open stored in dmi.
sio_port port_of(const pi_dmi &dmi)
{
    sio_port p;
    p.handle = reinterpret_cast<vx_handle>(static_cast<std::intptr_t>(dmi.handle));
    return p;
}

// One request and its reply line (without the CR); 0 or ERR_POS_INSTR_COMM.
int ask(const pi_dmi &dmi, const std::string &request, std::string &reply)
{
    sio_port port = port_of(dmi);
    const std::string line = request + "\r";
    std::int32_t written = 0;
    if (sio_send_data(&port, line.data(), static_cast<std::int32_t>(line.size()), &written) != 0)
        return ERR_POS_INSTR_COMM;
    reply.clear();
    for (;;) {
        char c = 0;
        std::int32_t got = 0;
        // Reading one byte at a time stops at the terminator and leaves later bytes for the next
        // request; a failed or empty read ends the exchange.
        if (sio_read_data(&port, &c, 1, &got) != 0 || got != 1)
            return ERR_POS_INSTR_COMM;
        if (c == '\r' || c == '\n') {
            // A CR or LF before any text is skipped, so the LF of a CR LF pair left over does not
            // end this reply as empty.
            if (reply.empty())
                continue;
            break;
        }
        if (reply.size() >= gauge::kMaxLine) {
            // An over-long line is flushed from the port so its remainder is not taken as the next
            // reply.
            sio_clear_buffer(&port);
            return ERR_POS_INSTR_COMM;
        }
        reply.push_back(c);
    }
    // A reply starting "ERR " gives ERR_POS_INSTR_READ, with the line still in reply.
    return reply.compare(0, 4, "ERR ") == 0 ? ERR_POS_INSTR_READ : 0;
}

bool same_no_case(const std::string &a, const char *b)
{
    if (a.size() != std::strlen(b))
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace

int gauge_open(pi_dmi &dmi)
{
    sio_port port = SIO_PORT_CLOSED;
    int rc = sio_open(dmi.portName, &port);
    if (rc == 0)
        rc = sio_init(&port, nullptr, 1);
    if (rc == 0)
        rc = sio_xon_xoff_off(&port);
    if (rc != 0) {
        if (port.handle != VX_INVALID_HANDLE)
            sio_close(&port);
        return ERR_POS_INSTR_COMM;
    }
    // Stored before the identity check because ask reaches the port through dmi.
    dmi.handle = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(port.handle));
    std::string reply;
    rc = ask(dmi, "ID?", reply);
    const char *name = pi_type_name(dmi.devType);
    // The reply must be "ID " followed by the type's configuration name in any case, so type 9
    // also accepts its name in lower case.
    if (rc == 0 && (reply.compare(0, 3, "ID ") != 0 || name == nullptr || !same_no_case(reply.substr(3), name)))
        rc = ERR_POS_INSTR_COMM;
    // Any failure after opening closes the port and sets the handle back to -1.
    if (rc != 0)
        gauge_close(dmi);
    return rc;
}

int gauge_init(pi_dmi &dmi, std::int32_t argument)
{
    std::string reply;
    // Only count types get the caller's argument; type 9 always sends "INIT 0".
    const int rc = ask(dmi, "INIT " + std::to_string(gauge::reports_counts(dmi.devType) ? argument : 0), reply);
    return rc != 0 ? rc : (reply == "OK" ? 0 : ERR_POS_INSTR_COMM);
}

int gauge_read(pi_dmi &dmi, Reading &r)
{
    std::string reply;
    const int rc = ask(dmi, "POS?", reply);
    if (rc != 0)
        return rc;
    if (reply.compare(0, 4, "POS ") != 0)
        return ERR_POS_INSTR_COMM;
    const char *p = reply.c_str() + 4;
    const char *end = reply.c_str() + reply.size();
    if (gauge::reports_counts(dmi.devType)) {
        std::int64_t count = 0;
        // The whole remainder must be one integer that fits 32 bits; trailing text fails.
        if (vx::scan_integer(p, end, count) != end || count < INT32_MIN || count > INT32_MAX)
            return ERR_POS_INSTR_COMM;
        r.count = static_cast<std::int32_t>(count);
        // 12345 counts at a resolution of 1000 give 12.345 mm; type 9 leaves r.count unchanged.
        r.mm = static_cast<double>(count) / dmi.resolution;
    } else {
        double mm = 0;
        if (vx::scan_real(p, end, mm) != end)
            return ERR_POS_INSTR_COMM;
        r.mm = mm;
    }
    return 0;
}

int gauge_close(pi_dmi &dmi)
{
    if (dmi.handle == -1)
        return 0;
    sio_port port = port_of(dmi);
    // Cleared before closing, so a second call answers 0 without touching the port.
    dmi.handle = -1;
    return sio_close(&port);
}

}  // namespace vx::position
