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

// Adds nothing to the base fixture. Each test starts the camera and calls init() itself, so tests
// that write their own INI can do that first.
class Manager : public AcqFixture {};

}  // namespace

TEST_F(Manager, InitialisationFillsTheRecordAndOpensTheLiveMode)
{
    start_camera();
    PrintCapture capture;
    // Capture starts before init so the loading printout can be searched at the end.
    ASSERT_EQ(init(), 0) << capture.text();
    const sys_acquisition &c = info_.camera;
    EXPECT_EQ(c.initialized, 1);
    EXPECT_EQ(info_.sysType, 3);
    EXPECT_EQ(c.numDevices, 1);
    EXPECT_EQ(c.deviceIds[0], 1);
    EXPECT_EQ(c.numCameras, 1);
    // The expected identifiers fit device × 16 + input for cameras and camera × 32 + mode for
    // modes, as the two-grabber test also shows with 33, 34 and 33 × 32 + 1.
    EXPECT_EQ(c.primaryCamera, 17);
    EXPECT_EQ(c.numPrimaryModes, 2);
    EXPECT_EQ(c.primaryModeIds[0], 17 * 32 + 1);
    EXPECT_EQ(c.primaryModeIds[1], 17 * 32 + 2);
    // These are the eight grab buffers that the lost-frame test laps.
    EXPECT_EQ(c.grabBuffers, 8);

    // Per mode: user size over data scale, bits and bytes, integration.
    EXPECT_EQ(c.modes[0].userWidth, 128);
    // Bytes per pixel is the bit depth rounded up to whole bytes: 8 bits take 1 and 12 take 2.
    EXPECT_EQ(c.modes[0].bitsPerPixel, 8);
    EXPECT_EQ(c.modes[0].bytesPerPixel, 1);
    EXPECT_EQ(c.modes[1].userWidth, 128);
    EXPECT_EQ(c.modes[1].userHeight, 96);
    EXPECT_EQ(c.modes[1].bitsPerPixel, 12);
    EXPECT_EQ(c.modes[1].bytesPerPixel, 2);
    // Mode B's 20 ms is the shutter pl_get_shutter first reports and the period coded for the
    // instrument board.
    EXPECT_DOUBLE_EQ(c.modes[1].integrationMs, 20);

    // Camera type 2 with two modes: live display in mode 1, measurement in 0.
    EXPECT_EQ(c.use[ACQ_USE_LIVE].modeIndex, 1);
    // This matches default_modes for type 2 with two modes, {1, 0, 0}, in the table test below.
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
    // (320 − 128) / 2 = 96 and (240 − 96) / 2 = 72 put the 128 × 96 image in the middle of the
    // display.
    EXPECT_EQ(c.use[ACQ_USE_LIVE].offsetX, (320 - 128) / 2);
    EXPECT_EQ(c.use[ACQ_USE_LIVE].offsetY, (240 - 96) / 2);
    // The live mode is the open one.
    EXPECT_EQ(c.openDevice, 17);
    // The open mode is the live one, 17 × 32 + 2.
    EXPECT_EQ(c.openMode, c.primaryModeIds[1]);
    EXPECT_EQ(c.shutterEnable, 1);
    EXPECT_EQ(acq_onboard_processing(), 1);
    EXPECT_EQ(acq_live_display_enabled(), 1);

    // The printout is searched in pieces, not matched whole, because it also lists the INI's full
    // contents.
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

TEST(AcqDefaults, CameraTypesChooseTheModesOfBothUses)
{
    // Each row gives camera type, system type and mode count, then the live mode, measurement mode
    // and flag expected back.
    const struct {
        std::int32_t type;
        std::int32_t sys_type;
        std::int32_t modes;
        vx::acq::ModeDefaults want;
    } cases[] = {
        {1, 0, 2, {1, 1, 1}},  {6, 0, 3, {1, 1, 1}},  {8, 0, 2, {1, 1, 1}},  {9, 0, 2, {1, 1, 1}},
        {13, 0, 2, {1, 1, 1}}, {19, 0, 2, {1, 1, 1}}, {20, 0, 2, {1, 1, 1}}, {23, 0, 2, {1, 1, 1}},
        {29, 0, 2, {1, 1, 1}}, {2, 0, 2, {1, 0, 0}},  {3, 0, 2, {1, 0, 0}},  {11, 0, 2, {1, 1, 0}},
        {12, 3, 2, {1, 1, 0}}, {12, 24, 2, {0, 0, 0}}, {12, 25, 2, {0, 0, 0}}, {25, 0, 2, {0, 0, 1}},
        {28, 0, 2, {0, 0, 1}}, {30, 0, 2, {0, 0, 1}}, {31, 0, 2, {0, 0, 1}}, {0, 0, 2, {0, 0, 0}},
        {14, 0, 2, {0, 0, 0}}, {32, 0, 2, {0, 0, 0}}, {1, 0, 1, {0, 0, 0}},  {29, 0, 1, {0, 0, 0}},
    };
    // Fewer than two modes gives all zeros even for types 1 and 29. Type 12 alone depends on the
    // system type: 3 gives {1, 1, 0}, while 24 and 25 give zeros. The unlisted types 0, 14 and 32
    // also give zeros.
    for (const auto &c : cases) {
        const vx::acq::ModeDefaults got = vx::acq::default_modes(c.type, c.sys_type, c.modes);
        // Each mismatch names the type and system type so the failing row can be found.
        EXPECT_EQ(got.live, c.want.live) << c.type << "/" << c.sys_type;
        EXPECT_EQ(got.measure, c.want.measure) << c.type << "/" << c.sys_type;
        EXPECT_EQ(got.flag, c.want.flag) << c.type << "/" << c.sys_type;
    }
}

TEST_F(Manager, EnumerationLimitsAndRefusals)
{
    // Reported counts are clamped: four devices give 3 devices and 3 cameras, and five inputs give
    // 3 cameras. Seven modes pass and eight are refused. Device and camera counts are checked only
    // where init succeeds.
    const struct {
        const char *name;
        std::string ini;
        int result;
        const char *text;
        int devices;
        int cameras;
    } cases[] = {
        {"four devices reported", vx::test::ini_grid(4, 1, 1, {{"ACQDEVICES", "COUNT=4"}}), 0, "", 3, 3},
        {"five inputs reported", vx::test::ini_grid(1, 4, 1, {{"ACQDEVICE1", "INPUTS=5"}}), 0, "", 1, 3},
        {"eight modes", vx::test::ini_grid(1, 1, 8), ERR_ACQ_INVALID_DEVICE,
         "acq_getinputmodes: Number of input modes exceeds maximum\n", 1, 1},
        {"seven modes", vx::test::ini_grid(1, 1, 7), 0, "", 1, 1},
        {"no modes", vx::test::ini_grid(1, 1, 0), ERR_ACQ_INVALID_DEVICE, "acq_getinputmodes: No valid input modes\n",
         1, 1},
        {"no inputs", vx::test::ini_grid(1, 0, 0), ERR_ACQ_INVALID_DEVICE, "acq_getinputdev: no valid input devices\n",
         1, 0},
        {"device without a name", vx::test::ini_grid(2, 1, 1, {{"ACQDEVICES", "COUNT=3"}}), ERR_ACQ_INIT_DEV,
         "acq_getdevices: specified device does not exist\n", 0, 0},
        {"device without an identifier", vx::test::ini_grid(1, 1, 1, {{"ACQDEVICE1", "ID=0"}}), ERR_ACQ_INIT_DEV,
         "acq_getdevices: cannot retrieve specified device ID\n", 0, 0},
        {"camera without an identifier", vx::test::ini_grid(1, 2, 1, {{"ACQDEVICE1.INPUT2", "ID=0"}}),
         ERR_ACQ_INVALID_DEVICE, "acq_getinputdev: cannot set selected input device\n", 1, 0},
    };
    // The camera is started once. Each case re-initialises against its own INI.
    start_camera();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_ini(c.ini);
        PrintCapture capture;
        EXPECT_EQ(init(), c.result) << capture.text();
        // For cases with an empty text this check always passes, since find of an empty string
        // returns 0.
        EXPECT_NE(capture.text().find(c.text), std::string::npos) << capture.text();
        if (c.result == 0) {
            EXPECT_EQ(info_.camera.numDevices, c.devices);
            EXPECT_EQ(info_.camera.numCameras, c.cameras);
        }
        // Every case shuts down, failed ones included, so the next init starts afresh.
        acq_shutdown();
    }
}

