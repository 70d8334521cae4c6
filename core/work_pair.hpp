// Two pieces of work at once: the second on a thread of its own, the first on the
// calling thread. Used by the data-file readers and writers, whose text parsing and
// formatting is CPU-bound and splits cleanly in two.
#ifndef VEXA_CORE_WORK_PAIR_H
#define VEXA_CORE_WORK_PAIR_H

#include <system_error>
#include <thread>

namespace vx {

// Runs first() and second() concurrently and returns when both are done. Where no
// thread can be started, runs them one after the other. Neither may throw.
template <typename First, typename Second>
void run_pair(First &&first, Second &&second)
{
    std::thread helper;
    try {
        helper = std::thread([&second] { second(); });
    } catch (const std::system_error &) {
        first();
        second();
        return;
    }
    first();
    helper.join();
}

}  // namespace vx

#endif
