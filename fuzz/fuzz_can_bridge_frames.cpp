// The bridge connection's message reader on arbitrary byte streams, fed in the
// pieces the first byte chooses: what it accepts must be well formed, and a
// decoded frame must re-encode to the bytes it came from.
#include <cstdlib>

#include "sim/canbus/bridge_wire.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace vx::sim::wire;
    if (size == 0)
        return 0;
    const std::size_t piece = data[0] % 16 + 1;
    ++data;
    --size;
    MessageReader reader;
    std::size_t consumed = 0;
    for (std::size_t at = 0; at < size; at += piece) {
        reader.feed(data + at, std::min(piece, size - at));
        Message m;
        while (reader.next(m)) {
            if (!well_formed(m.type, m.body.size()))
                std::abort();
            const std::vector<std::uint8_t> again = encode(m.type, m.body.data(), m.body.size());
            // Messages come out in order and whole: each is the next run of input.
            if (consumed + again.size() > size || !std::equal(again.begin(), again.end(), data + consumed))
                std::abort();
            consumed += again.size();
            CanFrame f;
            if (m.type == kFrame) {
                if (!decode_frame(m, f) || f.cob_id > kMaxCobId || f.dlc > 8)
                    std::abort();
                const std::vector<std::uint8_t> frame = encode_frame(f);
                for (std::size_t i = 0; i < 3 + 2 + f.dlc; ++i) {
                    if (frame[i] != again[i])
                        std::abort();
                }
            }
        }
        if (reader.failed())
            break;
    }
    return 0;
}
