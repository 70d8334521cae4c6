// CAN instrument power benchmarks, against the virtual instrument in this
// process and the stand-in bus library loaded by name; the instruments are
// configured from the simulated instruments' calibration files
// (sim/instruments/kr.cal, hvs.cal). Each mode runs in a process of its own:
//
//   can_power_bench on [runs]       a healthy power-on of each family at time
//                                   scale 1: where the time goes (the sequence's
//                                   own pauses, the work between them, by phase)
//   can_power_bench cycles [count]  count on/off cycles of the HVS instrument at
//                                   time scale 0.02 while a reader waits in
//                                   dev_data_read and the primary wand floods PDOs:
//                                   threads, device entries, blocks from the
//                                   allocation hooks and resident memory after
//                                   each power-off
//
// Figures are printed; nothing here fails on timing. A cycle that leaves
// something behind is reported and makes the exit status 1.
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "can/can_events.h"
#include "can/can_library.h"
#include "can/can_nodes.h"
#include "can/can_power.h"
#include "can/can_ramps.h"
#include "can/can_sleep.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/print.h"
#include "core/timing.h"
#include "devices/device_table.h"
#include "instrument/sysinfo.h"
#include "instrument/system_cal.h"
#include "platform/module.hpp"
#include "platform/system.hpp"
#include "resident_memory.hpp"
#include "sim/vi/virtual_instrument.hpp"

