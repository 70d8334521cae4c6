// The in-memory transport under the sio_ layer, and the protocols on top of it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/errors.h"
#include "devices/board_link.h"
#include "devices/device_table.h"
#include "devices/memory_line.hpp"
#include "devices/serial_port.h"
#include "instrument/sysinfo.h"
#include "support/test_support.hpp"

namespace {

using vx::devices::MemoryLine;
using Bytes = MemoryLine::Bytes;

Bytes read_bytes(sio_port &port, int32_t count, int &rc)
{
    Bytes got(static_cast<std::size_t>(count));
    int32_t n = 0;
    rc = sio_read_data(&port, got.data(), count, &n);
    got.resize(static_cast<std::size_t>(n));
    return got;
}

}  // namespace

TEST(MemoryLine, OpensByItsNameOnePortAtATime)
{
    sio_port port = SIO_PORT_CLOSED;
    EXPECT_EQ(sio_open("mem:nobody", &port), ERR_CANT_OPEN_SERIAL);
    EXPECT_EQ(port.handle, VX_INVALID_HANDLE);
    {
        MemoryLine line("a");
        ASSERT_TRUE(line.registered());
        EXPECT_EQ(line.port_name(), "mem:a");
        EXPECT_FALSE(MemoryLine("a").registered());
        ASSERT_EQ(sio_open("mem:a", &port), 0);
        EXPECT_TRUE(line.is_open());
        sio_port second = SIO_PORT_CLOSED;
        EXPECT_EQ(sio_open("mem:a", &second), ERR_CANT_OPEN_SERIAL);
        ASSERT_EQ(sio_close(&port), 0);
        EXPECT_FALSE(line.is_open());
        ASSERT_EQ(sio_open("mem:a", &port), 0);
    }
    // The line went with its port still open: the port fails from then on.
    int32_t n = 0;
    EXPECT_EQ(sio_in_count(&port, &n), 1);
    EXPECT_EQ(sio_send_data(&port, "x", 1, &n), 1);
    EXPECT_EQ(sio_close(&port), 0);
    EXPECT_EQ(sio_open("mem:a", &port), ERR_CANT_OPEN_SERIAL);
    EXPECT_TRUE(MemoryLine("a").registered());
}

TEST(MemoryLine, ScriptedBytesPausesAndSilence)
{
    MemoryLine line("script");
    sio_port port = SIO_PORT_CLOSED;
    ASSERT_EQ(sio_open(line.port_name().c_str(), &port), 0);
    ASSERT_EQ(sio_init(&port, "19200,7,2,1", 0), 0);

    line.deliver({1, 2, 3});
    line.pause();
    line.deliver({4, 5});
    int32_t waiting = 0;
    ASSERT_EQ(sio_in_count(&port, &waiting), 0);
    EXPECT_EQ(waiting, 3);
    int rc = 0;
    // A read for more than came before the pause ends there, short.
    EXPECT_EQ(read_bytes(port, 5, rc), (Bytes{1, 2, 3}));
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(read_bytes(port, 2, rc), (Bytes{4, 5}));
    EXPECT_EQ(rc, 0);
    // Silence: the read times out at once.
    EXPECT_EQ(read_bytes(port, 1, rc), Bytes{});
    EXPECT_EQ(rc, 1);

    int32_t written = 0;
    ASSERT_EQ(sio_send_data(&port, "\x01\x02", 2, &written), 0);
    EXPECT_EQ(line.written(), (Bytes{1, 2}));
    line.fail_writes(true);
    EXPECT_EQ(sio_send_data(&port, "\x03", 1, &written), 1);
    EXPECT_EQ(line.written(), (Bytes{1, 2}));

    // The line keeps what the library set.
    EXPECT_EQ(line.settings().baud, 19200u);
    EXPECT_EQ(line.settings().data_bits, 7);
    EXPECT_EQ(line.settings().parity, 2);
    EXPECT_TRUE(line.settings().cts_out_flow);
    EXPECT_EQ(line.timeouts().read_total_constant, 2000u);
    EXPECT_TRUE(line.dtr());
    ASSERT_EQ(sio_close(&port), 0);
    EXPECT_FALSE(line.dtr());
}

