// Automatic gain control on a whole simulated instrument: start, suspend and
// resume nest; a start while running makes no second thread; the loop brings
// the image into the target band through the ND wheel; it stops from any state;
// bad geometry and ten failures in a row end it; a failed power-on leaves
// nothing raised.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "acquisition/acquisition.h"
#include "agc_instrument.hpp"
#include "can/can_events.h"
#include "can/can_nodes.h"
#include "core/errors.h"
#include "platform/time_scale.hpp"

using vx::test::AgcInstrument;
using vx::test::PrintCapture;

namespace {

class Agc : public AgcInstrument {};

// |d| of a bright level on an 8-bit camera with target 127.
double deviation(std::uint32_t bright)
{
    return std::fabs((bright + 1.0) / 256.0 - 0.5);
}

}  // namespace

TEST_F(Agc, SuspensionsNestAndTheLastResumeStartsAgain)
{
    struct Step {
        const char *what;
        int (*act)(sysInfo *);
        int running;
        int active;
        int requested;
        int count;
    };
    const Step steps[] = {
        {"start 100", [](sysInfo *si) { return can_agc_start(si, 100); }, 1, 100, 100, 0},
        {"suspend", [](sysInfo *si) { return can_agc_suspend(si); }, 0, 0, 100, 1},
        {"suspend again", [](sysInfo *si) { return can_agc_suspend(si); }, 0, 0, 100, 2},
        {"start 200 while suspended", [](sysInfo *si) { return can_agc_start(si, 200); }, 0, 0, 200, 2},
        {"resume", [](sysInfo *si) { return can_agc_resume(si); }, 0, 0, 200, 1},
        {"last resume", [](sysInfo *si) { return can_agc_resume(si); }, 1, 200, 200, 0},
        {"resume too many", [](sysInfo *si) { return can_agc_resume(si); }, 1, 200, 200, 0},
        {"start 300 while running", [](sysInfo *si) { return can_agc_start(si, 300); }, 1, 300, 300, 0},
    };
    for (const Step &step : steps) {
        EXPECT_EQ(step.act(&rig_->record()), 0) << step.what;
        const can_agc_status s = status();
        EXPECT_EQ(s.running, step.running) << step.what;
        EXPECT_EQ(s.active, step.active) << step.what;
        EXPECT_EQ(can_agc_get_level(), step.active) << step.what;
        EXPECT_EQ(s.requested, step.requested) << step.what;
        EXPECT_EQ(s.suspendCount, step.count) << step.what;
    }
    // Two threads in all: the first start and the last resume.
    EXPECT_EQ(status().threadsStarted, 2);

    // Locked: start, suspend and resume do nothing.
    can_agc_set_locked(1);
    EXPECT_EQ(can_agc_suspend(&rig_->record()), 0);
    EXPECT_EQ(status().running, 1);
    EXPECT_EQ(status().suspendCount, 0);
    can_agc_set_locked(0);
}

TEST_F(Agc, StartIsRefusedOrSkippedWhereItDoesNotApply)
{
    PrintCapture capture;
    EXPECT_EQ(can_agc_start(&rig_->record(), 0), ERR_INVALID_PARAM);
    // AV mode 1 (the AV flag clear): no start.
    rig_->record().can.avFlag = 0;
    EXPECT_EQ(can_get_av_mode(&rig_->record()), 1);
    EXPECT_EQ(can_agc_start(&rig_->record(), 100), 0);
    EXPECT_EQ(status().running, 0);
    rig_->record().can.avFlag = 1;
    EXPECT_EQ(can_get_av_mode(&rig_->record()), 0);
    // Single grabs instead of the live buffer: recorded, started later.
    rig_->record().camera.liveMode = 0;
    EXPECT_EQ(can_agc_start(&rig_->record(), 100), 0);
    EXPECT_EQ(status().running, 0);
    EXPECT_EQ(status().requested, 100);
    rig_->record().camera.liveMode = 1;
    // Not an HVS instrument.
    rig_->record().sysType = 22;
    capture.clear();
    EXPECT_EQ(can_agc_start(&rig_->record(), 100), 0);
    EXPECT_EQ(capture.text(), "can_agc_start: CAN AGC is not applicable\n");
    EXPECT_EQ(status().running, 0);
    // System type 26 asks the auxiliary motor; without one the mode is unknown.
    sysInfo &si = rig_->record();
    si.sysType = 26;
    si.can.available.auxMotor = 0;
    EXPECT_EQ(can_get_av_mode(&si), CAN_AV_MODE_UNKNOWN);
    // With it, its position: 1 is AV mode 1 (no start), 2 is AV mode 0.
    si.can.available.auxMotor = 1;
    ASSERT_EQ(can_aux_motor_move(&si, 1), 0);
    EXPECT_EQ(can_get_av_mode(&si), 1);
    EXPECT_EQ(can_agc_start(&si, 100), 0);
    EXPECT_EQ(status().running, 0);
    ASSERT_EQ(can_aux_motor_move(&si, 0), 0);
    EXPECT_EQ(can_get_av_mode(&si), 0);
}

