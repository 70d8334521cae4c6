// Camera operations against the stand-in library and the simulated camera:
// settings, numbered grabs, copies of whole frames and areas, the checks every
// copy makes, and the on-board results.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "acq_fixture.hpp"
#include "acquisition/acq_internal.hpp"
#include "core/errors.h"

using vx::test::AcqFixture;
using vx::test::PrintCapture;

namespace {

// Before each test the base fixture is set up, the simulated camera started and the acquisition
// system initialised, so every test begins with the live mode open. A failed ASSERT here stops
// gtest from running the test body.
class CameraOps : public AcqFixture {
protected:
    void SetUp() override
    {
        AcqFixture::SetUp();
        start_camera();
        ASSERT_EQ(init(), 0);
    }

    // The live use's image: mode B, 128 x 96 at 12 bits.
    acq_frame_buffer &live_buffer() { return buffer(128, 96, 2); }

    // Reads the block as 16-bit pixels, so it fits only 2-byte buffers, and averages width ×
    // height of them, e.g. 128 × 96 = 12288 pixels. Both sides become size_t before the multiply,
    // so the product cannot overflow int.
    static double mean_of(const acq_frame_buffer &fb)
    {
        const auto *p = static_cast<const std::uint16_t *>(fb.data);
        const std::size_t n = static_cast<std::size_t>(fb.width) * static_cast<std::size_t>(fb.height);
        return std::accumulate(p, p + n, 0.0) / static_cast<double>(n);
    }
};

}  // namespace

TEST_F(CameraOps, GrabbedFramesAreNumberedAndCopiedByNumber)
{
    acq_frame_buffer &fb = live_buffer();
    ASSERT_EQ(pl_grab_frames(3, 0), 0);
    // The last argument is the wait in seconds. The third frame is number 2, since grabbed frames
    // count from 0.
    ASSERT_EQ(pl_copy_frame(&fb, 2, 100.0), 0);
    EXPECT_EQ(pl_last_frame(), 2);
    // The frame shows the lit part: neither black nor saturated.
    const double mean = mean_of(fb);
    // Both bounds lie well inside the 12-bit range 0 to 4095, so a black or a clipped frame fails.
    EXPECT_GT(mean, 100);
    EXPECT_LT(mean, 4000);

    // -1 is the most recent frame: the grab made three.
    ASSERT_EQ(pl_copy_frame(&fb, -1, 100.0), 0);
    // Here -1 resolves to frame 2, so the last-frame number is unchanged.
    EXPECT_EQ(pl_last_frame(), 2);

    // The grab is over: frame 3 never comes, and the read says so at once.
    PrintCapture capture;
    // The result is the timeout error even though no wait runs, and the library's own message
    // follows the caller's line.
    EXPECT_EQ(pl_copy_frame(&fb, 3, 100.0), ERR_ACQ_TIMEOUT);
    EXPECT_EQ(capture.text(), "pl_copy_frame: error reading device\nAcq Error: Timed Out Waiting for Frames\n");
    capture.clear();
    // -1 is the only negative number accepted. -2 is refused as out of range and the text echoes
    // the number.
    EXPECT_EQ(pl_copy_frame(&fb, -2, 1.0), ERR_PARAM_OUT_OF_RANGE);
    EXPECT_EQ(capture.text(), "pl_copy_frame: invalid frame number = -2\n");
}

TEST_F(CameraOps, AFrameOverwrittenInTheRingIsALostFrame)
{
    acq_frame_buffer &fb = live_buffer();
    // 20 frames through a ring of 8: frame 0 is long gone.
    ASSERT_EQ(pl_grab_frames(20, 0), 0);
    // Copying the newest frame, 19, with a long wait makes sure the whole grab has arrived before
    // older numbers are asked for.
    ASSERT_EQ(pl_copy_frame(&fb, 19, 100.0), 0);
    PrintCapture capture;
    // With 8 slots only frames 12 to 19 (20 − 8 = 12 onward) are still held, so frame 0 reports a
    // lost frame rather than a timeout.
    EXPECT_EQ(pl_copy_frame(&fb, 0, 1.0), ERR_LOST_FRAME);
    EXPECT_EQ(capture.text(), "pl_copy_frame: error reading device\nAcq Error: Frame Buffer Overflow\n");
    // Frame 12 is the oldest one still in the ring and copies fine.
    EXPECT_EQ(pl_copy_frame(&fb, 12, 1.0), 0);
}