TEST(MemoryLine, ClearBufferDropsWhatArrivedButNotWhatComesLater)
{
    MemoryLine line("drain");
    sio_port port = SIO_PORT_CLOSED;
    ASSERT_EQ(sio_open(line.port_name().c_str(), &port), 0);
    ASSERT_EQ(sio_init(&port, nullptr, 1), 0);
    line.deliver({1, 2});
    line.pause();
    line.deliver({3});
    EXPECT_EQ(sio_clear_buffer(&port), 0);
    EXPECT_EQ(line.queued(), 1u);
    int rc = 0;
    EXPECT_EQ(read_bytes(port, 1, rc), Bytes{3});
    // The read time-out changed for the drain is back.
    EXPECT_EQ(line.timeouts().read_total_constant, 2000u);
    sio_close(&port);
}

TEST(MemoryLine, DeviceTablePollsAMemoryPort)
{
    vx::test::PrintCapture capture;
    ASSERT_EQ(dev_init_cntrl(0), 0);
    MemoryLine line("polled");
    sio_port port = SIO_PORT_CLOSED;
    ASSERT_EQ(sio_open(line.port_name().c_str(), &port), 0);
    ASSERT_EQ(dev_add_device(4, port.handle, &line), 0);
    DevInfo out{};
    EXPECT_EQ(dev_data_read(4, &out, 0), DEV_NONE_FOUND);
    line.deliver({0x42});
    EXPECT_EQ(dev_data_read(DEV_TYPE_ALL, &out, 0), 4);
    EXPECT_EQ(out.handle, port.handle);
    ASSERT_EQ(dev_remove_device(port.handle), 0);
    sio_close(&port);
}

// The instrument-board link on a memory line whose responder plays the board.
class BoardOnMemoryLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(dev_init_cntrl(0), 0);
        sys_info_init(&info);
        info.instrBdType = 1;
        std::snprintf(info.board.portName, sizeof info.board.portName, "%s",
                      line.port_name().c_str());
        ASSERT_EQ(ur_initUZ(&info), 0);
        capture.clear();
    }
    void TearDown() override { ur_closeUZ(&info.board.port); }

    // Sends the data command code (no parameters) and returns the result.
    int data_command(uint8_t code)
    {
        frame.assign(UR_MAX_FRAME + 1, 0);
        frame[0] = 2;
        frame[1] = code;
        return ur_writeUZ(&info.board.port, 2, frame.data(), 1, 0);
    }

    static Bytes framed(const Bytes &payload)
    {
        Bytes out{static_cast<uint8_t>(payload.size() + 1)};
        unsigned sum = 0;
        for (uint8_t b : payload) {
            out.push_back(b);
            sum += b;
        }
        out.push_back(static_cast<uint8_t>(sum));
        return out;
    }

    MemoryLine line{"board"};
    sysInfo info{};
    std::vector<uint8_t> frame;
    vx::test::PrintCapture capture;
};

TEST_F(BoardOnMemoryLine, InitSetsTheLineUpAndCommandsGetTheirReplies)
{
    EXPECT_EQ(line.settings().baud, 38400u);
    EXPECT_FALSE(line.settings().out_x);
    line.respond([this](std::span<const uint8_t> request) {
        line.deliver(framed({request[1], 0x11, 0x22}));
    });
    ASSERT_EQ(data_command(9), 0);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 4), (Bytes{9, 0x11, 0x22, 0x3C}));
    EXPECT_EQ(line.written(), (Bytes{2, 9, 9}));
}

TEST_F(BoardOnMemoryLine, DataCommandWithoutDataInItsReplyFails)
{
    struct Case {
        const char *what;
        uint8_t code;
        Bytes wire;  // what the board sends to the request (and its repeats)
        const char *messages;
    };
    const Case cases[] = {
        // No frame at all: nothing may pass for the echo of command 0.
        {"no frame", 0, {0x85}, "ur_writeUZ: recvd no data  wanted 0\n"
                                "ur_writeUZ failed: cmd=UZ1_INVALID_CMD\n"},
        // A frame of a checksum only, which is 0 like the code.
        {"empty frame", 0, {1, 0}, "ur_writeUZ: recvd no data  wanted 0\n"
                                   "ur_writeUZ failed: cmd=UZ1_INVALID_CMD\n"},
        // The spoiled echo of the first attempt stays in the buffer; the repeat
        // gets no frame.
        {"stale echo", 38, {3, 38, 1, 0, 0x85},
         "ur_readUZ: checksum err recv 0 calc 39\n"
         "ur_writeUZ: recvd no data  wanted 38\n"
         "ur_writeUZ failed: cmd=UZ1_RAMP_IDLE_CMD\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        capture.clear();
        line.deliver(c.wire);
        EXPECT_EQ(data_command(c.code), ERR_UZ_RECV_FAILED);
        EXPECT_EQ(capture.text(), c.messages);
        EXPECT_EQ(line.queued(), 0u);
    }
}
