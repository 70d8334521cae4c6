/*
 * Checks the wave monitor commands over a serial line to a simulated monitor. The simulator
 * records each command and answers from a script, status words, a calibration or a laser state
 * that the test sets. The WaveMonitor fixture opens the port in SetUp; TearDown frees the reply
 * buffer and closes the port. The tests cover line settings, the text form of commands, reply
 * kinds and their failures, the laser wait, the calibration read and print, and the ramp limit
 * checks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "core/errors.h"
#include "core/timing.h"
#include "core/hooks.h"
#include "instrument/sysinfo.h"
#include "devices/wave_monitor.h"
#include "serial_fixture.hpp"

namespace {

using vx::sim::Bytes;
using Sim = vx::sim::WaveMonitorSimClient;

// Bits of the first status word as these tests use them: bit 0 marks the monitor as calibrated and
// bit 30 selects the full calibration record. A word with bit 31 alone reads as not calibrated.
constexpr uint32_t kCalibrated = 1u << 0;
constexpr uint32_t kFullCal = 1u << 30;
constexpr uint32_t kBit31 = 1u << 31;

// The status words carry the tune range and rates as raw float bit patterns, and memcpy copies a
// pattern without breaking type aliasing rules.
uint32_t float_bits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

class WaveMonitor : public vx::test::SerialDeviceTest<Sim> {
protected:
    void SetUp() override
    {
        SerialDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        sys_info_init(&info);
        ASSERT_EQ(wm_comm_open_fd(&info.wm.port, sim.port_name().c_str()), 0);
    }
    void TearDown() override
    {
        wm_buffer_free(&reply);
        wm_comm_close(&info.wm.port);
    }
    // The captured text with every time stamp replaced by "T".
    std::string unstamped() const
    {
        return vx::test::without_time_stamps(capture.text(), "T");
    }

    sysInfo info{};
    wm_buffer reply{};
};

}  // namespace

TEST_F(WaveMonitor, OpenSetsTheLineAndFailuresNameTheDevice)
{
    sio_state line{};
    ASSERT_EQ(sio_get_state(&info.wm.port, &line), 0);
    EXPECT_EQ(line.baud, 115200u);
    EXPECT_EQ(line.dataBits, 8);
    EXPECT_EQ(line.parity, 0);
    // The line runs at 115200 baud, 8 bits and no parity, with XON/XOFF off in both directions.
    EXPECT_EQ(line.outX, 0);
    EXPECT_EQ(line.inX, 0);

    sio_port other = SIO_PORT_CLOSED;
    // A failed open returns ERR_WM_COMM and prints the device path with the name of the sio_
    // error.
    EXPECT_EQ(wm_comm_open_fd(&other, "/nonexistent/tty"), ERR_WM_COMM);
    EXPECT_EQ(capture.text(),
              "wm_comm_open_fd: error initializing device /nonexistent/tty: ERR_CANT_OPEN_SERIAL\n");
}

TEST_F(WaveMonitor, CommandsGoOutAsTextAndCarriageReturn)
{
    ASSERT_TRUE(sim.set_ramp_answer(-4, 77));
    const auto send_all = [this] {
        ASSERT_EQ(wm_set_laser(&info.wm.port, 1), 0);
        ASSERT_EQ(wm_set_cl(&info.wm.port, 0.0012345), 0);
        ASSERT_EQ(wm_set_gain(&info.wm.port, 1.5), 0);
        int32_t answer[2] = {};
        ASSERT_EQ(wm_set_ramp(&info.wm.port, 12, -3, answer), 0);
        EXPECT_EQ(answer[0], -4);
        EXPECT_EQ(answer[1], 77);
    };
    // 0.0012345 goes out as CL=12345 and the gain with six decimals. Each command ends in a
    // carriage return, and the ramp's two answers come from set_ramp_answer.
    const std::string sent = "LO=1\rCL=12345\rSS=1.500000\rRR=12,-3\r";
    send_all();
    EXPECT_EQ(sim.received(), Bytes(sent.begin(), sent.end()));
    // A host application with a decimal comma sends the same.
    {
        vx::test::CommaDecimalLocale comma;
        ASSERT_TRUE(comma.ok());
        send_all();
    }
    // The simulator keeps everything it receives, so the second round shows up as the first text
    // twice.
    const std::string twice = sent + sent;
    EXPECT_EQ(sim.received(), Bytes(twice.begin(), twice.end()));
    EXPECT_EQ(capture.text(), "");
}

TEST_F(WaveMonitor, NakAfterDataIsReportedByReadAndByTheCommand)
{
    // Four data bytes and then a NAK: the read fails with ERR_WM_NAK, and the command layer prints
    // a second line that names the command.
    sim.script({1, 2, 3, 4, Sim::kNak});
    uint32_t word = 0;
    EXPECT_EQ(wm_get_laser(&info.wm.port, &word), ERR_WM_NAK);
    EXPECT_EQ(unstamped(),
              "T wm_comm_read: ERR_WM_NAK: WM_RESP_READ_ACK: received NAK\n"
              "T wm_comm_write_rd: error reading response to command \"LO?\": ERR_WM_NAK\n");
}

TEST_F(WaveMonitor, SilenceTimesOutAndRestoresTheReadTimeout)
{
    sim.script({});
    EXPECT_EQ(wm_comm_write_rd(&info.wm.port, "MS?", &reply, 36, 0, WM_RESP_READ_ACK, 1),
              ERR_WM_TIMEOUT);
    // Nothing is kept from a timed-out read, and the read time-out is back at the 2 s the open
    // left.
    EXPECT_EQ(reply.length, 0);
    int32_t seconds = 0;
    ASSERT_EQ(sio_get_read_timeout(&info.wm.port, &seconds), 0);
    EXPECT_EQ(seconds, 2);
    EXPECT_EQ(unstamped(),
              "T wm_comm_read: ERR_WM_TIMEOUT\n"
              "T wm_comm_write_rd: error reading response to command \"MS?\": ERR_WM_TIMEOUT\n");
}

TEST_F(WaveMonitor, ReplyShapesAndTheirFailures)
{
    struct Case {
        Bytes wire;
        int32_t resp_len, item_size, kind;
        int code;
        int32_t length;
        const char *detail;
    };
    // Size case traced: the count 2 in the first four bytes times an item size of 6 gives 12 data
    // bytes. Adding the 4 count bytes and the ACK makes a reply length of 17. A failed read leaves
    // the length 0, and a count of 4294967295 times 6 is refused.
    const Case cases[] = {
        {{Sim::kAck}, 0, 0, WM_RESP_ACK, 0, 1, nullptr},
        {{Sim::kNak}, 0, 0, WM_RESP_ACK, ERR_WM_NAK, 0, ": WM_RESP_ACK: received NAK\n"},
        {{0x41}, 0, 0, WM_RESP_ACK, ERR_WM_READ, 0,
         ": WM_RESP_ACK: received 0x41 instead of ACK or NAK\n"},
        {{1, 2, 3}, 3, 0, WM_RESP_READ, 0, 3, nullptr},
        {{1}, 0, 0, WM_RESP_READ, ERR_WM_READ, 0, ": WM_RESP_READ: invalid respLen = 0\n"},
        {{1, 2}, 3, 0, WM_RESP_READ, ERR_WM_READ, 0,
         ": WM_RESP_READ: sio_read_data failed reading response byte 3 of 3\n"},
        {{1, 2, 3, 4, 0x00}, 4, 0, WM_RESP_READ_ACK, ERR_WM_READ, 0,
         ": WM_RESP_READ_ACK: received 0x00 instead of ACK or NAK\n"},
        {{2, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, Sim::kAck}, 0, 6,
         WM_RESP_SIZE_READ_ACK, 0, 17, nullptr},
        {{2, 0, 0, 0, 1, 2, Sim::kNak}, 2, 0, WM_RESP_SIZE_READ_ACK, ERR_WM_NAK, 0,
         ": WM_RESP_SIZE_READ_ACK: received NAK\n"},
        // A count that would make the reply absurd (and overflow 32 bits).
        {{0xFF, 0xFF, 0xFF, 0xFF, 1, 2}, 0, 6, WM_RESP_SIZE_READ_ACK, ERR_WM_READ, 0,
         ": WM_RESP_SIZE_READ_ACK: invalid reply size, respLen = 0, itemSize = 6, "
         "count = 4294967295\n"},
        {{2, 0}, 0, 6, WM_RESP_SIZE_READ_ACK, ERR_WM_READ, 0,
         ": WM_RESP_SIZE_READ_ACK: sio_read_data failed reading byte 3 of 4\n"},
    };
    for (const Case &c : cases) {
        capture.clear();
        // Flushing drops any bytes an earlier failed case left unread, so they cannot start the
        // next read.
        wm_flush_inp(&info.wm.port);
        ASSERT_TRUE(sim.send(c.wire));
        EXPECT_EQ(wm_comm_read(&info.wm.port, &reply, c.resp_len, c.item_size, c.kind, 1), c.code)
            << c.kind << " " << c.resp_len;
        EXPECT_EQ(reply.length, c.length) << c.kind << " " << c.resp_len;
        // A successful read prints nothing. A failure prints one stamped line: the error's name
        // followed by the case's detail.
        const std::string expected =
            c.code == 0 ? std::string()
                        : std::string("T wm_comm_read: ") + err_name(c.code) + c.detail;
        EXPECT_EQ(unstamped(), expected);
    }
    // The kind-4 reply keeps its item count in its first four bytes.
    ASSERT_TRUE(sim.send({2, 0, 0, 0, 9, 9, Sim::kAck}));
    ASSERT_EQ(wm_comm_read(&info.wm.port, &reply, 2, 0, WM_RESP_SIZE_READ_ACK, 1), 0);
    uint32_t items = 0;
    std::memcpy(&items, reply.data, 4);
    EXPECT_EQ(items, 2u);
}

TEST_F(WaveMonitor, LaserSwitchWaitsForTheRequestedState)
{
    // The simulator reports the requested state only after three polls, so one LO=1 is followed by
    // exactly three LO? queries.
    sim.set_laser_polls(3);
    ASSERT_EQ(wm_set_laser_with_wait(&info.wm.port, 1), 0);
    EXPECT_TRUE(sim.laser_on());
    EXPECT_EQ(sim.commands(), (std::vector<std::string>{"LO=1", "LO?", "LO?", "LO?"}));

    // With kNever the state never changes, and the wait gives up after eleven more commands.
    sim.set_laser_polls(Sim::kNever);
    EXPECT_EQ(wm_set_laser_with_wait(&info.wm.port, 0), ERR_WM_LASER_CONTROL_TIMEOUT);
    EXPECT_EQ(sim.commands().size(), 4u + 11u);
    EXPECT_EQ(capture.text(), "wm_set_laser_with_wait: timeout waiting for laser to switch OFF\n");

    // The hook reports an abort for a null argument, so the wait stops after two commands. It is
    // cleared at once so that later tests run without it.
    u_set_abort_check_hook([](void *arg) { return arg == nullptr ? 1 : 0; });
    EXPECT_EQ(wm_set_laser_with_wait(&info.wm.port, 0), ERR_DUNEPORT_ABORTED);
    u_set_abort_check_hook(nullptr);
    EXPECT_EQ(sim.commands().size(), 15u + 2u);
}

TEST_F(WaveMonitor, FullCalibrationIsReadAndPrinted)
{
    // The words are: flags, word 1, word 2, the tune range and the minimum and maximum rates as
    // float bits, the calibration's age in seconds, word 7, and a zero. An age of 3600 puts
    // calTime an hour before now, with 5 s allowed for the run.
    sim.set_status({kCalibrated | kFullCal, 11, 22, float_bits(40.0f), float_bits(0.5f),
                    float_bits(8.0f), 3600, 77, 0});
    Sim::Calibration cal;
    cal.adc_gain = {1.0f, 1.25f, 1.5f, 1.75f};
    cal.system_gain = 2.5f;
    cal.adc_offset = {100, 200, 300, 65535};
    cal.phase_offset = {0.125f, -0.25f, 0.5f};
    sim.set_calibration(cal);
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    ASSERT_EQ(wm_read_cal(&info), 0);
    const wm_cal_record &r = info.wm.cal;
    EXPECT_EQ(r.calibrated, 1);
    EXPECT_GE(r.calTime, before - 3600);
    EXPECT_LE(r.calTime, before - 3600 + 5);
    EXPECT_EQ(r.statusWord1, 11u);
    EXPECT_EQ(r.statusWord7, 77u);
    EXPECT_EQ(r.adcGain[1], 1.25f);
    EXPECT_EQ(r.adcOffset[3], 65535);
    EXPECT_EQ(r.systemGain, 2.5f);
    EXPECT_EQ(r.phaseOffset12, -0.25);
    EXPECT_EQ(r.maxTuneRange, 40.0);
    EXPECT_EQ(r.minTuneRate, 0.5);
    EXPECT_EQ(r.maxTuneRate, 8.0);
    EXPECT_EQ(sim.commands(), (std::vector<std::string>{"MS?", "CC?"}));

    capture.clear();
    ASSERT_EQ(wm_print_cal(&info), 0);
    char when[U_TIME_TEXT_SIZE];
    // The heading's time text comes from the same formatter applied to calTime, so the expected
    // text does not depend on the clock.
    u_format_time(r.calTime, when);
    EXPECT_EQ(capture.text(), std::string("Wave monitor calibrated ") + when +
                                  "\n"
                                  "ADC Gain A : 1.000000\nADC Gain B : 1.250000\n"
                                  "ADC Gain C : 1.500000\nADC Gain D : 1.750000\n"
                                  "ADC Offs A : 100\nADC Offs B : 200\nADC Offs C : 300\n"
                                  "ADC Offs D : 65535\n"
                                  "Phs Offs 01: 0.125000\nPhs Offs 12: -0.250000\n"
                                  "Phs Offs 23: 0.500000\n"
                                  "System Gain: 2.500000\n");
}

TEST_F(WaveMonitor, ShortCalibrationAndUncalibratedMonitor)
{
    Sim::Calibration cal;
    cal.system_gain = 3.0f;
    sim.set_calibration(cal);
    // Neither bit 30 nor bit 31: the status is asked again before the short form.
    sim.set_status({kCalibrated, 0, 0, 0, 0, 0, 10, 0, 0});
    ASSERT_EQ(wm_read_cal(&info), 0);
    // Only the system gain is filled and the ADC gains stay 0, so printing leaves out the ADC
    // lines.
    EXPECT_EQ(info.wm.cal.systemGain, 3.0f);
    EXPECT_EQ(info.wm.cal.adcGain[0], 0.0f);
    EXPECT_EQ(sim.commands(), (std::vector<std::string>{"MS?", "MS?", "CC?"}));
    capture.clear();
    wm_print_cal(&info);
    EXPECT_NE(capture.text().find("System Gain: 3.000000\n"), std::string::npos);
    EXPECT_EQ(capture.text().find("ADC Gain"), std::string::npos);

    // With bit 31 alone, both calibrated and calTime become 0 and the printout is a single line.
    sim.set_status({kBit31, 0, 0, 0, 0, 0, 10, 0, 0});
    ASSERT_EQ(wm_read_cal(&info), 0);
    EXPECT_EQ(info.wm.cal.calibrated, 0);
    EXPECT_EQ(info.wm.cal.calTime, 0);
    capture.clear();
    wm_print_cal(&info);
    EXPECT_EQ(capture.text(), "Wave monitor not calibrated\n");
}

TEST(WaveMonitorLimits, RampChecksInOrder)
{
    vx::test::PrintCapture capture;
    sysInfo plain{};
    sys_info_init(&plain);
    plain.camera.frameRate = 100;
    sysInfo tuned = plain;
    tuned.sysType = 19;
    tuned.tune = {50.0, 10.0, 1.0};
    tuned.wm.cal.calibrated = 1;
    tuned.wm.cal.maxTuneRange = 40.0;
    tuned.wm.cal.maxTuneRate = 20.0;
    tuned.wm.cal.minTuneRate = 2.0;
    // Unlike plain, tuned is checked against its calibration: a range up to 40 and a rate from 2
    // to 20. Without calibration even a range of 1 is refused.
    sysInfo uncalibrated = tuned;
    uncalibrated.wm.cal.calibrated = 0;

    struct Case {
        const sysInfo *instrument;
        double range;
        int32_t buckets;
        int code;
        const char *text;
    };
    // rate = range * frame rate / buckets
    const Case cases[] = {
        {&plain, 1.5e11, 3800, 0, ""},
        {&plain, 1.6e11, 100, ERR_WM_TUNE_RANGE_TOO_LARGE,
         "wm_verify_ramp_in_limits: req_range = 1.6e+11 too large\n"},
        {&plain, 10, 3801, ERR_WM_NUM_BUCKETS_TOO_LARGE,
         "wm_verify_ramp_in_limits: req_buckets = 3801 is too big\n"},
        {&tuned, 40.0005, 400, 0, ""},
        {&tuned, 41, 400, ERR_WM_TUNE_RANGE_TOO_LARGE,
         "wm_verify_ramp_in_limits: req_range = 41 too large\n"},
        {&tuned, 20, 100, ERR_WM_TUNE_RANGE_TOO_LARGE,
         "wm_verify_ramp_in_limits: req_rate = 20 too fast\n"},
        {&tuned, 10, 1000, ERR_WM_TUNE_RATE_TOO_SLOW,
         "wm_verify_ramp_in_limits: req_rate = 1 is too slow\n"},
        {&uncalibrated, 1, 100, ERR_WM_TUNE_RANGE_TOO_LARGE,
         "wm_verify_ramp_in_limits: req_range = 1 too large\n"},
    };
    // Traced: a range of 20 over 100 buckets at 100 frames/s is a rate of 20, refused at the
    // maximum of 20. A range of 10 over 1000 buckets is a rate of 1, below the minimum of 2. A
    // range of 40.0005 still passes the limit of 40.
    for (const Case &c : cases) {
        capture.clear();
        const wm_ramp_request ramp{c.range, c.buckets, 0};
        EXPECT_EQ(wm_verify_ramp_in_limits(c.instrument, &ramp), c.code) << c.range;
        EXPECT_EQ(capture.text(), c.text);
    }
    const wm_ramp_request ramp{1, 1, 0};
    EXPECT_EQ(wm_verify_ramp_in_limits(nullptr, &ramp), ERR_INVALID_PARAM);
    EXPECT_EQ(wm_verify_ramp_in_limits(&plain, nullptr), ERR_INVALID_PARAM);
}
