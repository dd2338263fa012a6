#include "app/own_results.hpp"

#include <thread>

#include <gtest/gtest.h>

namespace dovrel::app {
namespace {

using namespace std::chrono_literals;
using watcher::FileEvent;
using watcher::FileEventKind;

FileEvent event_at(const char* path, OwnResults::Clock::time_point noticed) {
    return FileEvent{FileEventKind::Created, path, noticed};
}

TEST(OwnResults, MatchesExactlyTheRememberedPathsWithinTheWindowOfTheEventsMoment) {
    OwnResults own(10min);
    const auto before = OwnResults::Clock::now();
    own.remember("/w/a.txt");
    const auto now = OwnResults::Clock::now();

    EXPECT_TRUE(own.is_own(event_at("/w/a.txt", now)));
    EXPECT_TRUE(own.is_own(event_at("/w/a.txt", before - 1s)));  // noticed just before
    EXPECT_FALSE(own.is_own(event_at("/w/a.tx", now)));
    EXPECT_FALSE(own.is_own(event_at("/w/a.txt/b", now)));
    EXPECT_FALSE(own.is_own(event_at("/w/A.txt", now)));
    EXPECT_FALSE(own.is_own(event_at("/w/a.txt", now + 11min)));  // long after: the user's
    // Forgotten once an event past the window has been seen.
    EXPECT_FALSE(own.is_own(event_at("/w/a.txt", now)));
}

TEST(OwnResults, AnEventThatWaitedLongInTheQueueIsStillRecognised) {
    // The window counts from when the change was noticed, however late it is looked at.
    OwnResults own(50ms);
    own.remember("/w/late.txt");
    const auto noticed = OwnResults::Clock::now();
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(own.is_own(event_at("/w/late.txt", noticed)));
}

TEST(OwnResults, ForgetsByTimeWhatNoEventStillToComeCanMatch) {
    // Each path's moment lies between the `before` and `after` read around its remember.
    const auto window = 1min;
    OwnResults own(window);
    const auto before = OwnResults::Clock::now();
    own.remember("/w/a.txt");
    own.remember("/w/b.txt");
    const auto after = OwnResults::Clock::now();

    // An event noticed up to a window after the paths were produced may still come.
    EXPECT_EQ(own.forget_before(before + window), 0u);
    EXPECT_TRUE(own.is_own(event_at("/w/a.txt", after)));

    std::this_thread::sleep_for(1ms);
    const auto before_again = OwnResults::Clock::now();
    own.remember("/w/a.txt");  // produced again: the later moment counts
    const auto after_again = OwnResults::Clock::now();
    EXPECT_EQ(own.forget_before(after + window + 1ns), 1u) << "b.txt only";
    EXPECT_TRUE(own.is_own(event_at("/w/a.txt", before_again)));
    EXPECT_FALSE(own.is_own(event_at("/w/b.txt", after)));
    EXPECT_EQ(own.forget_before(after_again + window + 1ns), 1u);
    EXPECT_FALSE(own.is_own(event_at("/w/a.txt", after_again)));

    // Emptied, the record works as a fresh one.
    own.remember("/w/c.txt");
    EXPECT_TRUE(own.is_own(event_at("/w/c.txt", OwnResults::Clock::now())));
}

}  // namespace
}  // namespace dovrel::app
