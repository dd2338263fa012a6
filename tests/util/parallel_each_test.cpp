#include "util/parallel_each.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace dovrel::util {
namespace {

// Every item is called once and its result is there when the call returns; the calls are
// shared: the caller's first call waits until a helper has made one.
TEST(ParallelEach, CallsEveryItemOnceAcrossThreadsAndReturnsWhenAllAreDone) {
    ThreadPool pool(3);
    const auto caller = std::this_thread::get_id();
    for (const std::size_t count : {0u, 1u, 16u, 17u, 1000u}) {
        SCOPED_TRACE(count);
        std::vector<int> calls(count, 0);
        std::mutex mutex;
        std::condition_variable helped_now;
        bool helped = false;
        parallel_each(pool, 3, count, [&](std::size_t i) {
            ++calls[i];
            std::unique_lock lock(mutex);
            if (std::this_thread::get_id() != caller) {
                helped = true;
                helped_now.notify_all();
            } else if (count > 16) {
                helped_now.wait(lock, [&] { return helped; });
            }
        });
        EXPECT_EQ(calls, std::vector<int>(count, 1));
        EXPECT_EQ(helped, count > 16);  // a run of 16 or fewer is the caller's alone
    }
}

// A pool that takes no task leaves every call to the caller; so does a call with no helper.
TEST(ParallelEach, WithoutHelpersTheCallerMakesEveryCall) {
    ThreadPool pool(2);
    for (const bool shut : {false, true}) {
        if (shut)
            pool.shutdown();
        std::vector<std::thread::id> by(100);
        parallel_each(pool, shut ? 2 : 0, by.size(),
                      [&](std::size_t i) { by[i] = std::this_thread::get_id(); });
        for (const auto& id : by)
            EXPECT_EQ(id, std::this_thread::get_id());
    }
}

// The caller never waits for a helper that has not begun: with the pool's one worker busy,
// the call ends on the caller's work alone, and the helper that starts afterwards calls
// nothing (the call's function is gone by then).
TEST(ParallelEach, AHelperThatStartsLateFindsNothingLeft) {
    ThreadPool pool(1);
    std::promise<void> release;
    auto released = release.get_future().share();
    ASSERT_FALSE(pool.submit([released] { released.wait(); }));
    std::atomic<int> calls = 0;
    {
        const std::function<void(std::size_t)> each = [&](std::size_t) { ++calls; };
        parallel_each(pool, 1, 200, each);
    }
    EXPECT_EQ(calls, 200);
    release.set_value();
    pool.shutdown();  // the late helper has run by now
    EXPECT_EQ(calls, 200);
}

}  // namespace
}  // namespace dovrel::util
