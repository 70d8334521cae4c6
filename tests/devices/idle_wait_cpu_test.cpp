// A measurement, not a check: the processor time that a waiting dev_data_read
// costs while no device has input. Disabled in the suite (it takes 10 s); run it
// with --gtest_also_run_disabled_tests --gtest_filter='*IdleWait*'.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "devices/board_link.h"
#include "instrument/sysinfo.h"
#include "devices/device_table.h"
#include "platform/events.hpp"
#include "platform/thread.hpp"
#include "sim/instrument_board/instrument_board_sim.hpp"

namespace vp = vx::platform;

TEST(DeviceTableMeasure, DISABLED_IdleWaitProcessorTime)
{
#ifdef _WIN32
    GTEST_SKIP() << "std::clock is wall time on Windows";
#endif
    vx::sim::InstrumentBoardSim board;
    if (!board.start())
        GTEST_SKIP() << "no pseudo-terminal";
    ASSERT_EQ(dev_init_cntrl(0), 0);
    // One serial board that stays quiet and one controller that reports after 10 s.
    sysInfo info{};
    sys_info_init(&info);
    info.instrBdType = 1;
    std::snprintf(info.board.portName, sizeof info.board.portName, "%s", board.port_name().c_str());
    ASSERT_EQ(ur_initUZ(&info), 0);
    dev_mc_link controller{};
    controller.linkKind = 2;
    controller.dataReadyEvent = vp::create_event(true, false, nullptr);
    ASSERT_EQ(dev_add_device(1, reinterpret_cast<vx_handle>(static_cast<intptr_t>(77)), &controller), 0);

    vp::Thread reporter;
    ASSERT_TRUE(reporter.start([&controller] {
        vp::EventHandle nap = vp::create_event(false, false, nullptr);
        vp::wait_event(nap, 10000);
        vp::close_event(nap);
        vp::set_event(static_cast<vp::EventHandle>(controller.dataReadyEvent));
    }));
    const std::clock_t cpu0 = std::clock();
    const auto wall0 = std::chrono::steady_clock::now();
    DevInfo out{};
    EXPECT_EQ(dev_data_read(DEV_TYPE_ALL, &out, 1), 1);
    const double cpu = double(std::clock() - cpu0) / CLOCKS_PER_SEC;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    reporter.join();
    std::printf("idle dev_data_read: %.2f s waited, %.4f s processor time (%.3f %% of a core)\n", wall,
                cpu, 100.0 * cpu / wall);
    ur_closeUZ(&info.board.port);
    vp::close_event(static_cast<vp::EventHandle>(controller.dataReadyEvent));
}
