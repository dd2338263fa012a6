// When a recovery from lost changes looks through the roots a second time, and from when both
// looks ask: the system's one notice of an overflow may be followed by notifications older
// than the first look, with gaps of their own.

#include "watcher/recovery.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace dovrel::watcher::detail {
namespace {

using std::chrono::seconds;
using WallClock = Recovery::WallClock;

const WallClock::time_point kZero{seconds(1'000'000)};

// One thing the notifier tells the recovery, and what it expects back.
struct Step {
    enum Kind { Begin, Listed, Turn } kind;
    std::uint64_t value = 0;  // Begin: seconds after kZero; Listed: bytes; Turn: bytes read
    bool looking = false;     // Turn: a step of a look is still queued
    std::optional<int> second_from{};  // Turn: the second look asks from kZero + this, if due
    bool under_way = true;             // after the step
};

TEST(Recovery, TheSecondLookComesOnceAllQueuedBeforeTheFirstIsReadAndIsTheLast) {
    struct Case {
        std::string what;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"nothing was queued behind the first look: the second follows it at once",
         {{Step::Begin, 10},
          {Step::Listed, 500},
          {Step::Turn, 500, false, 10},
          {Step::Turn, 500, true},
          {Step::Turn, 500, false, {}, false}}},
        {"the first look's folders are walked before the second is due",
         {{Step::Begin, 10},
          {Step::Listed, 100},
          {Step::Turn, 900, true},
          {Step::Listed, 900},
          {Step::Turn, 900, false, 10}}},
        {"what was queued before the last listing of the first look is read first",
         {{Step::Begin, 10},
          {Step::Listed, 100},
          {Step::Listed, 700},
          {Step::Turn, 300},
          {Step::Turn, 699},
          {Step::Turn, 700, false, 10},
          {Step::Turn, 800, false, {}, false}}},
        {"the second look's own listings hold back nothing, and it has no third",
         {{Step::Begin, 10},
          {Step::Listed, 100},
          {Step::Turn, 100, false, 10},
          {Step::Listed, 5000},
          {Step::Turn, 200, false, {}, false},
          {Step::Turn, 6000, false, {}, false}}},
        {"changes lost again before the second look: both ask from the earlier moment",
         {{Step::Begin, 10},
          {Step::Listed, 100},
          {Step::Begin, 20},
          {Step::Listed, 400},
          {Step::Turn, 200},
          {Step::Turn, 400, false, 10},
          {Step::Turn, 400, false, {}, false}}},
        {"changes lost again during the second look: a new first look, from the earlier moment",
         {{Step::Begin, 10},
          {Step::Listed, 100},
          {Step::Turn, 100, false, 10},
          {Step::Begin, 30},
          {Step::Listed, 50},
          {Step::Turn, 100, false, 10},
          {Step::Turn, 100, false, {}, false}}},
        {"a later recovery asks from its own moment",
         {{Step::Begin, 10},
          {Step::Turn, 0, false, 10},
          {Step::Turn, 0, false, {}, false},
          {Step::Begin, 40},
          {Step::Turn, 0, false, 40}}},
    };
    for (const auto& c : cases) {
        Recovery recovery;
        EXPECT_FALSE(recovery.under_way()) << c.what;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            const std::string where = c.what + ", step " + std::to_string(i);
            switch (step.kind) {
                case Step::Begin: {
                    const auto since = recovery.begin(kZero + seconds(step.value));
                    EXPECT_LE(since, kZero + seconds(step.value)) << where;
                    break;
                }
                case Step::Listed:
                    recovery.listed(step.value);
                    break;
                case Step::Turn: {
                    const auto second = recovery.second_look(step.looking, step.value);
                    const auto expected = step.second_from
                                              ? std::optional(kZero + seconds(*step.second_from))
                                              : std::nullopt;
                    EXPECT_EQ(second, expected) << where;
                    break;
                }
            }
            EXPECT_EQ(recovery.under_way(), step.under_way) << where;
        }
    }
}

}  // namespace
}  // namespace dovrel::watcher::detail
