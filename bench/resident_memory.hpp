// The benchmarks' measure of memory growth: the process's resident set.
#ifndef VEXA_BENCH_RESIDENT_MEMORY_HPP
#define VEXA_BENCH_RESIDENT_MEMORY_HPP

#include <fstream>
#include <string>

namespace vx::bench {

// Resident memory of this process in KiB (Linux); 0 when unknown.
inline long resident_kib()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 10, '\n');
    }
    return 0;
}

}  // namespace vx::bench

#endif
