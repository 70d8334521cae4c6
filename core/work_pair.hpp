// Two pieces of work at once: the second on a thread of its own, the first on the
// calling thread. Used by the data-file readers and writers, whose text parsing and
// formatting is CPU-bound and splits cleanly in two.
#ifndef VEXA_CORE_WORK_PAIR_H
#define VEXA_CORE_WORK_PAIR_H

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>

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
// The thread starts with the first round and ends with the object.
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
        {
            std::lock_guard<std::mutex> lock(mutex_);
            using Job = std::remove_reference_t<Second>;
            job_ = [](void *context) { (*static_cast<Job *>(context))(); };
            context_ = const_cast<void *>(static_cast<const void *>(&second));
        }
        wake_.notify_one();
        first();
        std::unique_lock<std::mutex> lock(mutex_);
        const bool second_first = job_ == nullptr;
        done_.wait(lock, [this] { return job_ == nullptr; });
        return second_first;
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

    void serve()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return quit_ || job_ != nullptr; });
            if (job_ == nullptr)
                return;  // quit, and no round pending
            void (*job)(void *) = job_;
            lock.unlock();
            job(context_);
            lock.lock();
            job_ = nullptr;
            done_.notify_one();
        }
    }

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    void (*job_)(void *) = nullptr;
    void *context_ = nullptr;
    bool quit_ = false;
};

}  // namespace vx

#endif
