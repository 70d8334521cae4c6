// The device manager against the stand-in library: initialisation fills the
// record, enumeration clamps and refuses as it should, camera types choose the
// default modes, and switching cameras and modes goes through stop and close.
#include <gtest/gtest.h>

#include "acq_fixture.hpp"
#include "acquisition/acq_internal.hpp"
#include "core/errors.h"

using vx::test::AcqFixture;
using vx::test::PrintCapture;

namespace {

class Manager : public AcqFixture {};

}  // namespace

TEST_F(Manager, InitialisationFillsTheRecordAndOpensTheLiveMode)
{
    start_camera();
    PrintCapture capture;
    ASSERT_EQ(init(), 0) << capture.text();
    const sys_acquisition &c = info_.camera;
    EXPECT_EQ(c.initialized, 1);
    EXPECT_EQ(info_.sysType, 3);
    EXPECT_EQ(c.numDevices, 1);
    EXPECT_EQ(c.deviceIds[0], 1);
    EXPECT_EQ(c.numCameras, 1);
    EXPECT_EQ(c.primaryCamera, 17);
    EXPECT_EQ(c.numPrimaryModes, 2);
    EXPECT_EQ(c.primaryModeIds[0], 17 * 32 + 1);
    EXPECT_EQ(c.primaryModeIds[1], 17 * 32 + 2);
    EXPECT_EQ(c.grabBuffers, 8);

    // Per mode: user size over data scale, bits and bytes, integration.
    EXPECT_EQ(c.modes[0].userWidth, 128);
    EXPECT_EQ(c.modes[0].bitsPerPixel, 8);
    EXPECT_EQ(c.modes[0].bytesPerPixel, 1);
    EXPECT_EQ(c.modes[1].userWidth, 128);
    EXPECT_EQ(c.modes[1].userHeight, 96);
    EXPECT_EQ(c.modes[1].bitsPerPixel, 12);
    EXPECT_EQ(c.modes[1].bytesPerPixel, 2);
    EXPECT_DOUBLE_EQ(c.modes[1].integrationMs, 20);

    // Camera type 2 with two modes: live display in mode 1, measurement in 0.
    EXPECT_EQ(c.use[ACQ_USE_LIVE].modeIndex, 1);
    EXPECT_EQ(c.use[ACQ_USE_MEASURE].modeIndex, 0);
    EXPECT_EQ(c.cameraFlag, 0);
    EXPECT_DOUBLE_EQ(c.frameRate, 60);
    EXPECT_DOUBLE_EQ(c.vertPeriod, 16.5);
    EXPECT_DOUBLE_EQ(c.pixelClock, 12.0);
    EXPECT_DOUBLE_EQ(c.pixelSize, 7.4);
    EXPECT_DOUBLE_EQ(c.integrationMs, 10);
    EXPECT_EQ(c.interlaced, 0);
    // Centred in the 320 x 240 display.
    EXPECT_EQ(c.displayType, 2);
    EXPECT_EQ(c.use[ACQ_USE_LIVE].offsetX, (320 - 128) / 2);
    EXPECT_EQ(c.use[ACQ_USE_LIVE].offsetY, (240 - 96) / 2);
    // The live mode is the open one.
    EXPECT_EQ(c.openDevice, 17);
    EXPECT_EQ(c.openMode, c.primaryModeIds[1]);
    EXPECT_EQ(c.shutterEnable, 1);
    EXPECT_EQ(acq_onboard_processing(), 1);
    EXPECT_EQ(acq_live_display_enabled(), 1);

    const std::string out = capture.text();
    EXPECT_NE(out.find("Loading library DiZez.dll\nInitializing DiZez.dll\nINI file = DiZez.ini\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Contents of INI file "), std::string::npos);
    EXPECT_NE(out.find("  [ACQDEVICE1.INPUT1.MODE2]\n"), std::string::npos);
    EXPECT_NE(out.find("Num acquisition devices    = 1\nNum cameras                = 1\n"
                       "Num primary camera modes   = 2\nNum secondary camera modes = 0\n"
                       "Primary camera type        = P62505\n"),
              std::string::npos)
        << out;
}
