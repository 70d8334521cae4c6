/*
 * Runs the serial link to the instrument board against a simulated board. The fixture opens the
 * simulator's port through ur_initUZ, which also registers the port in the device table and in the
 * instrument list. Each test then scripts the simulator's replies and either sends command 38
 * through ur_writeUZ or reads frames with ur_readUZ. A frame is a count byte, the payload, and a
 * checksum equal to the low byte of the payload sum, so {38, 7, 8, 9} ends in 62. Expected log
 * lines are compared against the fixture's capture.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "devices/board_link.h"
#include "instrument/sysinfo.h"
#include "devices/device_table.h"
#include "serial_fixture.hpp"

namespace {

using vx::sim::Bytes;
using Sim = vx::sim::BoardSimClient;

class BoardLink : public vx::test::SerialDeviceTest<Sim> {
protected:
    void SetUp() override
    {
        SerialDeviceTest::SetUp();
        // Return early when the base fixture skipped or already failed, so that no port is opened
        // without a simulator.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The device table is started first, because ur_initUZ registers the opened port there, as
        // InitSetsTheLineAndRegistersThePort checks.
        ASSERT_EQ(dev_init_cntrl(0), 0);
        sys_info_init(&info);
        // Board type 1 selects the UZ1 command names and the unsolicited codes that the tests
        // below expect.
        info.instrBdType = 1;
        std::snprintf(info.board.portName, sizeof info.board.portName, "%s", sim.port_name().c_str());
        ASSERT_EQ(ur_initUZ(&info), 0);
        // Each test's capture starts empty after setup, so it holds only that test's own log
        // lines.
        capture.clear();
    }
    void TearDown() override
    {
        // Some tests close the port themselves, and a second ur_closeUZ returns ERR_INVALID_PARAM,
        // so only a handle that is still open is closed here.
        if (info.board.port.handle != VX_INVALID_HANDLE)
            ur_closeUZ(&info.board.port);
    }

    // Sends command 38 (no parameters) and returns the code.
    int ramp_idle(bool data = false)
    {
        // With data true, ur_writeUZ writes the reply back into this buffer, and
        // DataReplyMustEchoTheCommand reads it from frame[0] on.
        frame.assign(UR_MAX_FRAME + 1, 0);
        // Count 2 covers the command byte and the checksum byte; ur_writeUZ fills the checksum
        // into the zeroed frame[2], which gives the three bytes of kRampIdle.
        frame[0] = 2;
        frame[1] = 38;
        return ur_writeUZ(&info.board.port, 2, frame.data(), data, 0);
    }

    std::vector<uint8_t> frame;
    sysInfo info{};
};

// The checksum 38 is the sum of the bytes after the count byte, which here is only the command.
const Bytes kRampIdle{2, 38, 38};

}  // namespace

TEST_F(BoardLink, InitSetsTheLineAndRegistersThePort)
{
    sio_state line{};
    ASSERT_EQ(sio_get_state(&info.board.port, &line), 0);
    EXPECT_EQ(line.baud, 38400u);
    EXPECT_EQ(line.dataBits, 8);
    EXPECT_EQ(line.parity, 0);
    EXPECT_EQ(line.stopBits, 0);
    EXPECT_EQ(line.outX, 0);
    EXPECT_EQ(line.inX, 0);
    EXPECT_EQ(line.ctsOutFlow, 0);
    EXPECT_EQ(line.rtsHandshake, 1);
    EXPECT_TRUE(dev_has_device(info.board.port.handle));
    EXPECT_EQ(sys_find_instrument_by_port(info.board.port.handle), &info);

    // Copied before closing, so that the device table can still be asked about the handle that was
    // registered.
    const vx_handle handle = info.board.port.handle;
    ASSERT_EQ(ur_closeUZ(&info.board.port), 0);
    EXPECT_FALSE(dev_has_device(handle));
    EXPECT_EQ(ur_closeUZ(&info.board.port), ERR_INVALID_PARAM);
}

TEST_F(BoardLink, InitFailuresNameThePortAndTheCause)
{
    sysInfo other{};
    sys_info_init(&other);
    other.instrBdType = 8;
    std::snprintf(other.board.portName, sizeof other.board.portName, "/nonexistent/tty");
    // Both failures return the same ERR_UZ_COMM, and only the log line tells them apart: board
    // type 8 is refused as ERR_WRONG_INSTR_BOARD, while type 3 gets as far as opening the missing
    // path.
    EXPECT_EQ(ur_initUZ(&other), ERR_UZ_COMM);
    other.instrBdType = 3;
    EXPECT_EQ(ur_initUZ(&other), ERR_UZ_COMM);
    EXPECT_EQ(capture.text(),
              "ur_initUZ: error initializing /nonexistent/tty: ERR_WRONG_INSTR_BOARD\n"
              "ur_initUZ: error initializing /nonexistent/tty: ERR_CANT_OPEN_SERIAL\n");
    // A failed init leaves no handle behind, so there is nothing to close.
    EXPECT_EQ(other.board.port.handle, VX_INVALID_HANDLE);
}

TEST_F(BoardLink, AcknowledgedCommandGoesOutWithItsChecksum)
{
    // With no script the simulator acknowledges; one request and no log line mean nothing was sent
    // again.
    EXPECT_EQ(ramp_idle(), 0);
    EXPECT_EQ(sim.requests(), std::vector<Bytes>{kRampIdle});
    EXPECT_EQ(capture.text(), "");
}

TEST_F(BoardLink, RefusedOrCorruptedRepliesAreRepeatedThreeTimesAtMost)
{
    // A 0xFE reply makes the command be sent again without a log line. The corrupted frame's
    // checksum arrives as 16 while (0xFF + 0x10) mod 256 is 15, so it is sent again too, and the
    // third request gets the default acknowledgement.
    sim.script(Sim::frame({0xFE}));
    sim.script(Sim::corrupt(Sim::frame({0xFF, 0x10})));
    EXPECT_EQ(ramp_idle(), 0);
    EXPECT_EQ(sim.requests().size(), 3u);
    EXPECT_EQ(capture.text(), "ur_readUZ: checksum err recv 16 calc 15\n");

    capture.clear();
    // Three bad replies in a row use up all three sends: the request count goes from 3 to 6, and
    // the failure is logged under the command's UZ1 name.
    for (int i = 0; i < 3; ++i)
        sim.script(Sim::corrupt(Sim::frame({0xFF, 0x10})));
    EXPECT_EQ(ramp_idle(), ERR_UZ_RECV_FAILED);
    EXPECT_EQ(sim.requests().size(), 6u);
    EXPECT_EQ(capture.text(),
              "ur_readUZ: checksum err recv 16 calc 15\n"
              "ur_readUZ: checksum err recv 16 calc 15\n"
              "ur_readUZ: checksum err recv 16 calc 15\n"
              "ur_writeUZ failed: cmd=UZ1_RAMP_IDLE_CMD\n");
}

TEST_F(BoardLink, UnsolicitedFramesBeforeTheReplyAreSkippedUpToTwo)
{
    const Bytes status = Sim::frame({0x9B, 1, 2});
    Bytes two = status;
    two.insert(two.end(), status.begin(), status.end());
    // Two status frames followed by the acknowledgement arrive as one script, and the read passes
    // over both status frames.
    Bytes two_then_ack = two;
    const Bytes ack = Sim::frame({0xFF});
    two_then_ack.insert(two_then_ack.end(), ack.begin(), ack.end());
    sim.script(two_then_ack);
    EXPECT_EQ(ramp_idle(), 0);

    // A third status frame where the acknowledgement should be fails the command, and the
    // unsolicited frames are logged once.
    Bytes three = two;
    three.insert(three.end(), status.begin(), status.end());
    sim.script(three);
    EXPECT_EQ(ramp_idle(), ERR_UZ_RECV_FAILED);
    EXPECT_EQ(capture.text(),
              "ur_readUZ: received unsolicited info\n"
              "ur_writeUZ failed: cmd=UZ1_RAMP_IDLE_CMD\n");
}

TEST_F(BoardLink, DataReplyMustEchoTheCommand)
{
    // The simulator echoes the command followed by 7, 8, 9, so the reply read back into frame is
    // 38, 7, 8, 9 and then the checksum 62 = 38+7+8+9.
    sim.set_default(Sim::DefaultReply::kEchoCommand, {7, 8, 9});
    ASSERT_EQ(ramp_idle(true), 0);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 5), (Bytes{38, 7, 8, 9, 62}));

    // A well-formed reply that starts with 39 instead of 38 still fails, and the log line gives
    // both codes.
    sim.script(Sim::frame({39, 1}));
    EXPECT_EQ(ramp_idle(true), ERR_UZ_RECV_FAILED);
    EXPECT_EQ(capture.text(),
              "ur_writeUZ: recvd invalid resp  wanted 38  got 39\n"
              "ur_writeUZ failed: cmd=UZ1_RAMP_IDLE_CMD\n");
}

TEST_F(BoardLink, SilentBoardTimesOutOnTheFirstByteAndKeepsTheReadTimeout)
{
    sim.set_default(Sim::DefaultReply::kSilence);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ramp_idle(), ERR_UZ_RECV_TIMEOUT);
    // 10 s under the test's time scale.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(450));
    EXPECT_EQ(capture.text(),
              "ur_readUZ: timed out on first byte, respType=1\n"
              "ur_writeUZ failed: cmd=UZ1_RAMP_IDLE_CMD\n");
    // The longer wait for the first byte does not replace the port's read timeout, which is still
    // 2 s afterwards.
    int32_t seconds = 0;
    ASSERT_EQ(sio_get_read_timeout(&info.board.port, &seconds), 0);
    EXPECT_EQ(seconds, 2);
}

TEST_F(BoardLink, ReadTakesWhateverFrameTheBoardSendsWithinItsBuffer)
{
    // The largest frame fills a buffer of exactly UR_MAX_FRAME bytes.
    Bytes payload(126, 0x9C);
    std::vector<uint8_t> buffer(UR_MAX_FRAME);
    int32_t length = -1;
    ASSERT_TRUE(sim.send(Sim::frame(payload)));
    ASSERT_EQ(ur_readUZ(&info.board.port, buffer.data(), UR_RESP_UNSOLICITED, &length), 0);
    // A payload of 126 plus its checksum gives count 127, the largest below 0x80. The reported
    // length is that count, because the buffer holds only the bytes after the count byte.
    EXPECT_EQ(length, 127);

    // A count byte of 0x80 or more is no frame: success, nothing read.
    ASSERT_TRUE(sim.send(Bytes{0x85, 1, 2, 3}));
    ASSERT_EQ(ur_readUZ(&info.board.port, buffer.data(), UR_RESP_ACK, &length), 0);
    EXPECT_EQ(length, 0);
    // The three bytes after the rejected count byte are still waiting in the port; clearing them
    // keeps the next read from taking them as a frame.
    sio_clear_buffer(&info.board.port);

    // A frame split after its count byte is put together again.
    const Bytes status = Sim::frame({0x9B, 5});
    // Only the count byte is on the line when ur_readUZ starts; the rest comes 30 ms later from
    // another thread, and the read returns the whole frame.
    ASSERT_TRUE(sim.send(Bytes{status[0]}));
    std::thread late([this, &status] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        sim.send(Bytes(status.begin() + 1, status.end()));
    });
    EXPECT_EQ(ur_readUZ(&info.board.port, buffer.data(), UR_RESP_UNSOLICITED, &length), 0);
    late.join();
    EXPECT_EQ(length, 3);
    // 0xA0 = 0x9B + 5, the checksum stored after the payload.
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 3), (Bytes{0x9B, 5, 0xA0}));
}

TEST_F(BoardLink, UnsolicitedCodesDependOnTheBoardType)
{
    std::vector<uint8_t> buffer(UR_MAX_FRAME);
    int32_t length = 0;
    ASSERT_TRUE(sim.send(Sim::frame({0x81})));
    EXPECT_EQ(ur_readUZ(&info.board.port, buffer.data(), UR_RESP_UNSOLICITED, &length),
              ERR_UZ_RECV_TIMEOUT);  // 0x81 is not one on board type 1: skipped, then silence
    // The same code is accepted as unsolicited once board type 3 is set, with no log line, so a
    // change to instrBdType after init takes effect on the next read.
    info.instrBdType = 3;
    capture.clear();
    ASSERT_TRUE(sim.send(Sim::frame({0x81})));
    EXPECT_EQ(ur_readUZ(&info.board.port, buffer.data(), UR_RESP_UNSOLICITED, &length), 0);
    EXPECT_EQ(capture.text(), "");
}

TEST_F(BoardLink, BoardInputWakesTheDeviceTable)
{
    // A frame arriving unasked makes a waiting dev_data_read for the board type return, handing
    // out the port's handle and the sysInfo that ur_initUZ registered with it.
    ASSERT_TRUE(sim.unsolicited({0x9B, 1}));
    DevInfo out{};
    EXPECT_EQ(dev_data_read(DEV_TYPE_INSTR_BOARD, &out, 1), DEV_TYPE_INSTR_BOARD);
    EXPECT_EQ(out.handle, info.board.port.handle);
    EXPECT_EQ(out.object, &info);
}

// Command names are looked up through the handle: the instrument list maps it to a sysInfo, whose
// board type picks the table. No port or device table is involved, so plain handles 100 to 103 are
// registered.
TEST(BoardCommandNames, TablesByBoardType)
{
    vx::test::PrintCapture capture;
    sysInfo boards[4];
    const int32_t types[4] = {1, 3, 6, 5};
    for (int i = 0; i < 4; ++i) {
        sys_info_init(&boards[i]);
        boards[i].instrBdType = types[i];
        boards[i].board.port.handle = reinterpret_cast<vx_handle>(static_cast<intptr_t>(100 + i));
        ASSERT_EQ(sys_add_instrument(&boards[i]), 0);
    }
    sysInfo fifth{};
    sys_info_init(&fifth);
    // After the four registrations above, a fifth is refused with ERR_SYS_INFO_NOT_AVAIL.
    EXPECT_EQ(sys_add_instrument(&fifth), ERR_SYS_INFO_NOT_AVAIL);

    auto name = [](intptr_t h, int32_t code) {
        return std::string(ur_cmd_str(reinterpret_cast<vx_handle>(h), code));
    };
    EXPECT_EQ(name(100, 58), "UZ1_TURRETPOS_REPORT_CMD");
    // A code past the end of a board's table gives that board's INVALID_CMD name instead of
    // failing: 59 for board type 1 and 200 for type 3.
    EXPECT_EQ(name(100, 59), "UZ1_INVALID_CMD");
    EXPECT_EQ(name(101, 200), "UZ2_INVALID_CMD");
    EXPECT_EQ(name(101, 62), "UZ2_RS_MOVING_CMD");
    EXPECT_EQ(name(102, 0), "NIF_PZT_SET_CMD");
    EXPECT_EQ(name(102, 41), "NIF_SHUTTER_OUTPUT_CMD");
    // An unregistered handle gives INVALID_PARAM. Board type 5 is registered but has no table, so
    // it gives an empty string and the only log line.
    EXPECT_EQ(name(999, 1), "INVALID_PARAM");
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(name(103, 1), "");
    EXPECT_EQ(capture.text(), "ur_cmd_str: unknown instrBdType\n");
}
