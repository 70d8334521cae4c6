// The acquisition system across threads and processes: copies from two threads
// at once, shutdown while a grab runs and while a copy waits, the guard against
// a second process, and the guard's owner being the process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "acq_fixture.hpp"
#include "core/errors.h"
#include "platform/process.hpp"
#include "platform/thread.hpp"
#include "platform/time_scale.hpp"

using vx::test::AcqFixture;
using vx::test::PrintCapture;

namespace {

class Concurrency : public AcqFixture {
protected:
    void SetUp() override
    {
        AcqFixture::SetUp();
        start_camera();
    }

    // Runs the second-process helper with this test's calibration file.
    vx::test::RunResult second_process()
    {
        return vx::test::run_program({vx::test::tree_path(ACQ_SECOND_PROCESS), cal_path_, dir_.path().string()});
    }
};

using Clock = std::chrono::steady_clock;

}  // namespace

TEST_F(Concurrency, CopiesFromTwoThreadsAllSucceed)
{
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(pl_grab_frames(0, 0), 0);
    std::atomic<int> failures{0};
    const auto copier = [&] {
        acq_frame_buffer fb{};
        if (pl_alloc_fb(&fb, 128, 96, 2, 1) != 0) {
            ++failures;
            return;
        }
        // The first frame may take a moment; then every copy finds one.
        if (pl_copy_frame(&fb, -1, 100.0) != 0)
            ++failures;
        for (int i = 0; i < 200; ++i) {
            if (pl_copy_fb(&fb) != 0)
                ++failures;
        }
        pl_free_fb(&fb);
    };
    vx::platform::Thread a;
    vx::platform::Thread b;
    ASSERT_TRUE(a.start(copier));
    ASSERT_TRUE(b.start(copier));
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GE(pl_last_frame(), 0);
}

TEST_F(Concurrency, ShutdownWhileGrabbingAndCopyingEndsCleanly)
{
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(pl_grab_frames(0, 0), 0);
    std::atomic<bool> copying{false};
    std::atomic<int> result{-1};
    vx::platform::Thread copier;
    ASSERT_TRUE(copier.start([&] {
        acq_frame_buffer fb{};
        pl_alloc_fb(&fb, 128, 96, 2, 1);
        int rc = 0;
        for (int i = 0; rc == 0 && i < 1000000; ++i) {
            rc = pl_copy_fb(&fb);
            copying = true;
        }
        result = rc;
        pl_free_fb(&fb);
    }));
    while (!copying.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    PrintCapture capture;
    const auto t0 = Clock::now();
    EXPECT_EQ(acq_shutdown(), 0);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
    copier.join();
    // The copy that came after the unload found no library, or a stopped camera.
    EXPECT_TRUE(result == ERR_ACQ_DEVICE_CLOSE || result == ERR_ACQ_TIMEOUT) << result << capture.text();
    EXPECT_EQ(acq_library_loaded(), 0);
}

TEST_F(Concurrency, ShutdownEndsACopyWaitingForItsFrame)
{
    // Real time: the copy would wait a full minute for its frame.
    ASSERT_EQ(init(), 0);
    vx::platform::set_time_scale(1.0);
    ASSERT_EQ(pl_grab_frames(0, 0), 0);
    std::atomic<bool> started{false};
    std::atomic<int> result{-1};
    vx::platform::Thread waiter;
    ASSERT_TRUE(waiter.start([&] {
        acq_frame_buffer fb{};
        pl_alloc_fb(&fb, 128, 96, 2, 1);
        started = true;
        result = pl_copy_frame(&fb, 100000000, 60.0);
        pl_free_fb(&fb);
    }));
    while (!started.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    PrintCapture capture;
    const auto t0 = Clock::now();
    EXPECT_EQ(acq_shutdown(), 0);
    waiter.join();
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
    // Stopped (no frame will come) or closed under it: either way at once.
    EXPECT_TRUE(result == ERR_ACQ_TIMEOUT || result == ERR_ACQ_DEVICE_CLOSE) << result << capture.text();
}

TEST_F(Concurrency, ASecondProcessIsKeptOutUntilShutdown)
{
    ASSERT_EQ(init(), 0);
    vx::test::RunResult refused = second_process();
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find(vx::test::native_lines("acq_mgrinit: Acquisition system in use by another process\n")),
              std::string::npos)
        << refused.out;
    EXPECT_NE(refused.out.find("result=ERR_ACQ_INIT_DEV"), std::string::npos);

    ASSERT_EQ(acq_shutdown(), 0);
    vx::test::RunResult admitted = second_process();
    EXPECT_EQ(admitted.status, 0) << admitted.out << admitted.err;
    EXPECT_NE(admitted.out.find("result=NO_ERROR"), std::string::npos) << admitted.out;
}

TEST_F(Concurrency, TheGuardBelongsToTheProcessNotToTheInitialisingThread)
{
    vx::platform::Thread starter;
    ASSERT_TRUE(starter.start([this] { EXPECT_EQ(init(), 0); }));
    starter.join();
    // The initialising thread has ended; the process still holds the system.
    EXPECT_EQ(second_process().status, 1);
    // A new initialisation on another thread gives the old guard back and takes it again.
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(second_process().status, 1);
    // Shut down on yet another thread: the next process gets in.
    vx::platform::Thread stopper;
    ASSERT_TRUE(stopper.start([] { acq_shutdown(); }));
    stopper.join();
    EXPECT_EQ(second_process().status, 0);
}
