// The camera on a CAN instrument: what the acquisition layer does to the bus
// when the frame rate changes, when the camera is set up again on the systems
// with an alignment diode, and when a frame does not come with a digital
// scanner fitted.
#include <gtest/gtest.h>

#include <vector>

#include "acquisition/acquisition.h"
#include "agc_instrument.hpp"
#include "can/can_nodes.h"
#include "core/errors.h"

using vx::test::AgcInstrument;
using vx::test::PrintCapture;

namespace {

class CanCamera : public AgcInstrument {
protected:
    std::string object(const char *address) { return rig_->instrument().execute(std::string("read 127 ") + address); }
};

}  // namespace

TEST_F(CanCamera, TheSyncGeneratorRunsAtTheMeasurementRate)
{
    // 30 frames a second, as a 32-bit float in the bridge's object.
    EXPECT_EQ(object("0x2030 0"), "ok 0000F041\n");
}

TEST_F(CanCamera, TheAlignmentDiodeFollowsTheShutterFlag)
{
    sysInfo &si = rig_->record();
    si.sysType = 30;
    si.can.bridge->firmwareMajor = 11;
    const sys_acquisition &c = si.camera;
    si.camera.shutterEnable = 0;
    ASSERT_EQ(pl_device_setup(c.openDevice, c.openMode, 1), 0);
    EXPECT_EQ(object("0x6220 1"), "ok 01\n");
    EXPECT_EQ(object("0x6240 1"), "ok 01\n");
    si.camera.shutterEnable = 1;
    ASSERT_EQ(pl_device_setup(c.openDevice, c.openMode, 1), 0);
    EXPECT_EQ(object("0x6220 1"), "ok 00\n");
}

TEST_F(CanCamera, AFrameThatDoesNotComeMarksTheBridgeWhenADigitalScannerIsFitted)
{
    sysInfo &si = rig_->record();
    ASSERT_EQ(pl_stop_grab(), 0);
    std::vector<std::uint8_t> frame(128 * 96);
    acq_frame_buffer fb{0, 0, 128, 96, 1, 1, frame.data(), frame.size()};
    std::uint16_t word = 0;
    // Analog scanner: the time-out is only reported.
    PrintCapture capture;
    EXPECT_EQ(pl_copy_frame(&fb, 100000, 0.5), ERR_ACQ_TIMEOUT);
    ASSERT_EQ(can_bridge_read_config(&si, &word), 0);
    EXPECT_EQ(word & 0x2000, 0);
    // Digital scanner: the bridge's configuration word gets bit 0x2000.
    si.can.scanner.kind = 1;
    EXPECT_EQ(pl_copy_frame(&fb, 100000, 0.5), ERR_ACQ_TIMEOUT);
    ASSERT_EQ(can_bridge_read_config(&si, &word), 0);
    EXPECT_EQ(word & 0x2000, 0x2000);
}
