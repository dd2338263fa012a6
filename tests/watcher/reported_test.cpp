// What a recovery from lost changes remembers of what was reported, and for how long.

#include "watcher/reported.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dovrel::watcher::detail {
namespace {

using std::chrono::seconds;
using WallClock = Reported::WallClock;

TEST(Reported, APathIsRememberedForAsLongAsARecoveryCouldAsk) {
    const WallClock::time_point zero{seconds(1'000'000)};
    Reported reported(zero);
    EXPECT_EQ(reported.changed_since(), zero - Reported::kMargin);

    reported.remember({"/w/a", "/w/b"}, zero + seconds(1));
    EXPECT_TRUE(reported.reported_after("/w/a", zero + seconds(1)));
    EXPECT_FALSE(reported.reported_after("/w/a", zero + seconds(2))) << "changed since";
    EXPECT_FALSE(reported.reported_after("/w/c", zero));

    // Reported again later: the later report counts.
    reported.remember({"/w/a"}, zero + seconds(5));
    EXPECT_TRUE(reported.reported_after("/w/a", zero + seconds(4)));

    // Once the queue was drained well after, a recovery asks only about changes since then:
    // the earlier reports are forgotten, the later one of /w/a is kept while it could count.
    reported.drained(zero + seconds(5));
    reported.remember({"/w/c"}, zero + seconds(6));
    EXPECT_FALSE(reported.reported_after("/w/b", zero));
    EXPECT_TRUE(reported.reported_after("/w/a", zero + seconds(4)));
    EXPECT_TRUE(reported.reported_after("/w/c", zero + seconds(6)));
    EXPECT_EQ(reported.changed_since(), zero + seconds(5) - Reported::kMargin);
}

TEST(Reported, ABurstIsForgottenByTheDrainThatFollowsIt) {
    // A burst of reports and then nothing more to read: what it left must go at a drain, not
    // wait for the next report, and the notifier is told when to look.
    const WallClock::time_point zero{seconds(1'000'000)};
    Reported reported(zero);
    EXPECT_EQ(reported.forget_due(), std::nullopt);
    for (int i = 0; i < 100; ++i)
        reported.remember({"/w/f" + std::to_string(i)}, zero + std::chrono::milliseconds(10 * i));
    EXPECT_EQ(reported.forget_due(), zero + 2 * Reported::kMargin);

    // Drained within a margin of the last report: a recovery could still ask about it.
    reported.drained(zero + std::chrono::milliseconds(1500));
    EXPECT_TRUE(reported.reported_after("/w/f99", zero + std::chrono::milliseconds(990)));
    EXPECT_FALSE(reported.reported_after("/w/f0", zero)) << "older than any question";
    ASSERT_TRUE(reported.forget_due().has_value());

    // Drained at the moment it gave: everything is forgotten.
    reported.drained(*reported.forget_due());
    EXPECT_EQ(reported.forget_due(), std::nullopt);
    EXPECT_FALSE(reported.reported_after("/w/f99", zero));
}

}  // namespace
}  // namespace dovrel::watcher::detail
