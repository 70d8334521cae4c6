// The cross-process guard against a real second process: refused while held,
// freed when the holder is killed, owned by the process rather than a thread.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "platform/process.hpp"
#include "platform/process_guard.hpp"
#include "platform/system.hpp"
#include "platform/thread.hpp"
#include "platform/time_scale.hpp"
#include "support/test_support.hpp"

namespace vp = vx::platform;

namespace {

constexpr const char *kName = "GuardTest";

// Each test works in a scope of its own, inherited by the programs it starts,
// so that tests running side by side never meet each other's guards.
class ProcessGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device seed;
        scope_ = "t" + std::to_string(seed()) + std::to_string(seed());
        vp::set_env_value(vp::kGuardScopeVariable, scope_.c_str());
    }
    void TearDown() override { vp::set_env_value(vp::kGuardScopeVariable, nullptr); }

    // A helper process taking the guard; its output goes to out.
    bool start_helper(vp::ChildProcess &child, const std::string &mode, const std::string &out)
    {
        return child.start({vx::test::tree_path(GUARD_HOLDER_PATH), kName, "500", mode}, out,
                           dir_.file("helper.err"));
    }

    // Waits for the helper's report (at most 30 s: Wine may start slowly).
    static std::string wait_for_report(const std::string &out)
    {
        for (int i = 0; i < 3000; ++i) {
            const std::string text = vx::test::read_file(out);
            if (text.find('\n') != std::string::npos)
                return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }

    std::string scope_;
    vx::test::TempDir dir_;
};

}  // namespace

TEST_F(ProcessGuardTest, SecondProcessIsRefusedAfterTheWaitUntilTheHolderIsKilled)
{
    vp::ChildProcess holder;
    const std::string out = dir_.file("holder.out");
    ASSERT_TRUE(start_helper(holder, "hold", out));
    ASSERT_EQ(wait_for_report(out), vx::test::native_lines("acquired\n"));

    vp::ProcessGuard guard;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(guard.acquire(kName, 500), vp::GuardResult::kBusy);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(450));
    EXPECT_FALSE(guard.held());

    // A third process fares no better.
    vp::ChildProcess third;
    ASSERT_TRUE(start_helper(third, "release", dir_.file("third.out")));
    EXPECT_EQ(third.wait(), 1);

    // Killed, as a crash would end it: the system gives the guard back.
    ASSERT_TRUE(holder.kill());
    EXPECT_EQ(holder.wait(), -1);
    EXPECT_EQ(guard.acquire(kName, 500), vp::GuardResult::kAcquired);
    EXPECT_TRUE(guard.held());
}

TEST_F(ProcessGuardTest, HeldByTheProcessNotByTheThreadThatTookIt)
{
    vp::ProcessGuard guard;
    vp::Thread taker;
    ASSERT_TRUE(taker.start([&guard] { EXPECT_EQ(guard.acquire(kName, 500), vp::GuardResult::kAcquired); }));
    ASSERT_TRUE(taker.join());
    // The taking thread has ended; the process still holds the guard.
    vp::ChildProcess refused;
    ASSERT_TRUE(start_helper(refused, "release", dir_.file("refused.out")));
    EXPECT_EQ(refused.wait(), 1);

    // Released on yet another thread, it is free for the next process.
    vp::Thread releaser;
    ASSERT_TRUE(releaser.start([&guard] { guard.release(); }));
    ASSERT_TRUE(releaser.join());
    vp::ChildProcess next;
    ASSERT_TRUE(start_helper(next, "release", dir_.file("next.out")));
    EXPECT_EQ(next.wait(), 0);
}

TEST_F(ProcessGuardTest, OneHolderPerProcessAndScopesApart)
{
    vp::set_time_scale(0.01);
    vp::ProcessGuard first;
    vp::ProcessGuard second;
    ASSERT_EQ(first.acquire(kName, 500), vp::GuardResult::kAcquired);
    EXPECT_EQ(second.acquire(kName, 500), vp::GuardResult::kBusy);

    // Another scope is another guard.
    EXPECT_EQ(vp::guard_system_name(kName), std::string(kName) + "." + scope_);
    vp::set_env_value(vp::kGuardScopeVariable, (scope_ + "b").c_str());
    EXPECT_EQ(second.acquire(kName, 500), vp::GuardResult::kAcquired);
    second.release();
    vp::set_env_value(vp::kGuardScopeVariable, scope_.c_str());

    first.release();
    EXPECT_EQ(second.acquire(kName, 500), vp::GuardResult::kAcquired);
}
