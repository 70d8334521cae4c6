/*
 * Takes reply bytes either from a span, consuming it from the front, or from a port through the
 * sio_ calls, where only the opening byte gets its own read time-out.
 */
#include "devices/reply_source.hpp"

#include <algorithm>

namespace vx::devices {

bool SpanSource::next(std::uint8_t *bytes, std::int32_t count)
{
    if (count < 0)
        return false;
    const auto wanted = static_cast<std::size_t>(count);
    const std::size_t n = std::min(wanted, rest_.size());
    std::copy_n(rest_.begin(), n, bytes);
    rest_ = rest_.subspan(n);
    return n == wanted;
}

int PortSource::first(std::uint8_t &byte)
{
    std::int32_t saved = 0;
    int rc = sio_get_read_timeout(port_, &saved);
    if (rc == 0 && saved != first_timeout_s_)
        rc = sio_set_read_timeout(port_, first_timeout_s_);
    if (rc != 0)
        return rc;
    std::int32_t got = 0;
    const int read_rc = sio_read_data(port_, &byte, 1, &got);
    // The saved time-out is put back whether or not the read worked; a failed read reports kNoByte
    // even if putting the time-out back also failed.
    rc = saved != first_timeout_s_ ? sio_set_read_timeout(port_, saved) : 0;
    if (read_rc != 0)
        return kNoByte;
    return rc;
}

bool PortSource::next(std::uint8_t *bytes, std::int32_t count)
{
    std::int32_t got = 0;
    return sio_read_data(port_, bytes, count, &got) == 0;
}

}  // namespace vx::devices