TEST_F(CameraOps, AnAreaCopyIsTheMatchingPartOfTheFrame)
{
    acq_frame_buffer &whole = live_buffer();
    acq_frame_buffer &part = buffer(20, 10, 2);
    part.originX = 100;
    part.originY = 80;
    ASSERT_EQ(pl_grab_frames(1, 0), 0);
    ASSERT_EQ(pl_copy_frame(&whole, 0, 100.0), 0);
    // The area's origin picks where its 20 × 10 pixels start: 100 + 20 = 120 ≤ 128 and 80 + 10 =
    // 90 ≤ 96, so it lies inside. Each row below is compared with row 80 + y of the whole frame
    // from column 100, 40 bytes at a time.
    ASSERT_EQ(pl_copy_frame(&part, 0, 100.0), 0);
    const auto *w = static_cast<const std::uint16_t *>(whole.data);
    const auto *p = static_cast<const std::uint16_t *>(part.data);
    for (int y = 0; y < 10; ++y)
        ASSERT_EQ(std::memcmp(p + y * 20, w + (80 + y) * 128 + 100, 20 * 2), 0) << y;

    // An area that leaves the frame is the library's refusal.
    part.originX = 120;
    PrintCapture capture;
    // At x 120 the area would end at 140, past the 128-pixel width. The library refuses it, so the
    // result is ERR_ACQ_CMD with its Invalid Parameter text, not a range error.
    EXPECT_EQ(pl_copy_frame(&part, 0, 1.0), ERR_ACQ_CMD);
    EXPECT_EQ(capture.text(), "pl_copy_frame: error reading device\nAcq Error: Invalid Parameter\n");
}

TEST_F(CameraOps, EveryCopyChecksTheBuffersRoomAndShape)
{
    // The existing comment about a slow start lapping the ring relies on frames arriving
    // throughout this test.
    ASSERT_EQ(pl_grab_frames(0, 0), 0);
    acq_frame_buffer &fb = live_buffer();
    // A frame is there before the checks (the live copy waits only a moment).
    // The newest frame, not frame 0: a slow start may already have lapped the ring.
    ASSERT_EQ(pl_copy_frame(&fb, -1, 100.0), 0);
    // Each case spoils one field of a copy of the good buffer and names the exact result and text.
    // Half the capacity is 128 × 96 × 2 / 2 = 12288 bytes, too small. An 8-bit copy with capacity
    // 128 × 96 passes the size check and is refused by the library instead.
    const struct {
        const char *name;
        void (*spoil)(acq_frame_buffer &);
        int result;
        const char *text;
    } cases[] = {
        {"room for half", [](acq_frame_buffer &b) { b.capacity /= 2; }, ERR_PARAM_OUT_OF_RANGE,
         "pl_copy_fb: frame area 128x96 of 2 bytes per pixel does not fit the buffer (12288 bytes)\n"},
        {"16-bit frame into 8-bit pixels", [](acq_frame_buffer &b) { b.bytesPerPixel = 1; b.capacity = 128 * 96; },
         ERR_ACQ_CMD, "pl_copy_fb: error reading device\nAcq Error: Device Buffer\n"},
        {"three-byte pixels", [](acq_frame_buffer &b) { b.bytesPerPixel = 3; }, ERR_INVALID_PARAM,
         "pl_copy_fb: invalid frame buffer\n"},
        {"no block", [](acq_frame_buffer &b) { b.data = nullptr; }, ERR_INVALID_PARAM, "pl_copy_fb: invalid frame buffer\n"},
        {"negative origin", [](acq_frame_buffer &b) { b.originY = -1; }, ERR_INVALID_PARAM,
         "pl_copy_fb: invalid frame buffer\n"},
        {"two frames", [](acq_frame_buffer &b) { b.frames = 2; }, ERR_PARAM_OUT_OF_RANGE,
         "pl_copy_fb: only one frame copy allowed\n"},
    };
    for (const auto &c : cases) {
        // The struct copy keeps fb itself intact for the final check. The data pointer is shared,
        // so the block is the same one.
        acq_frame_buffer spoilt = fb;
        c.spoil(spoilt);
        // A fresh capture per case keeps the compared text to that case's output alone.
        PrintCapture capture;
        EXPECT_EQ(pl_copy_fb(&spoilt), c.result) << c.name;
        EXPECT_EQ(capture.text(), c.text) << c.name;
    }
    // A null buffer is refused with ERR_INVALID_PARAM, and its text is not checked. The untouched
    // fb still copies afterwards.
    EXPECT_EQ(pl_copy_fb(nullptr), ERR_INVALID_PARAM);
    EXPECT_EQ(pl_copy_fb(&fb), 0);
}