namespace {

using vx::bench::resident_kib;

using Clock = std::chrono::steady_clock;

// The library's messages are counted, not printed.
std::atomic<long> g_lines{0};
int quiet(const char *, ...)
{
    ++g_lines;
    return 0;
}

// Blocks the library holds from the allocation hooks.
std::atomic<long> g_blocks{0};
void *count_alloc(std::size_t size)
{
    void *p = std::malloc(size);
    if (p != nullptr)
        ++g_blocks;
    return p;
}
void *count_realloc(void *block, std::size_t size)
{
    void *p = std::realloc(block, size);
    if (block == nullptr && p != nullptr)
        ++g_blocks;
    return p;
}
void *count_calloc(std::size_t count, std::size_t size)
{
    void *p = std::calloc(count, size);
    if (p != nullptr)
        ++g_blocks;
    return p;
}
void count_free(void *block)
{
    if (block != nullptr)
        --g_blocks;
    std::free(block);
}

bool can_device_registered()
{
    return dev_has_device(reinterpret_cast<vx_handle>(static_cast<intptr_t>(CAN_DEVICE_TAG))) != 0;
}

struct Family {
    const char *name;
    vx::sim::InstrumentFamily family;
    const char *calibration;
};
constexpr Family kKr{"KR (sysType 22)", vx::sim::InstrumentFamily::kr, VEXA_SIM_INSTRUMENTS_DIR "/kr.cal"};
constexpr Family kHvs{"HVS (sysType 23)", vx::sim::InstrumentFamily::hvs, VEXA_SIM_INSTRUMENTS_DIR "/hvs.cal"};

// The family's virtual instrument, started at the library's time scale, with
// the stand-in bus library bound and the device table set up.
std::unique_ptr<vx::sim::VirtualInstrument> start_instrument(const Family &f)
{
    vx::sim::InstrumentConfig config;
    config.family = f.family;
    auto vi = std::make_unique<vx::sim::VirtualInstrument>(config);
    if (!vi->start())
        return nullptr;
    vx::platform::set_env_value(vx::sim::kSimAddressVariable, vi->address().c_str());
    vx::platform::set_env_value(vx::platform::kModuleDirVariable, VEXA_STANDIN_DIR);
    if (can_library_bind() != 0 || dev_init_cntrl(1) != 0)
        return nullptr;
    // The nodes' first heartbeats, so that the bridge's table is full.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (std::uint8_t id : vi->node_ids()) {
        while (vi->present(id) && vi->node(id)->nmt_state() == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return vi;
}

bool read_calibration(const Family &f, sysInfo &si)
{
    sys_info_init(&si);
    if (sb_read_system_cal(&si, f.calibration) != 0 || si.can.bridge == nullptr) {
        std::fprintf(stderr, "cannot read %s\n", f.calibration);
        return false;
    }
    return true;
}

double ms(std::int64_t us)
{
    return static_cast<double>(us) / 1000.0;
}

int bench_on(int runs)
{
    u_set_time_scale(1.0);
    int status = 0;
    for (const Family *f : {&kKr, &kHvs}) {
        auto vi = start_instrument(*f);
        if (!vi) {
            std::fprintf(stderr, "cannot start the virtual instrument\n");
            return 1;
        }
        std::printf("%s, time scale 1, %d power-ons:\n", f->name, runs);
        std::printf("  %8s %8s %8s | %9s %7s %8s %6s %6s %8s\n", "total", "pauses", "work", "discovery", "bridge",
                    "bring-up", "ramps", "setup", "register");
        for (int run = 0; run < runs; ++run) {
            sysInfo si{};
            if (!read_calibration(*f, si))
                return 1;
            const int rc = can_inst_on(&si);
            can_power_timing t{};
            can_power_last_timing(&t);
            can_inst_off(&si);
            rr_free_ramp_table(&si);
            if (rc != 0) {
                std::printf("  power-on failed: %s\n", err_name(rc));
                status = 1;
                continue;
            }
            const bool within = t.total - t.paused <= 500000;
            std::printf("  %8.1f %8.1f %8.1f | %9.1f %7.1f %8.1f %6.1f %6.1f %8.1f ms%s\n", ms(t.total), ms(t.paused),
                        ms(t.total - t.paused), ms(t.discovery), ms(t.bridge), ms(t.bringUp), ms(t.ramps),
                        ms(t.setup), ms(t.registration), within ? "" : "  (work above 500 ms)");
        }
        dev_close_cntrl();
        vi->stop();
    }
    return status;
}

int bench_cycles(int count)
{
    constexpr double kScale = 0.02;
    u_set_time_scale(kScale);
    static constexpr u_mem_hooks kCounting{&count_alloc, &count_realloc, &count_calloc, &count_free};
    u_set_mem_hooks(&kCounting, nullptr);
    auto vi = start_instrument(kHvs);
    if (!vi) {
        std::fprintf(stderr, "cannot start the virtual instrument\n");
        return 1;
    }
    std::atomic<bool> stop{false};
    std::atomic<long> records{0};
    std::thread reader([&] {
        DevInfo info{};
        while (!stop) {
            if (dev_data_read(DEV_TYPE_ALL, &info, 0) == DEV_TYPE_CAN) {
                PdoEventRecord record{};
                while (can_read_pdo_event(&record) != 0)
                    ++records;
            }
        }
    });
    const int threads_before = vx::platform::process_thread_count();
    const long blocks_before = g_blocks.load();
    long rss_first = 0, blocks_first = 0;
    int failures = 0, left_behind = 0, max_threads_on = 0;
    const auto start = Clock::now();
    for (int cycle = 1; cycle <= count; ++cycle) {
        sysInfo si{};
        if (!read_calibration(kHvs, si))
            return 1;
        if (can_inst_on(&si) != 0)
            ++failures;
        max_threads_on = std::max(max_threads_on, vx::platform::process_thread_count());
        // The primary wand's PDOs: part of the flood arrives while on, the rest
        // meets the power-off.
        vi->node(CAN_NODE_ID_WAND)->flood(0x1C8, 400, 0, {1});
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        can_inst_off(&si);
        rr_free_ramp_table(&si);
        while (vi->node(CAN_NODE_ID_WAND)->flooding())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The simulator's record of the bus traffic is the simulator's memory.
        vi->call_log().clear();
        // The stand-in's delivery threads end with the connection a moment after
        // power-off returns.
        int threads = vx::platform::process_thread_count();
        for (int i = 0; i < 500 && threads > threads_before; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            threads = vx::platform::process_thread_count();
        }
        can_sleep_status sleep{};
        can_sleep_mode_status(&sleep);
        // Blocks the first cycle leaves are the library's lazily made state
        // (directory buffers); a later cycle must not add to them.
        const long blocks = g_blocks.load() - blocks_before;
        if (cycle == 1) {
            rss_first = resident_kib();
            blocks_first = blocks;
        }
        const bool clean =
            threads <= threads_before && !can_device_registered() && sleep.running == 0 && blocks <= blocks_first;
        if (!clean)
            ++left_behind;
        if (cycle == 1 || cycle % 25 == 0 || cycle == count || !clean)
            std::printf("after cycle %3d: %d threads (%d before), device entry %s, sleep thread %s, "
                        "%ld library blocks held, resident %ld KiB\n",
                        cycle, threads, threads_before, can_device_registered() ? "yes" : "no",
                        sleep.running != 0 ? "running" : "stopped", blocks, resident_kib());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    stop = true;
    reader.join();
    std::printf("%d on/off cycles in %.1f s (time scale %g): %d failed power-ons, %d cycles left something "
                "behind; up to %d threads while on; %ld PDO records read; resident memory %+ld KiB since the "
                "first cycle; %ld library lines\n",
                count, seconds, kScale, failures, left_behind, max_threads_on, records.load(),
                resident_kib() - rss_first, g_lines.load());
    dev_close_cntrl();
    vi->stop();
    return failures == 0 && left_behind == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    const int n = argc > 2 ? std::atoi(argv[2]) : 0;
    u_set_print_hook(&quiet);
    if (mode == "on")
        return bench_on(n > 0 ? n : 3);
    if (mode == "cycles")
        return bench_cycles(n > 0 ? n : 100);
    std::fprintf(stderr, "usage: can_power_bench on [runs] | cycles [count]\n");
    return 2;
}
