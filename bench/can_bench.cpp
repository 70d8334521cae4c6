// CAN layer benchmarks. Each runs in a process of its own (the layer's state is
// the process's):
//
//   can_bench sdo [seconds]    expedited SDO round trips per second through
//                              can_sdo_read2, one thread, the stand-in bus library
//                              bound by name and the virtual instrument on loopback
//   can_bench pdo [count]      PDOs per second through handler -> queue -> pump
//                              (dev_data_read) -> reader: the library's own path,
//                              the bus library's CAN_GetPDO answering from memory
//   can_bench pdo-live [s]     the same path fed by a node's PDO flood through the
//                              stand-in and the simulated bridge
//   can_bench flood [seconds]  a PDO flood with nobody reading: memory growth,
//                              records dropped, lines printed
//
// The stand-in's directory comes from the build (VEXA_STANDIN_DIR). Figures are
// printed; nothing here fails on timing.
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "can/can_defaults.h"
#include "can/can_events.h"
#include "can/can_library.h"
#include "can/can_library.hpp"
#include "can/can_sdo.h"
#include "core/print.h"
#include "devices/device_table.h"
#include "instrument/sysinfo.h"
#include "platform/module.hpp"
#include "platform/system.hpp"
#include "platform/thread.hpp"
#include "resident_memory.hpp"
#include "sim/vi/virtual_instrument.hpp"

