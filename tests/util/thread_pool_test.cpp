/*
 * Checks ThreadPool. submit returns an empty result when it takes a task, and gives the task back
 * once the pool is shut down. Up to the pool's cap of tasks run at once and later ones wait in
 * order. shutdown runs everything already submitted, leaves no threads, and may be called again. A
 * running task may submit another.
 */
#include "util/thread_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

namespace dovrel::util {
namespace {

using namespace std::chrono_literals;

TEST(ThreadPool, TasksRunConcurrentlyUpToTheCap) {
    ThreadPool pool(3);
    // Three tasks that each wait for all three: they finish only when they run at once.
    std::latch all_started(3);
    std::atomic<int> done{0};
    for (int i = 0; i < 3; ++i) {
        // An empty result means the pool accepted the task.
        ASSERT_FALSE(pool.submit([&] {
            all_started.arrive_and_wait();
            ++done;
        }));
    }
    // shutdown returns only after the submitted tasks have run, so done is final here.
    pool.shutdown();
    EXPECT_EQ(done.load(), 3);
    EXPECT_EQ(pool.max_threads(), 3u);
}

TEST(ThreadPool, BeyondTheCapTasksWaitTheirTurnInOrder) {
    ThreadPool pool(1);
    std::mutex mutex;
    std::vector<int> order;
    std::promise<void> release;
    auto released = release.get_future().share();
    // This task holds the only thread until release is set, so the five that follow must queue
    // behind it.
    ASSERT_FALSE(pool.submit([released] { released.wait(); }));
    for (int i = 0; i < 5; ++i)
        ASSERT_FALSE(pool.submit([&, i] {
            const std::lock_guard lock(mutex);
            order.push_back(i);
        }));
    // Six tasks are in, yet the pool has not grown past its cap of one thread.
    EXPECT_EQ(pool.thread_count(), 1u);
    release.set_value();
    pool.shutdown();
    // Each queued task records its number under the lock; the order shows the queue runs first in,
    // first out.
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(ThreadPool, ShutdownFinishesWhatWasSubmittedAndRefusesTheRest) {
    std::atomic<int> done{0};
    ThreadPool pool(2);
    for (int i = 0; i < 10; ++i)
        ASSERT_FALSE(pool.submit([&] {
            std::this_thread::sleep_for(1ms);
            ++done;
        }));
    pool.shutdown();
    EXPECT_EQ(done.load(), 10);
    // After shutdown no worker threads remain.
    EXPECT_EQ(pool.thread_count(), 0u);

    bool ran = false;
    // After shutdown, submit hands the task back instead of running it.
    auto refused = pool.submit([&] { ran = true; });
    ASSERT_TRUE(refused);
    EXPECT_FALSE(ran);
    (*refused)();  // given back whole
    EXPECT_TRUE(ran);
    pool.shutdown();  // again: nothing happens
}

TEST(ThreadPool, ATaskMaySubmitAnother) {
    ThreadPool pool(2);
    std::promise<void> inner_ran;
    auto future = inner_ran.get_future();
    // The inner submit runs on a worker while the pool is live, so it must be accepted too. The 30
    // s wait keeps a task that never runs from hanging the test forever.
    ASSERT_FALSE(pool.submit([&] { ASSERT_FALSE(pool.submit([&] { inner_ran.set_value(); })); }));
    EXPECT_EQ(future.wait_for(30s), std::future_status::ready);
}

}  // namespace
}  // namespace dovrel::util
