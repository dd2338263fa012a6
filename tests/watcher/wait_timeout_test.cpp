// How long the reading thread waits: never past what it has coming, and never so little short
// of it that it wakes early and waits again for the rest (a poll rounds down to milliseconds).

#include "watcher/wait_timeout.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace dovrel::watcher::detail {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
using Wall = std::chrono::system_clock;

TEST(WaitTimeout, TheSoonestOfWhatIsComingRoundedUpToTheNextMillisecond) {
    const Steady::time_point now{100s};
    const Wall::time_point wall_now{200s};
    struct Case {
        std::string what;
        std::optional<std::chrono::nanoseconds> half, next, forget;  // from now
        int timeout;
    };
    const std::vector<Case> cases = {
        {"nothing coming: no limit", {}, {}, {}, -1},
        {"a held half due in 20 ms", 20ms, {}, {}, 21},
        {"a part of a millisecond counts as a whole one", 20ms + 400us, {}, {}, 21},
        {"less than a millisecond away", 300us, {}, {}, 1},
        {"a half overdue: a look after a millisecond", -5ms, {}, {}, 1},
        {"a file due in 2 s", {}, 2s, {}, 2001},
        {"a file due now waits for notifications to be read", {}, 0ms, {}, kUnsettledCheckMs},
        {"a file overdue too", {}, -3s, {}, kUnsettledCheckMs},
        {"a look at the queue in 1 s", {}, {}, 1s, 1001},
        {"the held half is the soonest", 20ms, 2s, 1s, 21},
        {"the file is the soonest", 2s, 7ms, 1s, 8},
        {"the look at the queue is the soonest", 2s, 2s, 10ms, 11},
        {"the check of a due file before a later half", 80ms, 0ms, {}, kUnsettledCheckMs},
        {"a half sooner than that check", 10ms, 0ms, {}, 11},
    };
    for (const auto& c : cases) {
        Upcoming upcoming;
        if (c.half)
            upcoming.half_expires = now + *c.half;
        if (c.next)
            upcoming.next_done = now + *c.next;
        if (c.forget)
            upcoming.forget = wall_now + *c.forget;
        EXPECT_EQ(wait_timeout_ms(upcoming, now, wall_now), c.timeout) << c.what;
    }
}

}  // namespace
}  // namespace dovrel::watcher::detail
