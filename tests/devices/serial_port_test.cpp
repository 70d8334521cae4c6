/*
 * Checks the sio_ serial layer against a simulated board that stays silent unless the test sends
 * bytes through the simulator client. The SerialPort fixture starts the simulator through
 * SerialDeviceTest, opens the port, and afterwards closes it only if the test left it open. The
 * cases cover settings texts, the scaled read time-out, bytes in both directions with buffer
 * clearing, a closed port, and reopening a port after it is closed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "core/errors.h"
#include "devices/serial_port.h"
#include "serial_fixture.hpp"

namespace {

using vx::sim::Bytes;

// A line whose far end only records: the board default is silence.
class SerialPort : public vx::test::SerialDeviceTest<vx::sim::BoardSimClient> {
protected:
    void SetUp() override
    {
        SerialDeviceTest::SetUp();
        // The base SetUp can skip the test or fail an assertion, and either way it just returns,
        // so this check keeps the port from being opened on a simulator that never started.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Silence as the default means the board never answers by itself, so every byte read is
        // one the test sent with sim.send.
        sim.set_default(vx::sim::BoardSimClient::DefaultReply::kSilence);
        ASSERT_EQ(sio_open(sim.port_name().c_str(), &port), 0);
    }
    void TearDown() override
    {
        // A test that closed the port itself leaves the handle invalid, so the port is not closed
        // twice.
        if (port.handle != VX_INVALID_HANDLE)
            sio_close(&port);
    }
    sio_port port = SIO_PORT_CLOSED;
};

}  // namespace

TEST_F(SerialPort, SettingsTextsAreParsedOrRefused)
{
    struct Case {
        const char *text;
        int code;
        uint32_t baud;
        int bits, parity, stop;
        const char *message;
    };
    // The stop field is a code, not a count: "1" gives 0, "1.5" gives 1 and "2" gives 2. "r+" is
    // accepted with a notice and leaves 9600 baud, 8 bits, no parity and stop code 0. A letter in
    // place of a number and a stop count of 3 are out of range; a bad baud, bit count or parity,
    // or a missing field, is invalid.
    const Case cases[] = {
        {"9600,8,0,1", 0, 9600, 8, 0, 0, ""},
        {"38400,7,2,2", 0, 38400, 7, 2, 2, ""},
        {"19200,8,1,1.5", 0, 19200, 8, 1, 1, ""},
        {"r+", 0, 9600, 8, 0, 0, "Com Settings Parameter: r+ is ignored.\n"},
        {"9600,8,N,1", ERR_PARAM_OUT_OF_RANGE, 0, 0, 0, 0,
         "Com Settings Parameter: 9600,8,N,1 is Invalid.\n"},
        {"9600,9,0,1", ERR_INVALID_PARAM, 0, 0, 0, 0,
         "Com Settings Parameter: 9600,9,0,1 is Invalid.\n"},
        {"9601,8,0,1", ERR_INVALID_PARAM, 0, 0, 0, 0,
         "Com Settings Parameter: 9601,8,0,1 is Invalid.\n"},
        {"9600,8,3,1", ERR_INVALID_PARAM, 0, 0, 0, 0,
         "Com Settings Parameter: 9600,8,3,1 is Invalid.\n"},
        {"9600,8,0", ERR_INVALID_PARAM, 0, 0, 0, 0, "Com Settings Parameter: 9600,8,0 is Invalid.\n"},
        {"9600,8,0,3", ERR_PARAM_OUT_OF_RANGE, 0, 0, 0, 0,
         "Com Settings Parameter: 9600,8,0,3 is Invalid.\n"},
    };
    ASSERT_EQ(sio_init(&port, "115200,8,0,1", 0), 0);
    for (const Case &c : cases) {
        capture.clear();
        sio_state before{};
        ASSERT_EQ(sio_get_state(&port, &before), 0);
        EXPECT_EQ(sio_init(&port, c.text, 1), c.code) << c.text;
        EXPECT_EQ(capture.text(), c.message);
        sio_state after{};
        ASSERT_EQ(sio_get_state(&port, &after), 0);
        if (c.code != 0) {
            // A refused text must leave the whole state unchanged, compared byte for byte.
            EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << c.text;
            continue;
        }
        EXPECT_EQ(after.baud, c.baud) << c.text;
        EXPECT_EQ(after.dataBits, c.bits) << c.text;
        EXPECT_EQ(after.parity, c.parity) << c.text;
        EXPECT_EQ(after.parityCheck, c.parity != 0) << c.text;
        EXPECT_EQ(after.stopBits, c.stop) << c.text;
        // None of these three comes from the text: every accepted case ends with outX 1,
        // ctsOutFlow 0 and an xoffLimit of 3996.
        EXPECT_EQ(after.outX, 1);
        EXPECT_EQ(after.ctsOutFlow, 0);
        EXPECT_EQ(after.xoffLimit, 3996);
        // Re-set and restore, so the next case starts from a known line.
        ASSERT_EQ(sio_init(&port, "115200,8,0,1", 0), 0);
    }
}

TEST_F(SerialPort, InitTimeoutsAndReadTimeoutRoundTrip)
{
    ASSERT_EQ(sio_init(&port, nullptr, 1), 0);
    int32_t seconds = -1;
    ASSERT_EQ(sio_get_read_timeout(&port, &seconds), 0);
    // Initialising with no settings text gives a read time-out of 2 s.
    EXPECT_EQ(seconds, 2);
    ASSERT_EQ(sio_set_read_timeout(&port, 10), 0);
    ASSERT_EQ(sio_get_read_timeout(&port, &seconds), 0);
    EXPECT_EQ(seconds, 10);

    // A read that gets nothing ends after the (scaled) total time-out, short.
    ASSERT_EQ(sio_set_read_timeout(&port, 2), 0);
    uint8_t byte = 0;
    int32_t got = -1;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(sio_read_data(&port, &byte, 1, &got), 1);
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(got, 0);
    // Under the 0.05 time scale the 2 s time-out lasts about 100 ms. The 90 ms bound allows for
    // timer slack, and staying under 2 s shows that the scale was applied.
    EXPECT_GE(waited, std::chrono::milliseconds(90));
    EXPECT_LT(waited, std::chrono::seconds(2));
}

TEST_F(SerialPort, BytesTravelBothWaysAndClearBufferDrains)
{
    ASSERT_EQ(sio_init(&port, nullptr, 0), 0);
    // CR, XON, XOFF and 0xFF are among these bytes, and the simulator must receive all six
    // unchanged.
    const uint8_t out[] = {1, 2, 0x0D, 0x11, 0x13, 0xFF};
    int32_t written = 0;
    ASSERT_EQ(sio_send_data(&port, out, 6, &written), 0);
    EXPECT_EQ(written, 6);

    ASSERT_TRUE(sim.send(Bytes{9, 8, 7, 6}));
    uint8_t in[4] = {};
    int32_t got = 0;
    ASSERT_EQ(sio_read_data(&port, in, 4, &got), 0);
    EXPECT_EQ(Bytes(in, in + 4), (Bytes{9, 8, 7, 6}));
    // The simulator's thread takes the bytes off the line in its own time.
    for (int i = 0; i < 1000 && sim.received().size() < 6; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(sim.received(), Bytes(out, out + 6));

    ASSERT_TRUE(sim.send(Bytes(300, 0x55)));
    int32_t waiting = 0;
    // The 300 bytes reach the input queue over time, so this waits up to about 200 ms until all of
    // them are counted.
    for (int i = 0; i < 200 && waiting < 300; ++i) {
        sio_in_count(&port, &waiting);
        if (waiting < 300)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(waiting, 300);
    EXPECT_EQ(sio_clear_buffer(&port), 0);
    EXPECT_EQ(sio_in_count(&port, &waiting), 0);
    EXPECT_EQ(waiting, 0);
}

TEST(SerialPortClosed, OperationsReportTheClosedPort)
{
    vx::test::PrintCapture capture;
    sio_port port = SIO_PORT_CLOSED;
    int32_t n = 0;
    EXPECT_EQ(sio_open("/nonexistent/tty", &port), ERR_CANT_OPEN_SERIAL);
    EXPECT_EQ(port.handle, VX_INVALID_HANDLE);
    // The open failed and left the handle invalid, so most calls return ERR_SERIAL_NOT_OPEN, while
    // send and read return 1.
    EXPECT_EQ(sio_init(&port, nullptr, 1), ERR_SERIAL_NOT_OPEN);
    EXPECT_EQ(sio_set_baud(&port, 9600), ERR_SERIAL_NOT_OPEN);
    EXPECT_EQ(sio_get_read_timeout(&port, &n), ERR_SERIAL_NOT_OPEN);
    EXPECT_EQ(sio_clear_buffer(&port), ERR_SERIAL_NOT_OPEN);
    EXPECT_EQ(sio_close(&port), ERR_SERIAL_NOT_OPEN);
    EXPECT_EQ(sio_send_data(&port, "x", 1, &n), 1);
    EXPECT_EQ(sio_read_data(&port, &n, 1, &n), 1);
}

TEST_F(SerialPort, SecondOpenOfTheSamePortIsRefused)
{
    sio_port second = SIO_PORT_CLOSED;
    // Windows refuses a second open of a COM port in its serial driver. Wine does
    // not check the sharing of a device file at all, so under Wine the refusal
    // cannot be seen; closing and opening again is checked all the same.
    if (!sim.through_wine()) {
        EXPECT_EQ(sio_open(sim.port_name().c_str(), &second), ERR_CANT_OPEN_SERIAL);
    }
    // Closing sets the handle to VX_INVALID_HANDLE, and after that the same name opens again into
    // a second port.
    ASSERT_EQ(sio_close(&port), 0);
    EXPECT_EQ(port.handle, VX_INVALID_HANDLE);
    ASSERT_EQ(sio_open(sim.port_name().c_str(), &second), 0);
    sio_close(&second);
}