TEST_F(CameraOps, GainAndShutterFollowTheCameraControlFlags)
{
    // The simulator's link header holds what the library last set on the camera, read through
    // atomics.
    const vx::sim::LinkHeader &link = *camera_->link();
    double shutter = -1;
    ASSERT_EQ(pl_get_shutter(&shutter), 0);
    EXPECT_EQ(shutter, 20);  // mode B's own
    ASSERT_EQ(pl_set_shutter(5), 0);
    ASSERT_EQ(pl_get_shutter(&shutter), 0);
    EXPECT_EQ(shutter, 5);
    // The set reaches the camera, not only the value pl_get_shutter reports.
    EXPECT_EQ(link.shutter_ms.load(), 5);
    ASSERT_EQ(pl_set_gain(2.5), 0);
    EXPECT_EQ(link.gain.load(), 2.5);
    ASSERT_EQ(pl_set_trig(1), 0);
    EXPECT_EQ(link.trigger.load(), 1);

    // Refused values: the library's error, mapped.
    PrintCapture capture;
    // The library refuses a negative shutter. The wrapper prints the value and the library's text
    // and returns ERR_ACQ_CMD.
    EXPECT_EQ(pl_set_shutter(-1), ERR_ACQ_CMD);
    EXPECT_EQ(capture.text(), "pl_set_shutter: error setting shutter value = -1\nAcq Error: Invalid Parameter\n");
    capture.clear();
    // A NaN gain is refused by the library in the same way, and the value prints as nan.
    EXPECT_EQ(pl_set_gain(NAN), ERR_ACQ_CMD);
    EXPECT_EQ(capture.text(), "pl_set_gain: error setting camera gain value = nan\nAcq Error: Invalid Parameter\n");

    // Without the shutter-enable flag the shutter stays; without camera control
    // neither is touched and the shutter reads 0.
    info_.camera.shutterEnable = 0;
    // Still returns 0 although the link keeps 5: with the flag cleared the set is skipped, not
    // reported as an error.
    EXPECT_EQ(pl_set_shutter(7), 0);
    EXPECT_EQ(link.shutter_ms.load(), 5);
    info_.camera.cameraControl = 0;
    EXPECT_EQ(pl_set_gain(9), 0);
    EXPECT_EQ(link.gain.load(), 2.5);
    // Without camera control the shutter no longer reports the mode's 20 or the 5 set above, but
    // 0.
    ASSERT_EQ(pl_get_shutter(&shutter), 0);
    EXPECT_EQ(shutter, 0);
}

TEST_F(CameraOps, GrabbingNeedsAnOpenDevice)
{
    // An open-device value of 0 means no camera is open, so the grab is refused with
    // ERR_ACQ_DEVICE_CLOSE.
    info_.camera.openDevice = 0;
    PrintCapture capture;
    EXPECT_EQ(pl_grab_frames(1, 0), ERR_ACQ_DEVICE_CLOSE);
    EXPECT_EQ(capture.text(), "pl_grab_frames: acquisition device not open for grabbing\n");
}

