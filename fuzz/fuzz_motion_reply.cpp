// The serial motion controller's reply lines: every line of the input (cut at CR
// and LF, as the receive cuts them) is checked and classified, and its arguments
// parsed in every shape the back-end reads.
#include <cstdint>
#include <string_view>

#include "fuzz_input.hpp"
#include "motion/serial_protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    namespace proto = vx::motion::serial;
    vx::fuzz::quiet_library();
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    std::size_t start = 0;
    while (start <= input.size()) {
        std::size_t end = input.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = input.size();
        const std::string_view raw = input.substr(start, end - start);
        start = end + 1;
        if (raw.size() > proto::kMaxLine)
            continue;
        const proto::Line line = proto::classify(raw);
        if (line.kind == proto::LineKind::Invalid)
            continue;
        std::int64_t values[7];
        for (int count : {1, 2, 6, 7})
            proto::parse_numbers(line.text, values, count, INT32_MIN, INT32_MAX);
        char name[16];
        std::uint16_t major = 0;
        std::uint16_t minor = 0;
        proto::parse_config(line.text, name, major, minor);
    }
    return 0;
}
