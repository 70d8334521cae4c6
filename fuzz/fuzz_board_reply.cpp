// The instrument-board link's reply reader on whatever a board might send. The
// first byte chooses the board type (bits 0-1) and the reply kind the reader
// waits for (bits 2-3; the fourth is a kind no caller asks for); the rest is
// the line.
#include <cstdlib>
#include <span>

#include "devices/board_link.h"
#include "devices/board_reply.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    vx::fuzz::quiet_library();
    static const std::int32_t kBoards[] = {1, 3, 6, 7};
    const std::int32_t board = kBoards[data[0] & 3];
    const std::int32_t kind = 1 + ((data[0] >> 2) & 3);
    // Exactly the size the link promises is enough for any frame.
    std::uint8_t buffer[UR_MAX_FRAME];
    std::int32_t length = -1;
    const int rc = vx::devices::decode_board_reply(std::span(data + 1, size - 1), board, kind,
                                                   buffer, length);
    if (length < 0 || length > UR_MAX_FRAME || (rc != 0 && length != 0))
        std::abort();
    return 0;
}
