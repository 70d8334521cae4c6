// The wave monitor's reply reader: the four reply shapes (devices/wave_monitor.h)
// collected into a wm_buffer, with the link's messages on failure. wm_comm_read
// runs it on the monitor's port; the span form runs it on bytes in memory, for
// fuzzing and for tests of the decoding alone.
#ifndef VEXA_DEVICES_WAVE_MONITOR_REPLY_HPP
#define VEXA_DEVICES_WAVE_MONITOR_REPLY_HPP

#include <cstdint>
#include <span>

#include "devices/reply_source.hpp"
#include "devices/wave_monitor.h"

namespace vx::devices {

// Reads one reply of kind into buffer exactly as wm_comm_read does after its
// checks: 0 or the catalogue code, the buffer emptied and the failure printed.
int read_wm_reply(ReplySource &source, wm_buffer *buffer, std::int32_t resp_len,
                  std::int32_t item_size, std::int32_t kind);

// The same on the bytes a monitor sent; the reply ends where they end.
int decode_wm_reply(std::span<const std::uint8_t> wire, wm_buffer *buffer, std::int32_t resp_len,
                    std::int32_t item_size, std::int32_t kind);

// Prints a failed read of the link ("<stamp> wm_comm_read: <code>[: detail]"),
// empties buffer and returns code.
int report_wm_read_failure(wm_buffer *buffer, int code, const char *detail);

}  // namespace vx::devices

#endif
