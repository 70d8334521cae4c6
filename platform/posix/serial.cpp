// POSIX serial ports: termios for the line, poll() for the comm-port time-outs.
// The descriptor is non-blocking; every transfer waits in poll() so that the
// interval and total time-outs behave as on Windows. What termios cannot hold
// (stop bits 1.5, RTS handshake, abort-on-error, XON/XOFF limits, mark and space
// parity, the time-outs) is kept per descriptor beside it.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>

#include "platform/serial.hpp"
#include "platform/time_scale.hpp"

namespace vx::platform {
namespace {

struct PortExtras {
    SerialSettings settings;
    SerialTimeouts timeouts;
};

struct Ports {
    std::mutex lock;
    std::map<int, PortExtras> by_fd;
};

Ports &ports()
{
    static Ports *p = new Ports;
    return *p;
}

bool extras_of(SerialHandle handle, PortExtras &out)
{
    Ports &p = ports();
    std::lock_guard<std::mutex> guard(p.lock);
    auto found = p.by_fd.find(static_cast<int>(handle));
    if (found == p.by_fd.end())
        return false;
    out = found->second;
    return true;
}

int fd_of(SerialHandle handle)
{
    return handle < 0 || handle > 0x7FFFFFFF ? -1 : static_cast<int>(handle);
}

struct BaudPair {
    std::uint32_t rate;
    speed_t code;
};

constexpr BaudPair kBauds[] = {
    {50, B50},       {75, B75},       {110, B110},     {134, B134},       {150, B150},
    {200, B200},     {300, B300},     {600, B600},     {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400},
};

bool baud_code(std::uint32_t rate, speed_t &code)
{
    for (const BaudPair &b : kBauds) {
        if (b.rate == rate) {
            code = b.code;
            return true;
        }
    }
    return false;
}

std::uint32_t baud_rate(speed_t code)
{
    for (const BaudPair &b : kBauds) {
        if (b.code == code)
            return b.rate;
    }
    return 0;
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until deadline, at least 0.
int remaining_ms(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// The settings of a freshly opened line, as termios has them.
SerialSettings settings_from_termios(const termios &tio)
{
    SerialSettings settings;
    settings.baud = baud_rate(cfgetospeed(&tio));
    switch (tio.c_cflag & CSIZE) {
    case CS5: settings.data_bits = 5; break;
    case CS6: settings.data_bits = 6; break;
    case CS7: settings.data_bits = 7; break;
    default: settings.data_bits = 8; break;
    }
    settings.parity = (tio.c_cflag & PARENB) == 0 ? 0 : ((tio.c_cflag & PARODD) ? 1 : 2);
    settings.stop_bits = (tio.c_cflag & CSTOPB) ? 2 : 0;
    settings.parity_check = (tio.c_iflag & INPCK) != 0;
    settings.out_x = (tio.c_iflag & IXON) != 0;
    settings.in_x = (tio.c_iflag & IXOFF) != 0;
    settings.cts_out_flow = (tio.c_cflag & CRTSCTS) != 0;
    settings.xon_char = tio.c_cc[VSTART];
    settings.xoff_char = tio.c_cc[VSTOP];
    return settings;
}

// When a transfer of count bytes must end under a total time-out of multiplier *
// count + constant ms (scaled); has_total is false when both are 0 (no limit).
Clock::time_point total_deadline(std::uint32_t multiplier, std::uint32_t constant,
                                 std::size_t count, bool &has_total)
{
    const std::uint64_t total = static_cast<std::uint64_t>(multiplier) * count + constant;
    has_total = total != 0;
    const auto ms = static_cast<std::uint32_t>(total > 0xFFFFFFFEu ? 0xFFFFFFFEu : total);
    return Clock::now() + std::chrono::milliseconds(has_total ? scaled_ms(ms) : 0);
}

}  // namespace

unsigned long serial_open(const char *name, SerialHandle &handle)
{
    handle = kInvalidSerial;
    if (name == nullptr || name[0] == '\0')
        return ENOENT;
    const int fd = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return static_cast<unsigned long>(errno);
    // A serial device only, and one user at a time: the advisory lock also keeps
    // out a second opener with root rights, which TIOCEXCL would let through.
    if (!isatty(fd)) {
        ::close(fd);
        return ENOTTY;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return EBUSY;
    }
    ioctl(fd, TIOCEXCL);
    // Raw from the start: no echo, no line editing, no CR/LF translation.
    termios tio{};
    PortExtras extras;
    if (tcgetattr(fd, &tio) == 0) {
        cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        tcsetattr(fd, TCSANOW, &tio);
        extras.settings = settings_from_termios(tio);
    }
    try {
        Ports &p = ports();
        std::lock_guard<std::mutex> guard(p.lock);
        p.by_fd[fd] = extras;
    } catch (...) {
        ::close(fd);
        return ENOMEM;
    }
    handle = fd;
    return 0;
}

bool serial_close(SerialHandle handle)
{
    const int fd = fd_of(handle);
    if (fd < 0)
        return false;
    {
        Ports &p = ports();
        std::lock_guard<std::mutex> guard(p.lock);
        p.by_fd.erase(fd);
    }
    return ::close(fd) == 0;
}

bool serial_set_queues(SerialHandle handle, std::uint32_t, std::uint32_t)
{
    // The kernel sizes a tty's queues itself; a valid port is all we can check.
    PortExtras extras;
    return extras_of(handle, extras);
}

bool serial_set_event_mask(SerialHandle handle, bool)
{
    PortExtras extras;
    return extras_of(handle, extras);
}

// The line as last set. termios cannot be read back for this: a pseudo-terminal,
// for one, always reports 8 bits without parity whatever was asked for.
bool serial_get_settings(SerialHandle handle, SerialSettings &settings)
{
    PortExtras extras;
    if (!extras_of(handle, extras))
        return false;
    settings = extras.settings;
    return true;
}

bool serial_set_settings(SerialHandle handle, const SerialSettings &settings)
{
    PortExtras extras;
    termios tio{};
    const int fd = fd_of(handle);
    speed_t speed;
    if (!extras_of(handle, extras) || tcgetattr(fd, &tio) != 0 || !baud_code(settings.baud, speed))
        return false;
    if (settings.data_bits < 5 || settings.data_bits > 8 || settings.parity > 4 ||
        settings.stop_bits > 2)
        return false;
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    tio.c_cflag = (tio.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | kSizes[settings.data_bits - 5];
    tio.c_cflag &= ~(PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    if (settings.parity != 0)
        tio.c_cflag |= PARENB;
    if (settings.parity == 1 || settings.parity == 3)
        tio.c_cflag |= PARODD;
    if (settings.parity >= 3)
        tio.c_cflag |= CMSPAR;
    if (settings.stop_bits != 0)
        tio.c_cflag |= CSTOPB;
    if (settings.cts_out_flow)
        tio.c_cflag |= CRTSCTS;
    tio.c_iflag &= ~static_cast<tcflag_t>(INPCK | IXON | IXOFF | IXANY);
    if (settings.parity_check)
        tio.c_iflag |= INPCK;
    if (settings.out_x)
        tio.c_iflag |= IXON;
    if (settings.in_x)
        tio.c_iflag |= IXOFF;
    tio.c_cc[VSTART] = settings.xon_char;
    tio.c_cc[VSTOP] = settings.xoff_char;
    if (tcsetattr(fd, TCSANOW, &tio) != 0)
        return false;
    Ports &p = ports();
    std::lock_guard<std::mutex> guard(p.lock);
    p.by_fd[fd].settings = settings;
    return true;
}

bool serial_get_timeouts(SerialHandle handle, SerialTimeouts &timeouts)
{
    PortExtras extras;
    if (!extras_of(handle, extras))
        return false;
    timeouts = extras.timeouts;
    return true;
}

bool serial_set_timeouts(SerialHandle handle, const SerialTimeouts &timeouts)
{
    Ports &p = ports();
    std::lock_guard<std::mutex> guard(p.lock);
    auto found = p.by_fd.find(fd_of(handle));
    if (found == p.by_fd.end())
        return false;
    found->second.timeouts = timeouts;
    return true;
}

bool serial_status(SerialHandle handle, SerialStatus &status)
{
    status = SerialStatus{};
    const int fd = fd_of(handle);
    int in = 0;
    int out = 0;
    if (fd < 0 || ioctl(fd, FIONREAD, &in) != 0)
        return false;
    if (ioctl(fd, TIOCOUTQ, &out) != 0)
        out = 0;
    // termios keeps no sticky line-error word: a parity or framing error
    // shows in the data (INPCK drops the byte), so none is ever pending here.
    status.in_queue = static_cast<std::uint32_t>(in);
    status.out_queue = static_cast<std::uint32_t>(out);
    return true;
}

bool serial_read(SerialHandle handle, void *buffer, std::size_t count, std::size_t &done)
{
    done = 0;
    PortExtras extras;
    if (!extras_of(handle, extras) || (buffer == nullptr && count != 0))
        return false;
    const int fd = fd_of(handle);
    const SerialTimeouts &t = extras.timeouts;
    auto *bytes = static_cast<unsigned char *>(buffer);
    // MAXDWORD interval with no totals: return at once with what is there.
    const bool immediate = t.read_interval == 0xFFFFFFFFu && t.read_total_constant == 0 &&
                           t.read_total_multiplier == 0;
    bool has_total = false;
    const Clock::time_point deadline =
        total_deadline(t.read_total_multiplier, t.read_total_constant, count, has_total);
    const bool has_interval = t.read_interval != 0 && !immediate;
    const int interval = has_interval ? static_cast<int>(scaled_ms(t.read_interval)) : -1;

    while (done < count) {
        int wait = -1;
        bool interval_bound = false;
        if (immediate) {
            wait = 0;
        } else {
            if (has_total)
                wait = remaining_ms(deadline);
            if (has_interval && done > 0 && (wait < 0 || interval < wait)) {
                wait = interval;
                interval_bound = true;
            }
        }
        pollfd pfd{fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, wait);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (ready == 0) {
            if (immediate || interval_bound || (has_total && remaining_ms(deadline) == 0))
                return true;
            continue;
        }
        const ssize_t got = ::read(fd, bytes + done, count - done);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
        } else if (got == 0) {
            return false;
        } else if (errno != EAGAIN && errno != EINTR) {
            return false;
        }
    }
    return true;
}

bool serial_write(SerialHandle handle, const void *bytes, std::size_t count, std::size_t &done)
{
    done = 0;
    PortExtras extras;
    if (!extras_of(handle, extras) || (bytes == nullptr && count != 0))
        return false;
    const int fd = fd_of(handle);
    const SerialTimeouts &t = extras.timeouts;
    bool has_total = false;
    const Clock::time_point deadline =
        total_deadline(t.write_total_multiplier, t.write_total_constant, count, has_total);
    const auto *data = static_cast<const unsigned char *>(bytes);
    while (done < count) {
        const ssize_t put = ::write(fd, data + done, count - done);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        const int wait = has_total ? remaining_ms(deadline) : -1;
        if (has_total && wait == 0)
            return true;
        pollfd pfd{fd, POLLOUT, 0};
        if (::poll(&pfd, 1, wait) < 0 && errno != EINTR)
            return false;
    }
    return true;
}

bool serial_purge(SerialHandle handle, bool input, bool output)
{
    const int fd = fd_of(handle);
    if (fd < 0)
        return false;
    if (!input && !output)
        return true;
    return tcflush(fd, input && output ? TCIOFLUSH : (input ? TCIFLUSH : TCOFLUSH)) == 0;
}

bool serial_set_dtr(SerialHandle handle, bool on)
{
    const int fd = fd_of(handle);
    if (fd < 0)
        return false;
    int bits = TIOCM_DTR;
    if (ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0)
        return true;
    // A pseudo-terminal has no modem lines: nothing to raise or drop.
    return errno == ENOTTY || errno == EINVAL;
}

}  // namespace vx::platform