namespace {

using vx::bench::resident_kib;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    // Elapsed seconds as a double on the steady clock.
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Counts the library's lines instead of printing them.
std::atomic<int> g_lines{0};
// Lines containing "queue full"; g_overrun_lines counts those containing "overrun", and a line
// with both counts in both.
std::atomic<int> g_full_lines{0};
std::atomic<int> g_overrun_lines{0};
// Installed as the print hook: formats each line into a 512-byte buffer, so longer lines are
// searched only in their first 511 characters. It counts every call, prints nothing, and returns
// the full length vsnprintf reports.
int count_lines(const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ++g_lines;
    if (std::strstr(text, "queue full") != nullptr)
        ++g_full_lines;
    if (std::strstr(text, "overrun") != nullptr)
        ++g_overrun_lines;
    return n;
}

// si.can.bridge points at this object's own bridge member, so an Instrument must not be copied or
// moved; a copy's pointer would still point at the original's bridge.
struct Instrument {
    sysInfo si{};
    BridgeInfo bridge{};
    Instrument()
    {
        sys_info_init(&si);
        can_bridge_info_init(&bridge);
        si.instrBdType = INSTR_BD_CAN;
        si.sysType = 23;
        si.can.bridge = &bridge;
    }
};

// The virtual instrument in this process and the stand-in bound by name, connected.
std::unique_ptr<vx::sim::VirtualInstrument> start_live()
{
    // Starts the virtual instrument, exports its address and the module directory, binds the
    // library, connects to the first bridge found, then waits for the nodes. Any failure returns
    // nullptr, and the instrument is destroyed with its unique_ptr.
    auto vi = std::make_unique<vx::sim::VirtualInstrument>();
    if (!vi->start())
        return nullptr;
    vx::platform::set_env_value(vx::sim::kSimAddressVariable, vi->address().c_str());
    vx::platform::set_env_value(vx::platform::kModuleDirVariable, VEXA_STANDIN_DIR);
    if (can_library_bind() != 0)
        return nullptr;
    const vx::can::BusLibrary *bus = vx::can::bus();
    std::uint8_t entries[CAN_MAX_BRIDGES * CAN_BRIDGE_ENTRY_BYTES] = {};
    if (bus->EnumerateBridges(entries, CAN_MAX_BRIDGES) < 1)
        return nullptr;
    std::uint32_t address;
    // The first four bytes of the first bridge entry are taken as the address; memcpy reads them
    // without needing alignment.
    std::memcpy(&address, entries, sizeof address);
    if (bus->Connect(address) != 1)
        return nullptr;
    // One deadline covers all nodes; a node not yet operational when it passes is left as it is,
    // and the instrument is still returned.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (std::uint8_t id : vi->node_ids()) {
        std::uint8_t state = 0;
        while ((bus->GetNodeState(id, &state) != 1 || state != CAN_NODE_OPERATIONAL) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return vi;
}

int bench_sdo(double seconds)
{
    auto vi = start_live();
    if (!vi) {
        std::fprintf(stderr, "cannot start the virtual instrument or bind the stand-in\n");
        return 1;
    }
    std::uint32_t product = 0;
    long transfers = 0, failures = 0;
    const auto start = Clock::now();
    // Batches of 100 between clock checks; transfers is advanced in the for clause, so failed
    // reads count as transfers too.
    while (seconds_since(start) < seconds) {
        for (int i = 0; i < 100; ++i, ++transfers)
            failures += can_sdo_read2(61, 0x1018, 2, &product, 4, 0, 1, "can_bench") != 0;
    }
    const double elapsed = seconds_since(start);
    std::printf("SDO: %ld expedited reads in %.2f s: %.0f round trips/s (goal >= 10000), %ld failed, product %u\n",
                transfers, elapsed, static_cast<double>(transfers) / elapsed, failures, product);
    vx::can::bus()->Disconnect();
    // Exit code 1 if any read failed.
    return failures == 0 ? 0 : 1;
}

// CAN_GetPDO answering from memory: numbered wand PDOs.
std::atomic<std::uint32_t> g_next_pdo{0};
// Each call fills a fresh record with a running number in bytes 4-7, taken from the atomic
// counter, so the reader can check that nothing is lost or reordered.
std::int32_t memory_get_pdo(PdoRecord *next)
{
    *next = PdoRecord{};
    next->cobId = 0x1C8;
    next->data[0] = 1;
    const std::uint32_t n = g_next_pdo++;
    std::memcpy(next->data + 4, &n, 4);
    return 1;
}
std::int32_t accept_handlers(CAN_PdoHandler, CAN_EmcyHandler) { return 1; }
std::int32_t accept_pdo(PdoRecord *) { return 1; }
std::int32_t accept() { return 1; }

int bench_pdo(long count)
{
    // A zero-initialised table with only these four entries set and installed for tests, so this
    // bench runs with no virtual instrument or module.
    vx::can::BusLibrary table{};
    table.GetPDO = &memory_get_pdo;
    table.RegisterEvents = &accept_handlers;
    table.RegisterPDO = &accept_pdo;
    table.UnregisterPDOs = &accept;
    vx::can::use_bus_for_tests(&table);
    Instrument in;
    // Short-circuit: event registration, controller init and event-source add run in order, and
    // the first nonzero return ends the bench with 1.
    if (can_register_events(&in.si, 1) != 0 || dev_init_cntrl(0) != 0 || can_event_source_add(&in.si) != 0)
        return 1;
    std::atomic<long> delivered{0};
    std::atomic<long> consumed{0};
    vx::platform::Thread library;
    const auto start = Clock::now();
    library.start([&] {
        // The bus library's delivery thread: batches of 32, kept below the cap.
        while (delivered < count) {
            // Back-pressure: no batch is delivered while more than half the queue cap is unread,
            // which keeps drops out of the measured path.
            if (delivered - consumed > CAN_PDO_QUEUE_CAP / 2) {
                std::this_thread::yield();
                continue;
            }
            ReceivePdoHandler(32, 0);
            // delivered grows in steps of 32, so it can pass count by up to 31; the default of
            // 2,000,000 is a multiple of 32.
            delivered += 32;
        }
    });
    bool in_order = false;
    long seen = 0;
    {
        DevInfo out{};
        std::uint32_t expect = 0;
        in_order = true;
        // Stops at count records or after 60 s; a dev_data_read that does not return DEV_TYPE_CAN
        // is retried. One record whose number is not the previous number plus one makes in_order
        // false for good.
        while (seen < count && seconds_since(start) < 60) {
            if (dev_data_read(DEV_TYPE_CAN, &out, 0) != DEV_TYPE_CAN)
                continue;
            PdoEventRecord r;
            while (can_read_pdo_event(&r)) {
                std::uint32_t n;
                std::memcpy(&n, r.pdo.data + 4, 4);
                in_order = in_order && n == expect;
                expect = n + 1;
                ++seen;
            }
            // Publishes progress to the delivery thread for its back-pressure check.
            consumed = seen;
        }
    }
    const double elapsed = seconds_since(start);
    library.join();
    CanQueueStats s;
    can_events_stats(&s);
    std::printf("PDO: %ld PDOs handler -> queue -> pump -> event in %.2f s: %.0f PDOs/s (goal >= 50000), "
                "in order: %s, dropped: %llu\n",
                seen, elapsed, static_cast<double>(seen) / elapsed, in_order ? "yes" : "NO",
                static_cast<unsigned long long>(s.dropped[0] + s.dropped[3]));
    dev_close_cntrl();
    // Success needs every record in order and at least count of them; a 60 s timeout leaves seen
    // short and gives 1.
    return in_order && seen >= count ? 0 : 1;
}

int bench_pdo_live(double seconds)
{
    // The hook is installed before start_live, so every library line from then on is counted, not
    // printed.
    u_set_print_hook(&count_lines);
    auto vi = start_live();
    if (!vi)
        return 1;
    Instrument in;
    if (can_register_events(&in.si, 1) != 0 || dev_init_cntrl(0) != 0 || can_event_source_add(&in.si) != 0)
        return 1;
    // Wand 72 floods button-1 PDOs as fast as the simulated node can send them.
    vi->node(72)->flood(0x1C8, 0xFFFFFFFFu, 0, {1});
    long seen = 0;
    DevInfo out{};
    const auto start = Clock::now();
    // The same drain as bench_pdo without the order check; each PDO event read adds one.
    while (seconds_since(start) < seconds) {
        if (dev_data_read(DEV_TYPE_CAN, &out, 0) != DEV_TYPE_CAN)
            continue;
        PdoEventRecord r;
        while (can_read_pdo_event(&r))
            ++seen;
    }
    const double elapsed = seconds_since(start);
    vi->node(72)->flood(0x1C8, 0, 0, {});
    CanQueueStats s;
    can_events_stats(&s);
    std::printf("PDO end to end: %ld PDOs from a simulated node through the stand-in, the handler, the queue, "
                "the pump and the reader in %.2f s: %.0f PDOs/s; dropped here: %llu; bus library overruns: %u "
                "(%d lines)\n",
                seen, elapsed, static_cast<double>(seen) / elapsed,
                static_cast<unsigned long long>(s.dropped[0] + s.dropped[3]), s.overruns, g_overrun_lines.load());
    // Events are unregistered before the bus disconnects and the controller closes.
    can_register_events(&in.si, 0);
    vx::can::bus()->Disconnect();
    dev_close_cntrl();
    return 0;
}

int bench_flood(double seconds)
{
    u_set_print_hook(&count_lines);
    auto vi = start_live();
    if (!vi)
        return 1;
    Instrument in;
    // Only events are registered; with no controller init or event source, nothing drains the
    // queue, so the handler's records pile up to the cap.
    if (can_register_events(&in.si, 1) != 0)
        return 1;
    // Resident memory is read once before the flood and then every 100 ms for the peak.
    const long before = resident_kib();
    long peak = before;
    vi->node(72)->flood(0x1C8, 0xFFFFFFFFu, 0, {1});
    const auto start = Clock::now();
    while (seconds_since(start) < seconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        peak = std::max(peak, resident_kib());
    }
    vi->node(72)->flood(0x1C8, 0, 0, {});
    CanQueueStats s;
    can_events_stats(&s);
    // PDOs that reached the handler: those still kept in queue 0 plus those dropped from it.
    const unsigned long long arrived = s.length[0] + s.dropped[0];
    std::printf("Flood: %.0f s with nobody reading: %llu PDOs reached the handler (%.0f/s), %u kept (cap %d), "
                "%llu dropped and counted; resident memory %ld KiB -> peak %ld KiB (+%.1f MiB, goal <= 16 MiB); "
                "lines printed: %d (\"queue full\": %d; bus library overruns counted: %u, lines: %d)\n",
                seconds, arrived, static_cast<double>(arrived) / seconds, s.length[0], CAN_PDO_QUEUE_CAP,
                static_cast<unsigned long long>(s.dropped[0]), before, peak,
                static_cast<double>(peak - before) / 1024.0, g_lines.load(), g_full_lines.load(), s.overruns,
                g_overrun_lines.load());
    can_register_events(&in.si, 0);
    vx::can::bus()->Disconnect();
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    const std::string what = argc > 1 ? argv[1] : "";
    // atof gives 0 for a missing or unparsable argument, and 0 or less selects each mode's
    // default: 3 s, 2,000,000 PDOs, 3 s and 10 s.
    const double arg = argc > 2 ? std::atof(argv[2]) : 0;
    if (what == "sdo")
        return bench_sdo(arg > 0 ? arg : 3);
    if (what == "pdo")
        return bench_pdo(arg > 0 ? static_cast<long>(arg) : 2000000);
    if (what == "pdo-live")
        return bench_pdo_live(arg > 0 ? arg : 3);
    if (what == "flood")
        return bench_flood(arg > 0 ? arg : 10);
    // An unknown or missing mode prints the usage and exits with 2.
    std::fprintf(stderr, "usage: can_bench sdo|pdo|pdo-live|flood [seconds or count]\n");
    return 2;
}