TEST_F(Agc, BringsASaturatedImageIntoTheTargetBand)
{
    // The wheel wide open: the image saturates.
    set_wheel(0);
    ASSERT_GT(deviation(bright_level()), 0.4);
    ASSERT_EQ(can_agc_start(&rig_->record(), 1), 0);
    EXPECT_TRUE(eventually([&] { return wheel() > 3000; }));
    EXPECT_TRUE(eventually([&] { return deviation(bright_level()) <= 0.04; }, 60000))
        << "bright " << bright_level() << " wheel " << wheel();
    EXPECT_EQ(status().running, 1);
    EXPECT_EQ(can_agc_stop_thread(), 0);
    EXPECT_EQ(status().running, 0);
}

TEST_F(Agc, StopsFromEveryState)
{
    // Running its loop.
    ASSERT_EQ(can_agc_start(&rig_->record(), 1), 0);
    EXPECT_TRUE(eventually([&] { return status().running == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(can_agc_stop_thread(), 0);
    EXPECT_EQ(status().running, 0);

    // Waiting for a wheel that never reports it stopped (the events are off):
    // the stop request ends the wait.
    can_register_events(&rig_->record(), 0);
    vx::platform::set_time_scale(1.0);
    ASSERT_EQ(can_agc_start_thread(&rig_->record()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(can_agc_stop_thread(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_EQ(status().running, 0);
    EXPECT_EQ(status().lastExitCode, 0);
}

TEST_F(Agc, BadGeometryEndsTheThreadBeforeItStarts)
{
    const struct {
        const char *what;
        void (*spoil)(sysInfo &);
    } cases[] = {
        {"binning 0", [](sysInfo &si) { si.camera.use[ACQ_USE_LIVE].binning = 0; }},
        {"binning wider than the image", [](sysInfo &si) { si.camera.use[ACQ_USE_LIVE].binning = 1000; }},
        {"12 bits in one byte", [](sysInfo &si) { si.camera.modes[0].bitsPerPixel = 12; }},
        {"three-byte pixels", [](sysInfo &si) { si.camera.modes[0].bytesPerPixel = 3; }},
        {"mode outside the table", [](sysInfo &si) { si.camera.use[ACQ_USE_LIVE].modeIndex = 9; }},
    };
    for (const auto &c : cases) {
        sysInfo spoilt = rig_->record();
        c.spoil(spoilt);
        PrintCapture capture;
        ASSERT_EQ(can_agc_start(&spoilt, 5), 0) << c.what;
        EXPECT_TRUE(eventually([] { return status().running == 0; })) << c.what;
        EXPECT_EQ(status().lastExitCode, ERR_INVALID_PARAM) << c.what;
        EXPECT_EQ(status().active, 0) << c.what;
        EXPECT_NE(capture.text().find("can_agc_thread_func: Invalid frame geometry"), std::string::npos)
            << c.what << capture.text();
        can_agc_stop_thread();
    }
}

TEST_F(Agc, TenFailuresInARowEndTheThread)
{
    can_agc_set_frame_source(nullptr);
    PrintCapture capture;
    ASSERT_EQ(can_agc_start(&rig_->record(), 7), 0);
    EXPECT_TRUE(eventually([] { return status().running == 0; }));
    EXPECT_EQ(status().lastExitCode, ERR_ACQ_DEVICE_CLOSE);
    EXPECT_EQ(can_agc_get_level(), 0);
    std::size_t count = 0;
    for (std::size_t at = 0; (at = capture.text().find("can_agc_thread_func: Error copying frame: ERR_ACQ_DEVICE_CLOSE\n", at)) != std::string::npos; ++at)
        ++count;
    EXPECT_EQ(count, 10u);
    // The next start makes a new thread.
    const int started = status().threadsStarted;
    ASSERT_EQ(can_agc_start(&rig_->record(), 7), 0);
    EXPECT_EQ(status().threadsStarted, started + 1);
}

TEST_F(Agc, AFailedPowerOnKeepsTheLevelAndLeavesNothingRaised)
{
    set_wheel(12345);
    // Power-on suspends gain control that was running, then fails.
    ASSERT_EQ(can_agc_start(&rig_->record(), 9), 0);
    ASSERT_EQ(can_agc_suspend(&rig_->record()), 0);
    ASSERT_EQ(status().suspendCount, 1);
    ASSERT_EQ(status().running, 0);
    const std::int32_t level = wheel();
    rig_->record().can.lightSource = 2;
    EXPECT_EQ(can_agc_stop_and_keep_level(&rig_->record()), 0);
    const can_agc_status s = status();
    EXPECT_EQ(s.suspendCount, 0);
    EXPECT_EQ(s.requested, 0);
    EXPECT_EQ(s.active, 0);
    EXPECT_EQ(rig_->record().can.ndwLevel[2], level);
    // The next power-on starts from nothing: a start runs at once.
    ASSERT_EQ(can_agc_start(&rig_->record(), 9), 0);
    EXPECT_EQ(status().running, 1);
}

TEST_F(Agc, ShutdownDropsTheStopRequestAndAStartWithoutOneFails)
{
    ASSERT_EQ(can_agc_start(&rig_->record(), 3), 0);
    ASSERT_EQ(can_agc_shutdown(), 0);
    EXPECT_EQ(status().running, 0);
    PrintCapture capture;
    ASSERT_EQ(can_agc_start_thread(&rig_->record()), 0);
    EXPECT_TRUE(eventually([] { return status().running == 0; }));
    EXPECT_EQ(status().lastExitCode, ERR_INTERNAL_DP);
    EXPECT_NE(capture.text().find("can_agc_thread_func: can_agc_stop_event = NULL\n"), std::string::npos);
    EXPECT_EQ(can_agc_init(), 0);
}
