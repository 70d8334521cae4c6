// Emergency messages as the bus library's handler and the motion back-end's entry
// deliver them, with or without data, through the pump to the reader. Each record
// of 22 input bytes: a selector byte, the two 32-bit values, the 12 bytes and the
// flag. Checks: every record arrives once, in order, with the fields it was given
// (zeros where no data came, the spare bytes only from the handler).
#include <cstdlib>
#include <cstring>
#include <vector>

#include "can/can_events.h"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    vx::fuzz::quiet_library();
    std::vector<EmcyRecord> expected;
    for (; size >= 22; data += 22, size -= 22) {
        const std::uint8_t selector = data[0];
        EmcyRecord r{};
        std::memcpy(&r.first, data + 1, 4);
        std::memcpy(&r.second, data + 5, 4);
        const std::uint8_t *bytes = data + 9;
        r.flag = data[21];
        const bool with_data = (selector & 2) == 0;
        if (selector & 1) {
            std::uint32_t code;
            std::memcpy(&code, bytes, 4);
            can_motion_emcy_entry(r.first, r.second, code, bytes[4], with_data ? bytes + 5 : nullptr, r.flag);
            r.errorCode = code;
            r.errorRegister = bytes[4];
            if (with_data)
                std::memcpy(r.manufacturer, bytes + 5, 5);
        } else {
            EmcyHandler(r.first, r.second, with_data ? bytes : nullptr, r.flag);
            if (with_data) {
                std::memcpy(&r.errorCode, bytes, 4);
                r.errorRegister = bytes[4];
                std::memcpy(r.manufacturer, bytes + 5, 5);
                std::memcpy(r.spare, bytes + 10, 2);
            }
        }
        expected.push_back(r);
    }
    if (can_event_pump(nullptr) != (expected.empty() ? 0 : 1))
        std::abort();
    CanEventRecord e;
    for (const EmcyRecord &r : expected) {
        if (!can_read_can_event(&e) || e.kind != CAN_EVENT_EMCY ||
            std::memcmp(&e.emcy, &r, sizeof r) != 0)
            std::abort();
    }
    if (can_read_can_event(&e))
        std::abort();
    return 0;
}
