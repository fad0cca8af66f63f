/*
 * Exercises the runtime's two thread pools and its periodic timers with real threads. Promises,
 * futures and a latch show that tasks ran or held threads at the same time, so most tests do not
 * depend on timing; the timer tests also sleep to show that nothing more happens after a cancel.
 * Where a task is parked on a future, the test must fulfil that promise before the runtime leaves
 * scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <latch>
#include <thread>
#include <vector>

#include "runtime/runtime.hpp"

namespace zentik::runtime {
namespace {

using namespace std::chrono_literals;

TEST(RuntimeTest, SpawnedTasksAllRunOnWorkerThreads) {
    Runtime rt(RuntimeOptions{4, 2});
    constexpr int kTasks = 200;
    std::atomic<int> ran{0};
    std::promise<void> all;
    for (int i = 0; i < kTasks; ++i)
        rt.spawn([&] {
            // Each increment returns a different number, so exactly one task sees 200 and fulfils
            // the promise; a second set_value would throw.
            if (++ran == kTasks) all.set_value();
        });
    all.get_future().wait();
    EXPECT_EQ(ran.load(), kTasks);
}

TEST(RuntimeTest, BlockingTasksDoNotHoldUpWorkers) {
    Runtime rt(RuntimeOptions{1, 1});
    std::promise<void> release;
    // The shared future is copied into the task, so the task holds the shared state itself and
    // does not refer to the local variable.
    auto released = release.get_future().share();
    rt.spawn_blocking([released] { released.wait(); });
    std::promise<void> worker_ran;
    rt.spawn([&] { worker_ran.set_value(); });
    worker_ran.get_future().wait();  // would hang if the blocking task sat on the only worker
    release.set_value();
}

std::size_t threads_of_this_process() {
    std::size_t n = 0;
    // Linux lists one directory per thread here, so counting the entries counts the threads.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

TEST(RuntimeTest, TheDefaultPoolsStartTwelveThreads) {
    // The check works on the difference, since the test process has threads of its own. Nothing
    // else may start or end threads in the meantime.
    const std::size_t before = threads_of_this_process();
    {
        Runtime rt;
        EXPECT_EQ(threads_of_this_process() - before, 12u);
        EXPECT_EQ(kWorkerThreads + kBlockingThreads, 12u);
    }
    EXPECT_EQ(threads_of_this_process(), before);
}

TEST(RuntimeTest, FiveDatabaseCommandsRunAtOnceWhileThreeCallsWaitOnASlowPartner) {
    Runtime rt;
    std::promise<void> answer;
    auto answered = answer.get_future().share();
    // These three tasks occupy workers until the answer arrives, so together with the five below
    // the test needs eight workers at once.
    for (int i = 0; i < 3; ++i) rt.spawn([answered] { answered.wait(); });
    // Each of the five waits until all five hold a worker at the same time.
    auto together = std::make_shared<std::latch>(5);
    std::promise<void> all_in;
    auto all_in_future = all_in.get_future();
    auto left = std::make_shared<std::atomic<int>>(5);
    for (int i = 0; i < 5; ++i)
        rt.spawn([together, left, &all_in] {
            together->arrive_and_wait();
            if (--*left == 0) all_in.set_value();
        });
    // With seven workers, three would wait on the answer and four at the latch, leaving the fifth
    // command queued until this times out. The outcome is stored before the answer is released,
    // because afterwards the fifth command gets a worker and the latch opens anyway.
    const bool ran = all_in_future.wait_for(30s) == std::future_status::ready;
    answer.set_value();  // lets a too small pool finish before the runtime ends
    if (!ran) all_in_future.wait();
    EXPECT_TRUE(ran) << "the five commands never held a worker at the same time";
}

TEST(RuntimeTest, PeriodicTimerRunsUntilCancelled) {
    Runtime rt(RuntimeOptions{2, 1});
    std::atomic<int> ticks{0};
    std::promise<void> three;
    TimerHandle h = rt.every(1ms, 1ms, [&] {
        // Equality matters here: the timer keeps ticking until the cancel, and a further set_value
        // on the fourth tick would throw.
        if (++ticks == 3) three.set_value();
    });
    three.get_future().wait();
    h.cancel();
    EXPECT_FALSE(h.active());
    int after_cancel = ticks.load();
    std::this_thread::sleep_for(20ms);
    EXPECT_LE(ticks.load(), after_cancel + 1);  // at most the run already under way
}

TEST(RuntimeTest, CancelledTimerNeverRuns) {
    Runtime rt(RuntimeOptions{1, 1});
    std::atomic<bool> ran{false};
    TimerHandle h = rt.every(50ms, 50ms, [&] { ran = true; });
    h.cancel();
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(ran.load());
}

TEST(RuntimeTest, ShutdownWithPendingTimersIsClean) {
    TimerHandle kept;
    {
        Runtime rt(RuntimeOptions{1, 1});
        // If shutdown waited for a due time, leaving this block would take an hour.
        kept = rt.every(1h, 1h, [] {});
    }
    kept.cancel();  // the runtime is gone; the handle stays safe to use
    EXPECT_FALSE(kept.active());
}

}  // namespace
}  // namespace zentik::runtime
