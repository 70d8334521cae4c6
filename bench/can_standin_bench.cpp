// Round trips of the stand-in bus library's CANopen master against the virtual
// instrument over loopback: expedited SDO reads, a segmented 32 KiB download,
// and PDO delivery through the handler. Prints figures; never fails on timing.
//
//   can_standin_bench [sdo_count] [pdo_count]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/system.hpp"
#include "sim/canopen/canopen_master.hpp"
#include "sim/vi/virtual_instrument.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// take_pdos gets no context argument, so it reaches the master through this pointer; main sets it
// before registering the handler.
vx::sim::CanopenMaster *bench_master = nullptr;
std::atomic<std::uint64_t> pdos_taken{0};

void take_pdos(std::int32_t waiting, std::int32_t)
{
    PdoRecord r;
    // Takes at most waiting records and stops early once get_pdo no longer returns 1; main polls
    // pdos_taken to know when delivery is done.
    for (std::int32_t i = 0; i < waiting && bench_master->get_pdo(&r) == 1; ++i)
        ++pdos_taken;
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char **argv)
{
    const long sdo_count = argc > 1 ? std::atol(argv[1]) : 20000;
    const long pdo_count = argc > 2 ? std::atol(argv[2]) : 100000;
    vx::sim::VirtualInstrument instrument;
    if (!instrument.start()) {
        std::fprintf(stderr, "cannot start the virtual instrument\n");
        return 1;
    }
    vx::platform::set_env_value(vx::sim::kSimAddressVariable, instrument.address().c_str());
    vx::sim::CanopenMaster master;
    bench_master = &master;
    std::uint8_t entries[CAN_MAX_BRIDGES * CAN_BRIDGE_ENTRY_BYTES];
    std::uint32_t address = 0;
    // The comma expression copies the first four bytes of the first bridge entry into address
    // before connect runs; enumerate_bridges must report exactly one bridge.
    if (master.enumerate_bridges(entries, CAN_MAX_BRIDGES) != 1 ||
        (std::memcpy(&address, entries, 4), master.connect(address)) != 1) {
        std::fprintf(stderr, "cannot connect to the bridge\n");
        return 1;
    }
    std::uint8_t state = 0;
    // Polls every 10 ms until the LED node reports state 2, with no timeout, so a node that never
    // gets there stalls the run here.
    while (master.node_state(vx::sim::node_id::kLed, &state) != 1 || state != 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    SdoResult result{};
    std::uint32_t value = 0;
    Clock::time_point start = Clock::now();
    for (long i = 0; i < sdo_count; ++i) {
        // Reads 4 bytes from index 0x1018 subindex 2; both the call's return and result.result
        // must be 1, and the first failure ends the run with status 1.
        if (master.sdo_read(vx::sim::node_id::kLed, 0x1018, 2, &value, 4, &result) != 1 || result.result != 1) {
            std::fprintf(stderr, "SDO read %ld failed\n", i);
            return 1;
        }
    }
    double t = seconds_since(start);
    std::printf("expedited SDO reads: %ld in %.3f s = %.0f round trips/s\n", sdo_count, t, sdo_count / t);

    std::vector<std::uint8_t> ramp(32768, 0x5A);
    const int downloads = 20;
    start = Clock::now();
    for (int i = 0; i < downloads; ++i) {
        if (master.sdo_write(vx::sim::node_id::kBridge, 0x2003, 5, ramp.data(), 32768, &result) != 1 ||
            result.result != 1) {
            std::fprintf(stderr, "segmented download failed\n");
            return 1;
        }
    }
    t = seconds_since(start);
    // downloads × 32 is the KiB moved, e.g. 20 × 32 = 640 KiB, divided by the elapsed seconds.
    std::printf("segmented SDO download: %d x 32 KiB in %.3f s = %.0f KiB/s\n", downloads, t, downloads * 32 / t);

    // The handler and the subscription to COB-ID 0x2C0 are set up before the flood on that COB-ID
    // starts.
    master.register_events(&take_pdos, nullptr);
    PdoRecord sub{};
    sub.cobId = 0x2C0;
    master.register_pdo(&sub);
    start = Clock::now();
    instrument.node(vx::sim::node_id::kFocusNdWheel)->flood(0x2C0, static_cast<std::uint32_t>(pdo_count), 0, {1, 2, 3});
    // Stops once every flooded PDO is taken or after 60 s, so the printed count can be below
    // pdo_count; the rate uses the time actually waited.
    while (pdos_taken.load() < static_cast<std::uint64_t>(pdo_count) && seconds_since(start) < 60)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    t = seconds_since(start);
    std::printf("PDOs delivered through the handler: %llu of %ld in %.3f s = %.0f PDOs/s\n",
                static_cast<unsigned long long>(pdos_taken.load()), pdo_count, t, pdos_taken.load() / t);
    // The handler is unregistered before disconnecting, so take_pdos is no longer registered when
    // master goes out of scope.
    master.register_events(nullptr, nullptr);
    master.disconnect();
    instrument.stop();
    return 0;
}