TEST_F(CameraOps, OnBoardResultsDescribeTheLatestFrame)
{
    ASSERT_EQ(pl_grab_frames(1, 0), 0);
    acq_frame_buffer &fb = live_buffer();
    // The on-board results are compared with this copy of frame 0, the only frame the grab made.
    ASSERT_EQ(pl_copy_frame(&fb, 0, 100.0), 0);

    float stats[4] = {};
    acq_read_request request{};
    // Kind 7 fills four floats. The third must equal the copied frame's mean within 0.01, the
    // first be no larger, the second no smaller and the fourth be 0.
    request.kind = 7;
    request.width = 128;
    request.height = 96;
    request.timeoutMs = 1000;
    // The request carries its destination as an integer address plus the size in bytes.
    request.buffer = reinterpret_cast<std::uintptr_t>(stats);
    request.bufferBytes = sizeof stats;
    ASSERT_EQ(pl_read_onboard_result(&request), 0);
    EXPECT_NEAR(stats[2], mean_of(fb), 0.01);
    EXPECT_LE(stats[0], stats[2]);
    EXPECT_GE(stats[1], stats[2]);
    EXPECT_EQ(stats[3], 0);

    // There are 4096 bins, one per 12-bit level. The counts must add up to every pixel: 128 × 96 =
    // 12288.
    std::vector<std::uint32_t> hist(4096);
    request.kind = 5;
    request.buffer = reinterpret_cast<std::uintptr_t>(hist.data());
    request.bufferBytes = hist.size() * 4;
    ASSERT_EQ(pl_read_onboard_result(&request), 0);
    EXPECT_EQ(std::accumulate(hist.begin(), hist.end(), 0u), 128u * 96u);

    // Output is captured only to keep it off the console, and these refusals' texts are not
    // checked.
    PrintCapture capture;
    // Kinds 4 and 8 are refused as invalid parameters, while 5 and 7 were accepted above.
    request.kind = 4;
    EXPECT_EQ(pl_read_onboard_result(&request), ERR_INVALID_PARAM);
    request.kind = 8;
    EXPECT_EQ(pl_read_onboard_result(&request), ERR_INVALID_PARAM);
    request.kind = 5;
    // 100 bytes cannot hold 4096 four-byte bins, which gives ERR_ACQ_CMD, not a parameter error.
    request.bufferBytes = 100;
    EXPECT_EQ(pl_read_onboard_result(&request), ERR_ACQ_CMD);
}

TEST(AcqConversions, TimeAndIntegrationAreClamped)
{
    // Seconds become whole milliseconds. Zero, negative and NaN give 0, and anything past the int
    // range, infinity included, saturates at 2147483647.
    EXPECT_EQ(vx::acq::seconds_to_ms(1.5), 1500u);
    EXPECT_EQ(vx::acq::seconds_to_ms(0), 0u);
    EXPECT_EQ(vx::acq::seconds_to_ms(-3), 0u);
    EXPECT_EQ(vx::acq::seconds_to_ms(NAN), 0u);
    EXPECT_EQ(vx::acq::seconds_to_ms(1e12), 2147483647u);
    EXPECT_EQ(vx::acq::seconds_to_ms(INFINITY), 2147483647u);

    // e = floor(log2(t / 3.3376e-4)), m = t / (2^e x 1.043e-5) - 32.
    EXPECT_EQ(vx::acq::integration_code(10), 4 * 32 + 28);     // t = 0.01: e 4, m 27.9
    // The input is in milliseconds and the code is e × 32 + m rounded, with 3.3376e-4 = 32 ×
    // 1.043e-5. 10 ms gives t / 3.3376e-4 ≈ 29.96, so e = 4 and m ≈ 27.92 → 28. 0.5 ms gives ≈
    // 1.50, so e = 0 and m = 47.94 − 32 ≈ 15.94 → 16.
    EXPECT_EQ(vx::acq::integration_code(0.5), 16);             // e 0, m 15.9
    // 0.2 ms gives t / 3.3376e-4 ≈ 0.60, a negative e, so the code falls to 0, as do zero and NaN.
    EXPECT_EQ(vx::acq::integration_code(0.2), 0);              // below the code's range
    EXPECT_EQ(vx::acq::integration_code(0), 0);
    EXPECT_EQ(vx::acq::integration_code(NAN), 0);
    // Infinity saturates at 65535, the largest 16-bit code. A huge finite time only has to stay
    // within it.
    EXPECT_EQ(vx::acq::integration_code(INFINITY), 65535);
    EXPECT_LE(vx::acq::integration_code(1e300), 65535);
    // Doubles beyond the int range saturate at its two ends, and NaN becomes 0.
    EXPECT_EQ(vx::acq::clamp_to_int(1e20), 2147483647);
    EXPECT_EQ(vx::acq::clamp_to_int(-1e20), -2147483647 - 1);
    EXPECT_EQ(vx::acq::clamp_to_int(NAN), 0);
}
