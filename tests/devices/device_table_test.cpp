/*
 * Checks the device table that dev_data_read draws from. Entries are added with a type, a handle
 * and an object, polled for input, and handed out one at a time to readers. Type-1 entries carry a
 * dev_mc_link. Its input comes either through a data-ready event (linkKind 2) or through a
 * hasEvent callback called with comm (linkKind 3). CAN entries are polled through an installed
 * pump function. The fixture starts each test with dev_init_cntrl(0) at a time scale of 0.1. The
 * tests check table contents, error codes with their log lines, and how close, reinit and removal
 * end or wait for reads in progress.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdint>

#include "core/errors.h"
#include "devices/device_table.h"
#include "platform/events.hpp"
#include "platform/thread.hpp"
#include "platform/time_scale.hpp"
#include "support/test_support.hpp"

namespace vp = vx::platform;

namespace {

vx_handle fake_handle(std::intptr_t n)
{
    // Handles here are plain numbers cast to vx_handle; the tests never open them.
    return reinterpret_cast<vx_handle>(n);
}

// A motion controller whose reports come through a data-ready event.
struct EventController {
    dev_mc_link link{};
    EventController()
    {
        // linkKind 2 makes the table poll dataReadyEvent for this controller; report sets that
        // event.
        link.linkKind = 2;
        link.dataReadyEvent = vp::create_event(true, false, nullptr);
    }
    ~EventController() { vp::close_event(static_cast<vp::EventHandle>(link.dataReadyEvent)); }
    void report() { vp::set_event(static_cast<vp::EventHandle>(link.dataReadyEvent)); }
    // A zero-timeout wait that returns 0 means the event is still set, that is, the report has not
    // been consumed.
    bool pending() { return vp::wait_event(static_cast<vp::EventHandle>(link.dataReadyEvent), 0) == 0; }
};

// A controller reached through a library whose event query the test controls.
std::atomic<int> g_library_events{0};
std::atomic<int> g_library_polls{0};
// Called for linkKind 3 entries with the entry's comm. Only comm 7 reports input, and only while
// g_library_events is positive. Every call is counted, so a test can tell whether an entry was
// polled at all.
int has_event(int64_t comm)
{
    ++g_library_polls;
    return comm == 7 && g_library_events.load() > 0;
}

class DeviceTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Scales the table's waits by 0.1, so the 100 ms requests that the later tests mention
        // last 10 ms.
        vp::set_time_scale(0.1);
        ASSERT_EQ(dev_init_cntrl(0), 0);
    }
    vx::test::PrintCapture capture;
};

}  // namespace

TEST(DeviceTableUninitialised, OperationsFailWithTheirMessages)
{
    vx::test::PrintCapture capture;
    DevInfo out{};
    // Without dev_init_cntrl, a read returns 0 and an add returns ERR_DEV_CNTRL, each with its own
    // log line, and no handle is registered.
    EXPECT_EQ(dev_data_read(DEV_TYPE_ALL, &out, 0), 0);
    EXPECT_EQ(capture.text(), "dev_data_read: ERR_DEV_CNTRL\n");
    capture.clear();
    EXPECT_EQ(dev_add_device(4, fake_handle(5), nullptr), ERR_DEV_CNTRL);
    EXPECT_EQ(capture.text(), "dev_add_device failed: err=ERR_DEV_CNTRL\n");
    EXPECT_FALSE(dev_has_device(fake_handle(5)));
}

TEST_F(DeviceTable, EleventhDeviceIsRefusedAndRemovalFreesAnEntry)
{
    // Type 4 needs no object, so every entry can be filled with a null one.
    for (int i = 0; i < DEV_MAX_DEVICES; ++i)
        ASSERT_EQ(dev_add_device(4, fake_handle(100 + i), nullptr), 0);
    EXPECT_EQ(dev_add_device(4, fake_handle(200), nullptr), ERR_DEV_CNTRL);
    // The full-table message has no newline, so it runs straight into the failure line.
    EXPECT_EQ(capture.text(), "gl_DevInfo table is full" "dev_add_device failed: err=ERR_DEV_CNTRL\n");

    // Handle 103 was the fourth added and sits in entry 3; removal marks that entry free with
    // status -1 and VX_INVALID_HANDLE.
    ASSERT_EQ(dev_remove_device(fake_handle(103)), 0);
    EXPECT_EQ(gl_DevInfo[3].status, -1);
    EXPECT_EQ(gl_DevInfo[3].handle, VX_INVALID_HANDLE);
    // The next add takes the freed entry 3 and starts it with event_state 1, so it is polled.
    ASSERT_EQ(dev_add_device(8, fake_handle(200), nullptr), 0);
    EXPECT_EQ(gl_DevInfo[3].handle, fake_handle(200));
    EXPECT_EQ(gl_DevInfo[3].dev_type, 8);
    EXPECT_EQ(gl_DevInfo[3].event_state, 1);
}

TEST_F(DeviceTable, RegistrationErrorsLeaveTheTableAlone)
{
    struct Case {
        int32_t type;
        vx_handle handle;
        void *object;
        int code;
        const char *text;
    };
    dev_mc_link bad_kind{};
    bad_kind.linkKind = 4;
    // Type 3 is not a valid type, a type-1 device needs a dev_mc_link object, and linkKind 4 is
    // refused as ERR_MC_NOT_AVAIL.
    const Case cases[] = {
        {3, fake_handle(9), nullptr, ERR_DEV_CNTRL,
         "dev_type_valid: dev_type=3 is invalid\ndev_add_device failed: err=ERR_DEV_CNTRL\n"},
        {1, fake_handle(9), nullptr, ERR_INVALID_PARAM,
         "dev_add_device failed: err=ERR_INVALID_PARAM\n"},
        {1, fake_handle(9), &bad_kind, ERR_MC_NOT_AVAIL,
         "dev_add_device failed: err=ERR_MC_NOT_AVAIL\n"},
        // The value that marks free entries: such a device could never be removed.
        {4, VX_INVALID_HANDLE, nullptr, ERR_INVALID_PARAM,
         "dev_add_device failed: err=ERR_INVALID_PARAM\n"},
    };
    for (const Case &c : cases) {
        capture.clear();
        EXPECT_EQ(dev_add_device(c.type, c.handle, c.object), c.code) << c.type;
        EXPECT_EQ(capture.text(), c.text);
    }
    EXPECT_FALSE(dev_has_device(fake_handle(9)));
    // No case left an entry in use: every status is still -1, the mark of a free entry.
    for (const DevInfo &e : gl_DevInfo)
        EXPECT_EQ(e.status, -1);
}

TEST_F(DeviceTable, RemoveAndToggleRejectUnknownHandles)
{
    // An unknown handle is out of range, while VX_INVALID_HANDLE is an invalid parameter, both
    // before and after a device exists.
    EXPECT_EQ(dev_remove_device(fake_handle(1)), ERR_PARAM_OUT_OF_RANGE);
    EXPECT_EQ(dev_remove_device(VX_INVALID_HANDLE), ERR_INVALID_PARAM);
    ASSERT_EQ(dev_add_device(4, fake_handle(1), nullptr), 0);
    EXPECT_EQ(dev_remove_device(fake_handle(2)), ERR_PARAM_OUT_OF_RANGE);
    EXPECT_EQ(dev_set_event_state(fake_handle(2), 0), ERR_PARAM_OUT_OF_RANGE);
    // event_state takes only 0 or 1, so 2 is refused even for a known handle.
    EXPECT_EQ(dev_set_event_state(fake_handle(1), 2), ERR_INVALID_PARAM);
    EXPECT_EQ(capture.text(),
              "dev_remove_device failed: err=ERR_PARAM_OUT_OF_RANGE\n"
              "dev_remove_device failed: err=ERR_INVALID_PARAM\n"
              "dev_remove_device failed: err=ERR_PARAM_OUT_OF_RANGE\n"
              "dev_set_event_state failed: err=ERR_PARAM_OUT_OF_RANGE\n"
              "dev_set_event_state failed: err=ERR_INVALID_PARAM\n");
}

TEST_F(DeviceTable, ReadWithoutWaitMakesOnePassAndReturnsNoneFound)
{
    EventController quiet;
    ASSERT_EQ(dev_add_device(1, fake_handle(1), &quiet.link), 0);
    DevInfo out{};
    // With wait 0 the read makes one pass and returns DEV_NONE_FOUND when no entry has input, and
    // also when the table is empty.
    EXPECT_EQ(dev_data_read(DEV_TYPE_ALL, &out, 0), DEV_NONE_FOUND);
    // And with nothing pollable at all.
    ASSERT_EQ(dev_remove_device(fake_handle(1)), 0);
    EXPECT_EQ(dev_data_read(DEV_TYPE_ALL, &out, 0), DEV_NONE_FOUND);
}

TEST_F(DeviceTable, ReadHandsOverTheFirstDeviceWithInput)
{
    EventController first, second;
    ASSERT_EQ(dev_add_device(1, fake_handle(11), &first.link), 0);
    ASSERT_EQ(dev_add_device(1, fake_handle(12), &second.link), 0);
    first.report();
    second.report();
    DevInfo out{};
    // 42 is a mark that shows the read leaves event_state untouched.
    out.event_state = 42;
    // Both controllers have input; the first added (handle 11) is handed out, and the read returns
    // its dev_type 1.
    EXPECT_EQ(dev_data_read(DEV_TYPE_ALL, &out, 0), 1);
    EXPECT_EQ(out.handle, fake_handle(11));
    EXPECT_EQ(out.object, &first.link);
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.dev_type, 1);
    EXPECT_EQ(out.event_state, 42);  // not written
    EXPECT_FALSE(first.pending());   // the event poll consumed the report
    // The second report is still pending and is handed out by the next read.
    EXPECT_EQ(dev_data_read(DEV_TYPE_ALL, &out, 1), 1);
    EXPECT_EQ(out.handle, fake_handle(12));
}

TEST_F(DeviceTable, MaskAndEventStateDecideWhatIsPolled)
{
    g_library_events = 1;
    dev_mc_link library{};
    library.linkKind = 3;
    library.comm = 7;
    library.hasEvent = &has_event;
    ASSERT_EQ(dev_add_device(1, fake_handle(21), &library), 0);
    DevInfo out{};
    g_library_polls = 0;
    // Mask 2 leaves the type-1 entry out, so hasEvent is not called even though input is waiting.
    EXPECT_EQ(dev_data_read(2, &out, 0), DEV_NONE_FOUND);
    EXPECT_EQ(g_library_polls.load(), 0);

    // event_state 0 keeps the entry from being polled even under DEV_TYPE_ALL. Setting it back to
    // 1 lets mask 1 find the report.
    ASSERT_EQ(dev_set_event_state(fake_handle(21), 0), 0);
    EXPECT_EQ(dev_data_read(DEV_TYPE_ALL, &out, 0), DEV_NONE_FOUND);
    EXPECT_EQ(g_library_polls.load(), 0);

    ASSERT_EQ(dev_set_event_state(fake_handle(21), 1), 0);
    EXPECT_EQ(dev_data_read(1, &out, 0), 1);
    EXPECT_GT(g_library_polls.load(), 0);
}

TEST_F(DeviceTable, WaitingReadReturnsWhenInputArrives)
{
    EventController controller;
    ASSERT_EQ(dev_add_device(1, fake_handle(31), &controller.link), 0);
    vp::Thread reporter;
    // The report is set from another thread after a wait, so the read with wait 1 has to keep
    // polling until it arrives.
    ASSERT_TRUE(reporter.start([&controller] {
        vp::EventHandle nap = vp::create_event(false, false, nullptr);
        vp::wait_event(nap, 300);  // several 100 ms requests go by first
        vp::close_event(nap);
        controller.report();
    }));
    DevInfo out{};
    EXPECT_EQ(dev_data_read(DEV_TYPE_ALL, &out, 1), 1);
    EXPECT_EQ(out.handle, fake_handle(31));
    reporter.join();
}

TEST_F(DeviceTable, CanEntriesArePolledThroughTheInstalledPump)
{
    // Static, so that the capture-less lambda can reach it. The pump gets the entry's object and
    // returns 1 for input.
    static std::atomic<int> events{0};
    // dev_set_can_event_pump returns the pump it replaces; that pump is put back at the end for
    // the other tests.
    const dev_can_pump_fn previous = dev_set_can_event_pump([](void *object) {
        return object != nullptr && events.load() > 0 ? 1 : 0;
    });
    int bus = 0;
    ASSERT_EQ(dev_add_device(DEV_TYPE_CAN, fake_handle(0x43414E), &bus), 0);
    DevInfo out{};
    // Until events is set, the pump reports nothing for the CAN entry.
    EXPECT_EQ(dev_data_read(DEV_TYPE_CAN, &out, 0), DEV_NONE_FOUND);
    events = 1;
    EXPECT_EQ(dev_data_read(DEV_TYPE_ALL, &out, 0), DEV_TYPE_CAN);
    EXPECT_EQ(out.object, &bus);
    dev_set_can_event_pump(previous);
}

TEST_F(DeviceTable, CloseKeepsTheEntriesAndInitBringsTheWorkerBack)
{
    EventController controller;
    ASSERT_EQ(dev_add_device(1, fake_handle(41), &controller.link), 0);
    // Close stops events and the worker but keeps handle 41 registered.
    ASSERT_EQ(dev_close_cntrl(), 0);
    // Without events and worker a read fails instead of hanging.
    DevInfo out{};
    controller.report();
    EXPECT_EQ(dev_data_read(DEV_TYPE_ALL, &out, 1), 0);
    EXPECT_EQ(capture.text(), "dev_data_read: ERR_DEV_CNTRL\n");
    // Without the flag init brings back events and worker, and the entries stay.
    ASSERT_EQ(dev_init_cntrl(0), 0);
    ASSERT_TRUE(dev_has_device(fake_handle(41)));
    EXPECT_EQ(dev_data_read(DEV_TYPE_ALL, &out, 1), 1);
    EXPECT_EQ(out.handle, fake_handle(41));
    // With the flag the entries go.
    ASSERT_EQ(dev_close_cntrl(), 0);
    // dev_init_cntrl(1) also empties the table, so handle 41 has to be added again.
    ASSERT_EQ(dev_init_cntrl(1), 0);
    EXPECT_FALSE(dev_has_device(fake_handle(41)));
    ASSERT_EQ(dev_add_device(1, fake_handle(41), &controller.link), 0);
    controller.report();
    EXPECT_EQ(dev_data_read(DEV_TYPE_ALL, &out, 1), 1);
}

// A controller reached through its library's event query, whose polls the test
// counts and can hold on the worker thread.
struct HeldController {
    dev_mc_link link{};
    std::atomic<int> polls{0};
    std::atomic<int> input{0};
    std::atomic<bool> hold{false};
    std::atomic<bool> inside{false};
    // Set by the test to let a held poll finish.
    vp::EventHandle release = vp::create_event(true, false, nullptr);
    // Set by the test; what it was when a held poll ended.
    std::atomic<bool> *watched = nullptr;
    std::atomic<bool> watched_at_end{false};

    HeldController()
    {
        link.linkKind = 3;
        // comm carries this object's address; hasEvent casts it back to reach the counters and
        // flags.
        link.comm = reinterpret_cast<int64_t>(this);
        link.hasEvent = [](int64_t comm) {
            auto *self = reinterpret_cast<HeldController *>(comm);
            ++self->polls;
            // While hold is set, the poll marks itself inside and blocks on release, which keeps
            // the poller in the middle of this entry.
            if (self->hold) {
                self->inside = true;
                vp::wait_event(self->release, vp::kWaitForever);
                // Records what the watched flag was when the held poll ended, so a test can tell
                // whether another call had already returned.
                if (self->watched != nullptr)
                    self->watched_at_end = self->watched->load();
            }
            return self->input.load();
        };
    }
    ~HeldController() { vp::close_event(release); }

    // Waits (in real time, up to 10 s) until pred holds.
    template <typename Pred>
    static bool eventually(Pred pred)
    {
        // Checks every 1 ms of real time for up to 10000 tries, then returns pred's final value.
        for (int i = 0; i < 10000 && !pred(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return pred();
    }
};

TEST_F(DeviceTable, CloseOrReinitEndsAReadThatWaits)
{
    // Checks both ways of stopping the table: close, and reinit with the flag.
    for (const bool reinit : {false, true}) {
        SCOPED_TRACE(reinit ? "dev_init_cntrl(1)" : "dev_close_cntrl");
        ASSERT_EQ(dev_init_cntrl(1), 0);
        HeldController silent;
        ASSERT_EQ(dev_add_device(1, fake_handle(71), &silent.link), 0);
        std::atomic<int> result{-1};
        vp::Thread reader;
        ASSERT_TRUE(reader.start([&result] {
            DevInfo out{};
            result = dev_data_read(DEV_TYPE_ALL, &out, 1);
        }));
        // The worker is polling for the waiting reader.
        ASSERT_TRUE(HeldController::eventually([&silent] { return silent.polls.load() >= 3; }));
        capture.clear();
        EXPECT_EQ(reinit ? dev_init_cntrl(1) : dev_close_cntrl(), 0);
        reader.join();
        // The ended read returns 0 and logs ERR_DEV_CNTRL, like any read on a stopped table.
        EXPECT_EQ(result.load(), 0);
        EXPECT_EQ(capture.text(), "dev_data_read: ERR_DEV_CNTRL\n");
        // The table works again (after close, once init brought it back).
        ASSERT_EQ(dev_init_cntrl(0), 0);
        EventController ready;
        ASSERT_EQ(dev_add_device(1, fake_handle(72), &ready.link), 0);
        ready.report();
        DevInfo out{};
        EXPECT_EQ(dev_data_read(DEV_TYPE_ALL, &out, 1), 1);
        EXPECT_EQ(out.handle, fake_handle(72));
    }
}

TEST_F(DeviceTable, RemoveReturnsOnlyWhenThePollOfTheEntryHasEnded)
{
    HeldController held;
    // This poll will report input, but it blocks until release is set.
    held.input = 1;
    held.hold = true;
    ASSERT_EQ(dev_add_device(1, fake_handle(81), &held.link), 0);
    std::atomic<int> read_result{-1};
    vp::Thread reader;
    ASSERT_TRUE(reader.start([&read_result] {
        DevInfo out{};
        read_result = dev_data_read(DEV_TYPE_ALL, &out, 0);
    }));
    // The reader's pass is now stuck inside hasEvent for this entry.
    ASSERT_TRUE(HeldController::eventually([&held] { return held.inside.load(); }));

    std::atomic<bool> removed{false};
    held.watched = &removed;
    std::atomic<int> remove_result{-1};
    vp::Thread remover;
    ASSERT_TRUE(remover.start([&] {
        remove_result = dev_remove_device(fake_handle(81));
        // removed becomes true only once dev_remove_device has returned.
        removed = true;
    }));
    // A removal that did not wait would be over long before this.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(removed.load());
    // Letting the poll finish is what lets the removal return.
    vp::set_event(held.release);
    remover.join();
    reader.join();
    EXPECT_EQ(remove_result.load(), 0);
    // removed was still false when the poll ended, so the removal returned only after that poll.
    EXPECT_FALSE(held.watched_at_end.load());
    // The poll said "input", but its entry was gone by then: nothing is handed out.
    EXPECT_EQ(read_result.load(), DEV_NONE_FOUND);
    EXPECT_FALSE(dev_has_device(fake_handle(81)));
}

TEST_F(DeviceTable, ConcurrentReadersAreServedOneAtATime)
{
    EventController a, b;
    ASSERT_EQ(dev_add_device(1, fake_handle(51), &a.link), 0);
    ASSERT_EQ(dev_add_device(1, fake_handle(52), &b.link), 0);
    a.report();
    b.report();
    DevInfo theirs{};
    vp::Thread other;
    // Both readers wait while two reports are pending; each must get a different entry.
    ASSERT_TRUE(other.start([&theirs] { dev_data_read(DEV_TYPE_ALL, &theirs, 1); }));
    DevInfo mine{};
    EXPECT_EQ(dev_data_read(DEV_TYPE_ALL, &mine, 1), 1);
    other.join();
    // Each report is handed to exactly one reader.
    EXPECT_NE(mine.handle, theirs.handle);
    EXPECT_TRUE(mine.handle == fake_handle(51) || mine.handle == fake_handle(52));
    EXPECT_TRUE(theirs.handle == fake_handle(51) || theirs.handle == fake_handle(52));
}

TEST_F(DeviceTable, ReportFoundJustAfterTheRequestTimeoutIsNotLost)
{
    // A poll slower than the (scaled) 100 ms request that consumes its report.
    static std::atomic<int> reports{1};
    dev_mc_link slow{};
    slow.linkKind = 3;
    // Each poll takes 60 ms, longer than the 10 ms that a 100 ms request lasts at scale 0.1. The
    // one report is handed out through exchange, so if this result were dropped it would never
    // come again.
    slow.hasEvent = [](int64_t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        return reports.exchange(0);
    };
    ASSERT_EQ(dev_add_device(1, fake_handle(61), &slow), 0);
    DevInfo out{};
    // Even with wait 0, the read returns the report that was found after its request ran out.
    EXPECT_EQ(dev_data_read(DEV_TYPE_ALL, &out, 0), 1);
    EXPECT_EQ(out.handle, fake_handle(61));
}
