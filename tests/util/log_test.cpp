/*
 * Checks Log: one built with no collector reports itself disabled and drops events without calling
 * their message builder. Copies of a Log, used from several threads, all deliver to the one
 * collector they were copied from.
 */
#include "util/log.hpp"

#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using dovrel::util::Log;
using dovrel::util::LogEvent;
using dovrel::util::LogLevel;

TEST(Log, DropsEventsWithoutACollectorAndBuildsNoMessage) {
    const Log log;
    bool built = false;
    log.emit(LogLevel::Info, "dovrel_lib::engine", [&] {
        built = true;
        return std::string("x");
    });
    EXPECT_FALSE(built);
    EXPECT_FALSE(log.enabled());
}

TEST(Log, CopiesShareTheCollectorAcrossThreads) {
    std::mutex mutex;
    std::vector<LogEvent> events;
    // The collector runs on each copying thread at once, so it locks before touching events.
    const Log log([&](const LogEvent& e) {
        const std::lock_guard lock(mutex);
        events.push_back(e);
    });
    std::vector<std::jthread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back(
            [copy = log, i] { copy.info("dovrel_lib::watcher", std::to_string(i)); });
    }
    // Clearing the vector joins every jthread, so all four events are in before the checks.
    threads.clear();
    ASSERT_EQ(events.size(), 4u);
    // Which thread's event comes first is not fixed, but all share level and target, so checking
    // the first is enough.
    EXPECT_EQ(events[0].level, LogLevel::Info);
    EXPECT_EQ(events[0].target, "dovrel_lib::watcher");
}