TEST_F(Manager, CamerasAreTakenColumnByColumnAndTheSecondGetsItsFirstMode)
{
    // Two grabbers with two cameras each: the first cameras of both come first.
    write_ini(vx::test::ini_grid(2, 2, 2));
    start_camera();
    PrintCapture capture;
    ASSERT_EQ(init(), 0) << capture.text();
    const sys_acquisition &c = info_.camera;
    EXPECT_EQ(c.numCameras, 4);
    EXPECT_EQ(c.inputIds[0][0], 17);
    EXPECT_EQ(c.inputIds[1][1], 34);
    EXPECT_EQ(c.primaryCamera, 17);
    // Device 2's first camera becomes the secondary: first inputs of both grabbers are taken
    // before second ones.
    EXPECT_EQ(c.secondaryCamera, 33);  // device 2, camera 1
    EXPECT_EQ(c.numSecondaryModes, 1);
    // Only one mode is kept for the secondary camera, though the grid gives every camera two.
    EXPECT_EQ(c.secondaryModeId, 33 * 32 + 1);

    // Switching to the secondary camera selects its grabber; back again.
    ASSERT_EQ(pl_device_setup(c.secondaryCamera, c.secondaryModeId, 1), 0) << capture.text();
    EXPECT_EQ(c.openDevice, 33);
    EXPECT_EQ(c.currentDevice, 2);
    // Going back to the primary, in its other mode, restores grabber 1 as well.
    ASSERT_EQ(pl_device_setup(c.primaryCamera, c.primaryModeIds[0], 1), 0) << capture.text();
    EXPECT_EQ(c.openDevice, 17);
    EXPECT_EQ(c.openMode, c.primaryModeIds[0]);
    EXPECT_EQ(c.currentDevice, 1);
}

