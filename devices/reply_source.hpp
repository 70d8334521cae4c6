// Where the reply readers of the serial protocols (the instrument-board link, the
// wave monitor) take their bytes from: the port, or a span of bytes held in
// memory. The readers decode the same way from either, so a fuzz target feeds a
// reader the bytes a device might send without a line in between.
//
// A reply starts with a byte that may be long in coming (the board's count byte,
// the monitor's first reply byte) and goes on under the line's own time-outs.
#ifndef VEXA_DEVICES_REPLY_SOURCE_HPP
#define VEXA_DEVICES_REPLY_SOURCE_HPP

#include <cstddef>
#include <cstdint>
#include <span>

#include "devices/serial_port.h"

namespace vx::devices {

class ReplySource {
public:
    // first(): no byte came in time.
    static constexpr int kNoByte = -1;

    // The byte that opens a reply (or a board frame): 0, kNoByte, or the
    // catalogue code of a port that could not be set up for the wait.
    virtual int first(std::uint8_t &byte) = 0;
    // count more bytes; false when they did not all come.
    virtual bool next(std::uint8_t *bytes, std::int32_t count) = 0;

protected:
    ~ReplySource() = default;
};

// Bytes in memory: the reply is what they hold, and it ends where they end.
class SpanSource final : public ReplySource {
public:
    explicit SpanSource(std::span<const std::uint8_t> bytes) : rest_(bytes) {}

    int first(std::uint8_t &byte) override
    {
        return next(&byte, 1) ? 0 : kNoByte;
    }
    bool next(std::uint8_t *bytes, std::int32_t count) override;

private:
    std::span<const std::uint8_t> rest_;
};

// An open port. The opening byte is waited for up to first_timeout_s seconds
// (the port's read time-out is changed for it and put back); the others come
// under the port's own time-outs.
class PortSource final : public ReplySource {
public:
    PortSource(sio_port *port, std::int32_t first_timeout_s)
        : port_(port), first_timeout_s_(first_timeout_s)
    {
    }

    int first(std::uint8_t &byte) override;
    bool next(std::uint8_t *bytes, std::int32_t count) override;

private:
    sio_port *port_;
    std::int32_t first_timeout_s_;
};

}  // namespace vx::devices

#endif
