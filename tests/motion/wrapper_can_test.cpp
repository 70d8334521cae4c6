// The wrapper library's CAN pass-through on a live bus: the stand-in bus library
// connected to the virtual instrument, the stand-in wrapper taking the CAN events
// over while the controller is open and handing them to the CAN layer, the CAN
// layer taking them back when it closes. Meant to run under ThreadSanitizer as
// well: the bus library's delivery thread, the device worker polling both the
// controller (HasEvent_MWI) and the CAN pump, and the application reading
// positions all run at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "can/can_events.h"
#include "core/errors.h"
#include "devices/device_table.h"
#include "motion/backend_wrapper.h"
#include "motion/motion_wrapper.h"
#include "platform/thread.hpp"
#include "sim/stage/motion_stage.hpp"
#include "wrapper_fixture.hpp"

namespace {

class WrapperOnBus : public vx::test::LiveBus {
protected:
    void SetUp() override
    {
        LiveBus::SetUp();
        if (HasFatalFailure())
            return;
        vx::test::use_module_dirs({VEXA_MWI_DIR});
        vx::test::three_linear_axes(stage);
        ASSERT_TRUE(stage.attach(MWI_MODULE));
        ASSERT_EQ(dev_init_cntrl(0), 0);
        config = dir.file("motion.cfg");
        vx::test::write_file(config, vx::test::kWrapperConfig);
        std::snprintf(si.motion.configFile, sizeof si.motion.configFile, "%s", config.c_str());
        std::snprintf(si.motion.deviceSpec, sizeof si.motion.deviceSpec, "%s", "LumetrixX");
        ASSERT_EQ(can_register_events(&si, 1), 0);
        ASSERT_EQ(can_event_source_add(&si), 0);
    }

    void TearDown() override
    {
        mc_free(&si);
        can_event_source_remove();
        LiveBus::TearDown();
    }

    // Reads wand-2 PDO events until count arrived or the time is up; the device
    // worker runs the pump.
    int read_wand_events(int count, int limit_ms = 10000)
    {
        int seen = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        while (seen < count && std::chrono::steady_clock::now() < end) {
            DevInfo out{};
            dev_data_read(DEV_TYPE_ALL, &out, 0);
            PdoEventRecord r{};
            while (can_read_pdo_event(&r))
                seen += r.code == CAN_EVENT_WAND_2 ? 1 : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return seen;
    }

    vx::sim::World world;
    vx::sim::MotionStage stage{world};
    vx::test::TempDir dir;
    std::string config;
};

TEST_F(WrapperOnBus, EventsPassThroughWhileOpenAndReturnAfterClose)
{
    ASSERT_EQ(mc_setup(&si, 0), 0) << capture.text();
    stage.set_homed(0);
    ASSERT_EQ(mc_update_home_states_qmx(si.motion.motionCtrlInfo), 0);
    // The application reads positions while the events flow.
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    vx::platform::Thread app;
    ASSERT_TRUE(app.start([&] {
        float pos[8] = {};
        while (!done.load()) {
            if (mc_get_pos(si.motion.motionCtrlInfo, 0, pos) == 0)
                ++reads;
        }
    }));
    ASSERT_EQ(instrument->execute("flood 72 0x1C8 200 1 02"), "ok\n");
    EXPECT_EQ(read_wand_events(200), 200);
    done = true;
    app.join();
    EXPECT_GT(reads.load(), 0);

    // Closed: the CAN layer has its events back, each PDO arrives once.
    capture.clear();
    mc_free(&si);
    EXPECT_NE(capture.text().find("QM registered for processing of CAN events\n"), std::string::npos)
        << capture.text();
    ASSERT_EQ(instrument->execute("flood 72 0x1C8 50 1 02"), "ok\n");
    EXPECT_EQ(read_wand_events(50), 50);
    EXPECT_EQ(read_wand_events(1, 300), 0) << "a PDO arrived twice";
}

// The pass-through entry points take whatever the CAN layer's state: before its
// queues exist, while they do, and after its events were unregistered.
TEST(WrapperPassThrough, SafeInEveryStateOfTheCanLayer)
{
    const std::uint8_t data[8] = {2, 0, 0, 0, 0, 0, 0, 0};
    const std::uint8_t manufacturer[5] = {1, 2, 3, 4, 5};
    auto pass = [&] {
        can_motion_pdo_entry(0x1C8, 7, data);
        can_motion_pdo_entry(0x1C8, 7, nullptr);
        can_motion_emcy_entry(0x81, 0, 0x8110, 0x11, manufacturer, 0);
        can_motion_emcy_entry(0x81, 0, 0x8110, 0x11, nullptr, 0);
    };
    pass();  // nothing created yet
    ASSERT_EQ(CanCreateSyncObjects(), 0);
    pass();
    sysInfo si{};
    EXPECT_EQ(can_event_pump(nullptr), can_event_pump(nullptr));  // consumes without decoding
    can_register_events(&si, 0);
    can_events_free_resources();
    pass();
    CanEventRecord e{};
    int emergencies = 0;
    while (can_read_can_event(&e))
        ++emergencies;
    EXPECT_GE(emergencies, 0);
}

}  // namespace
