#include "devices/wave_monitor_reply.hpp"

#include <cstdio>
#include <cstring>

#include "core/byte_order.hpp"
#include "core/errors.h"
#include "core/print.h"
#include "core/timing.h"
#include "datafiles/element_block.hpp"

namespace vx::devices {
namespace {

// Room for n bytes; the filled part is kept only when no new block is needed.
bool reserve(wm_buffer *buffer, std::int64_t n)
{
    if (n <= buffer->capacity)
        return true;
    if (!vx::fits_element_count(n))
        return false;
    return vx::resize_elements(buffer->data, buffer->capacity, n, true) == 0;
}

// The detail of a failure, for its message.
struct Detail {
    char text[160] = {};
};

// Reads bytes one at a time into buffer from its current length up to total.
// On failure fills detail with format (position from 1, then of_count), one of
// this file's literal texts.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
bool read_bytes(ReplySource &source, wm_buffer *buffer, std::int32_t total, const char *format,
                std::int32_t of_count, Detail &detail)
{
    while (buffer->length < total) {
        if (!source.next(buffer->data + buffer->length, 1)) {
            std::snprintf(detail.text, sizeof detail.text, format, buffer->length + 1, of_count);
            return false;
        }
        ++buffer->length;
    }
    return true;
}
#pragma GCC diagnostic pop

// The ACK or NAK that closes a reply: 0 or the code, with its detail.
int judge_last(const char *kind_name, std::uint8_t last, Detail &detail)
{
    if (last == WM_ACK)
        return 0;
    if (last == WM_NAK) {
        std::snprintf(detail.text, sizeof detail.text, "%s: received NAK", kind_name);
        return ERR_WM_NAK;
    }
    std::snprintf(detail.text, sizeof detail.text, "%s: received 0x%02X instead of ACK or NAK",
                  kind_name, last);
    return ERR_WM_READ;
}

// Kinds 2 and 3: resp_len data bytes, then (with an ACK) the closing byte.
int read_fixed(ReplySource &source, wm_buffer *buffer, std::int32_t resp_len, bool with_ack,
               Detail &detail)
{
    const char *name = with_ack ? "WM_RESP_READ_ACK" : "WM_RESP_READ";
    if (resp_len < 1 || resp_len + std::int64_t{with_ack} > WM_MAX_REPLY) {
        std::snprintf(detail.text, sizeof detail.text, "%s: invalid respLen = %d", name, resp_len);
        return ERR_WM_READ;
    }
    const std::int32_t total = resp_len + std::int32_t{with_ack};
    const std::uint8_t first = buffer->data[0];
    if (!reserve(buffer, total))
        return ERR_NO_MEM;
    buffer->data[0] = first;
    const char *format = with_ack ? "WM_RESP_READ_ACK: sio_read_data failed reading response char %d of %d"
                                  : "WM_RESP_READ: sio_read_data failed reading response byte %d of %d";
    if (!read_bytes(source, buffer, total, format, total, detail))
        return ERR_WM_READ;
    return with_ack ? judge_last(name, buffer->data[resp_len], detail) : 0;
}

// Kind 4: a little-endian item count N, resp_len + item_size * N bytes, then
// the ACK; the buffer keeps N in its first four bytes.
int read_counted(ReplySource &source, wm_buffer *buffer, std::int32_t resp_len,
                 std::int32_t item_size, Detail &detail)
{
    const char *format = "WM_RESP_SIZE_READ_ACK: sio_read_data failed reading byte %d of %d";
    if (!read_bytes(source, buffer, 4, format, 4, detail))
        return ERR_WM_READ;
    const auto items = vx::load_le<std::uint32_t>(buffer->data);
    // The device's count decides the size: refuse what no reply can be
    // before allocating or reading a byte of it.
    const std::int64_t total = static_cast<std::int64_t>(resp_len) +
                               static_cast<std::int64_t>(item_size) * items + 5;
    if (resp_len < 0 || item_size < 0 || total > WM_MAX_REPLY) {
        std::snprintf(detail.text, sizeof detail.text,
                      "WM_RESP_SIZE_READ_ACK: invalid reply size, respLen = %d, itemSize = %d, "
                      "count = %u",
                      resp_len, item_size, items);
        return ERR_WM_READ;
    }
    const auto total32 = static_cast<std::int32_t>(total);
    if (!reserve(buffer, total32))
        return ERR_NO_MEM;
    std::memcpy(buffer->data, &items, sizeof items);
    buffer->length = 4;
    if (!read_bytes(source, buffer, total32, format, total32, detail))
        return ERR_WM_READ;
    return judge_last("WM_RESP_SIZE_READ_ACK", buffer->data[total32 - 1], detail);
}

}  // namespace

int report_wm_read_failure(wm_buffer *buffer, int code, const char *detail)
{
    char stamp[U_TIME_TEXT_SIZE];
    u_time_stamp(stamp);
    u_print_hook()("%s %s: %s", stamp, "wm_comm_read", err_name(code));
    if (detail != nullptr && detail[0] != '\0')
        u_print_hook()(": %s\n", detail);
    else
        u_print_hook()("\n");
    if (buffer != nullptr)
        buffer->length = 0;
    return code;
}

int read_wm_reply(ReplySource &source, wm_buffer *buffer, std::int32_t resp_len,
                  std::int32_t item_size, std::int32_t kind)
{
    if (buffer == nullptr)
        return report_wm_read_failure(buffer, ERR_INVALID_PARAM, nullptr);
    buffer->length = 0;
    if (!reserve(buffer, 8))
        return report_wm_read_failure(buffer, ERR_NO_MEM, nullptr);
    const int first = source.first(buffer->data[0]);
    if (first != 0)
        return report_wm_read_failure(buffer, first == ReplySource::kNoByte ? ERR_WM_TIMEOUT : first,
                                      nullptr);
    buffer->length = 1;

    Detail detail;
    int rc = 0;
    switch (kind) {
    case WM_RESP_ACK: {
        const std::uint8_t byte = buffer->data[0];
        if (byte == WM_NAK) {
            rc = ERR_WM_NAK;
            std::snprintf(detail.text, sizeof detail.text, "WM_RESP_ACK: received NAK");
        } else if (byte != WM_ACK) {
            rc = ERR_WM_READ;
            std::snprintf(detail.text, sizeof detail.text,
                          "WM_RESP_ACK: received 0x%02X instead of ACK or NAK", byte);
        }
        break;
    }
    case WM_RESP_READ:
        rc = read_fixed(source, buffer, resp_len, false, detail);
        break;
    case WM_RESP_READ_ACK:
        rc = read_fixed(source, buffer, resp_len, true, detail);
        break;
    case WM_RESP_SIZE_READ_ACK:
        rc = read_counted(source, buffer, resp_len, item_size, detail);
        break;
    default:
        buffer->length = 0;
        break;
    }
    return rc == 0 ? 0 : report_wm_read_failure(buffer, rc, detail.text);
}

int decode_wm_reply(std::span<const std::uint8_t> wire, wm_buffer *buffer, std::int32_t resp_len,
                    std::int32_t item_size, std::int32_t kind)
{
    SpanSource source(wire);
    return read_wm_reply(source, buffer, resp_len, item_size, kind);
}

}  // namespace vx::devices
