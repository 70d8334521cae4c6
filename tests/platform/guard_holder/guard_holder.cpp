// A second process for the guard tests: takes the named guard and says how it
// went on standard output.
//   guard_holder NAME TIMEOUT_MS hold     keeps the guard until killed
//   guard_holder NAME TIMEOUT_MS release  gives it back and ends
// Exit status: 0 acquired, 1 busy, 2 failed, 3 bad arguments.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/process_guard.hpp"

int main(int argc, char **argv)
{
    if (argc != 4)
        return 3;
    const bool hold = std::strcmp(argv[3], "hold") == 0;
    vx::platform::ProcessGuard guard;
    const auto result = guard.acquire(argv[1], static_cast<std::uint32_t>(std::atoi(argv[2])));
    switch (result) {
    case vx::platform::GuardResult::kAcquired:
        std::printf("acquired\n");
        std::fflush(stdout);
        while (hold)
            std::this_thread::sleep_for(std::chrono::seconds(1));
        return 0;
    case vx::platform::GuardResult::kBusy:
        std::printf("busy\n");
        return 1;
    case vx::platform::GuardResult::kFailed:
        break;
    }
    std::printf("failed\n");
    return 2;
}
