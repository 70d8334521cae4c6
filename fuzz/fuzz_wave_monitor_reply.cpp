// The wave monitor's reply reader on whatever a monitor might send. The first
// four bytes choose the reply kind (byte 0), resp_len (bytes 1-2, little-endian,
// signed) and item_size (byte 3, signed); the rest is the line.
#include <cstdlib>
#include <span>

#include "core/byte_order.hpp"
#include "devices/wave_monitor.h"
#include "devices/wave_monitor_reply.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 4)
        return 0;
    vx::fuzz::quiet_library();
    const std::int32_t kind = data[0] % 6;
    const std::int32_t resp_len = vx::load_le<std::int16_t>(data + 1);
    const auto item_size = static_cast<std::int8_t>(data[3]);
    wm_buffer reply{};
    const int rc =
        vx::devices::decode_wm_reply(std::span(data + 4, size - 4), &reply, resp_len, item_size, kind);
    // A failure leaves nothing behind; a reply never claims more than its block.
    if ((rc != 0 && reply.length != 0) || reply.length < 0 || reply.length > reply.capacity ||
        reply.length > WM_MAX_REPLY)
        std::abort();
    wm_buffer_free(&reply);
    return 0;
}
