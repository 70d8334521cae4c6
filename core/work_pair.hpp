// Two pieces of work at once: the second on a thread of its own, the first on the
// calling thread. Used by the data-file readers and writers, whose text parsing and
// formatting is CPU-bound and splits cleanly in two.
#ifndef VEXA_CORE_WORK_PAIR_H
#define VEXA_CORE_WORK_PAIR_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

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

// One helper thread for many rounds of paired work: a reader that hands the
// helper a share of every round pays for one thread start, not one per round.
// The thread starts with the first round and ends with the object. A round is
// run() (both pieces, then back), or post() and finish() with the caller's own
// work between them. Either side waits for the other by spinning briefly first.
class PairHelper {
public:
    PairHelper() = default;
    PairHelper(const PairHelper &) = delete;
    PairHelper &operator=(const PairHelper &) = delete;
    ~PairHelper()
    {
        if (!thread_.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    // Runs first() here and second() on the helper thread, and returns when both
    // are done: true when second() had ended before first() did. Where no thread
    // can be started, runs them one after the other (false). Neither may throw.
    template <typename First, typename Second>
    bool run(First &&first, Second &&second)
    {
        if (!start()) {
            first();
            second();
            return false;
        }
        post(second);
        first();
        return finish();
    }

    // Starts second() on the helper thread and returns at once: the caller goes on
    // with work of its own and then calls finish(). second must live until then.
    // Where no thread can be started, runs second() here. It may not throw.
    template <typename Second>
    void post(Second &second)
    {
        if (!start()) {
            second();
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            using Job = std::remove_reference_t<Second>;
            job_ = [](void *context) { (*static_cast<Job *>(context))(); };
            context_ = const_cast<void *>(static_cast<const void *>(&second));
            busy_.store(true, std::memory_order_relaxed);
        }
        wake_.notify_one();
    }

    // Returns when the work posted last is done: true when it had ended before
    // this call (false also when it ran in post()).
    bool finish()
    {
        if (!thread_.joinable())
            return false;
        const bool ended = !busy_.load(std::memory_order_acquire);
        if (!ended)
            spin_while([this] { return busy_.load(std::memory_order_acquire); });
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return job_ == nullptr; });
        return ended;
    }

private:
    bool start()
    {
        if (thread_.joinable())
            return true;
        try {
            thread_ = std::thread([this] { serve(); });
        } catch (const std::system_error &) {
            return false;
        }
        return true;
    }

    // Waits by spinning while busy() holds, for a short while at most: rounds
    // follow each other closely, and a thread woken from sleep can start late,
    // on a virtual machine by far more than a round's own time. Then the
    // condition variables take over.
    template <typename Busy>
    static void spin_while(Busy &&busy)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
        for (unsigned i = 1; busy(); ++i) {
#if defined(__SSE2__) || defined(_M_X64)
            _mm_pause();
#else
            std::this_thread::yield();
#endif
            if (i % 64 == 0 && std::chrono::steady_clock::now() > limit)
                return;
        }
    }

    void serve()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            lock.unlock();
            spin_while([this] {
                return !busy_.load(std::memory_order_acquire) && !quit_.load(std::memory_order_relaxed);
            });
            lock.lock();
            wake_.wait(lock, [this] { return quit_ || job_ != nullptr; });
            if (job_ == nullptr)
                return;  // quit, and no round pending
            void (*job)(void *) = job_;
            lock.unlock();
            job(context_);
            lock.lock();
            job_ = nullptr;
            busy_.store(false, std::memory_order_release);
            done_.notify_one();
        }
    }

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    void (*job_)(void *) = nullptr;
    void *context_ = nullptr;
    std::atomic<bool> quit_{false};
    std::atomic<bool> busy_{false};  // a round posted and not yet done
};

}  // namespace vx

#endif