TEST_F(Manager, ModeSwitchesCloseFirstAndFailuresSayWhichStep)
{
    start_camera();
    ASSERT_EQ(init(), 0);
    const sys_acquisition &c = info_.camera;
    PrintCapture capture;
    // Same camera, the other mode: closed and opened in it.
    ASSERT_EQ(pl_device_setup(c.primaryCamera, c.primaryModeIds[0], 1), 0) << capture.text();
    EXPECT_EQ(c.openMode, c.primaryModeIds[0]);
    // Link bits of 8 confirm that 8-bit mode A is now set on the camera.
    EXPECT_EQ(camera_->link()->bits.load(), 8);
    // Same camera and mode: nothing to do.
    EXPECT_EQ(pl_device_setup(c.primaryCamera, c.primaryModeIds[0], 1), 0);
    // A mode the camera does not have.
    capture.clear();
    EXPECT_EQ(pl_device_setup(c.primaryCamera, 999, 1), ERR_ACQ_INVALID_MODE);
    EXPECT_EQ(capture.text(), "pl_device_setup: error setting selected input mode\n"
                              "pl_device_setup: ERR_ACQ_INVALID_MODE\n");
    // The failed open comes after the close, so openDevice is left at 0 with nothing open.
    EXPECT_EQ(c.openDevice, 0);
    // A camera no grabber holds.
    capture.clear();
    // 4242 is held by no grabber, so the device step fails and the text names it.
    EXPECT_EQ(pl_device_setup(4242, c.primaryModeIds[0], 1), ERR_ACQ_INVALID_DEVICE);
    EXPECT_EQ(capture.text(), "pl_device_setup: could not set the selected acquisition device\n"
                              "pl_device_setup: ERR_ACQ_INVALID_DEVICE\n");
}

TEST_F(Manager, UnusableScalesRatesAndResolutionsFallBackWithoutDividingByZero)
{
    // X DATA SCALE 0, Y DATA SCALE -2, no rate, no integration, no resolution.
    std::string ini = vx::test::ini_grid(1, 1, 1, {{"ACQDEVICE1.INPUT1.MODE1", "X DATA SCALE=0"},
                                                  {"ACQDEVICE1.INPUT1.MODE1", "Y DATA SCALE=-2"}});
    // The lengths 13 and 18 are those of the removed lines with their newlines, so both entries
    // vanish entirely.
    ini.replace(ini.find("DATA RATE=50\n"), 13, "");
    ini.replace(ini.find("DATA RESOLUTION=8\n"), 18, "");
    write_ini(ini);
    start_camera();
    PrintCapture capture;
    ASSERT_EQ(init(), 0) << capture.text();
    const acq_mode_info &m = info_.camera.modes[0];
    // Neither unusable scale is used as a divisor: the size comes out 64 × 48. A missing
    // resolution falls back to 8 bits in one byte.
    EXPECT_EQ(m.userWidth, 64);
    EXPECT_EQ(m.userHeight, 48);
    EXPECT_EQ(m.bitsPerPixel, 8);
    EXPECT_EQ(m.bytesPerPixel, 1);
    // A missing rate and integration read as 0.
    EXPECT_EQ(m.dataRate, 0);
    EXPECT_EQ(m.integrationMs, 0);

    // A subsampling factor of 0 counts as 1.
    info_.camera.use[ACQ_USE_LIVE].subsampling = 0;
    // Both calls succeed, with the 0 taken as 1 rather than divided by.
    EXPECT_EQ(pl_update_sysinfo(ACQ_USE_LIVE), 0);
    EXPECT_EQ(pl_mode_setup(&info_, ACQ_USE_LIVE), 0);
}

TEST_F(Manager, SubsamplingMultipliesTheModesOwnScaleOnEveryGrab)
{
    start_camera();
    ASSERT_EQ(init(), 0);
    sys_acquisition &c = info_.camera;
    // Measurement mode A: 128 x 96 at scale 1; subsampled by 2 it delivers 64 x 48.
    ASSERT_EQ(pl_device_setup(c.primaryCamera, c.primaryModeIds[0], 1), 0);
    // Subsampling 2 halves 128 × 96 to 64 × 48. Frame skip 2 reaches the camera as 3.
    c.use[ACQ_USE_MEASURE].subsampling = 2;
    c.use[ACQ_USE_MEASURE].frameSkip = 2;
    // Three grabs in a row: the factor applies to the mode's own scale each time, so the size
    // stays 64 × 48 instead of halving again to 32 × 24.
    for (int grab = 0; grab < 3; ++grab) {
        ASSERT_EQ(pl_grab_frames(1, 0), 0);
        EXPECT_EQ(camera_->link()->width.load(), 64) << grab;
        EXPECT_EQ(camera_->link()->height.load(), 48) << grab;
        EXPECT_EQ(camera_->link()->skip.load(), 3) << grab;
    }
}
