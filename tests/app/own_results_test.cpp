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

}  // namespace
}  // namespace dovrel::app
