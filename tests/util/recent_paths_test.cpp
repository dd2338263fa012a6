/*
 * Table-driven test of RecentPaths: each case runs a list of steps on an empty instance, then
 * checks its size. The steps are remember, forget_before with the count it returns, latest for one
 * path, oldest and newest. Moments are whole seconds from at(), compared as steady_clock time
 * points.
 */
#include "util/recent_paths.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Clock = std::chrono::steady_clock;
using At = Clock::time_point;
using dovrel::util::RecentPaths;

// at(n) is n seconds past the steady clock's epoch, giving fixed, comparable moments with no real
// waiting.
At at(int seconds) {
    return At(std::chrono::seconds(seconds));
}

// The step types are alternatives of Step; the loop below picks the RecentPaths call by which one
// a step holds.
struct Remember {
    std::string path;
    int seen;
};
struct Forget {
    int before;
    std::size_t forgotten;  // paths the call gives as forgotten
};
struct Latest {
    std::string path;
    std::optional<int> seen;  // nullopt: not remembered
};
struct Oldest {
    std::optional<int> seen;  // nullopt: nothing remembered
};
struct Newest {
    std::optional<int> seen;  // nullopt: nothing remembered
};
using Step = std::variant<Remember, Forget, Latest, Oldest, Newest>;

// Paths too long to share a block of the record (util::ByteFifo), so that forgetting a
// sighting frees its text; of one length, so that the next one may take its place.
const std::string kLongA(20'000, 'a');
// A second long path of the same length as kLongA.
const std::string kLongB(20'000, 'b');

TEST(RecentPaths, RemembersTheLatestMomentUntilItIsForgotten) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::size_t size_after;
    };
    // Forgetting drops moments strictly before the limit, so at 2 a sighting at 2 stays. In the
    // oldest/newest case, after /a at 1, /b at 2 and /a at 4, oldest is still 1, from /a's earlier
    // sighting. forget_before(3) then forgets one path (/b) and leaves 4 as both oldest and
    // newest. The last case checks that once kLongA's older sighting is dropped and kLongB may
    // reuse its space, latest still finds kLongA at 2.
    const Case cases[] = {
        {"unknown path", {Latest{"/a", std::nullopt}, Oldest{std::nullopt}}, 0},
        {"remembered", {Remember{"/a", 1}, Latest{"/a", 1}, Latest{"/b", std::nullopt}}, 1},
        {"seen again keeps the later moment",
         {Remember{"/a", 1}, Remember{"/a", 3}, Latest{"/a", 3}},
         1},
        {"a moment equal to the limit stays",
         {Remember{"/a", 2}, Forget{2, 0}, Latest{"/a", 2}},
         1},
        {"an earlier moment goes",
         {Remember{"/a", 1}, Forget{2, 1}, Latest{"/a", std::nullopt}},
         0},
        {"a path seen again outlives its first moment",
         {Remember{"/a", 1}, Remember{"/b", 2}, Remember{"/a", 3}, Forget{3, 1}, Latest{"/a", 3},
          Latest{"/b", std::nullopt}, Forget{4, 1}, Latest{"/a", std::nullopt}},
         0},
        {"remembered again after all was forgotten",
         {Remember{"/a", 1}, Forget{5, 1}, Remember{"/a", 6}, Latest{"/a", 6}},
         1},
        {"forgetting nothing", {Remember{"/a", 5}, Forget{1, 0}, Forget{5, 0}}, 1},
        {"the oldest and the newest moment",
         {Newest{std::nullopt}, Remember{"/a", 1}, Remember{"/b", 2}, Remember{"/a", 4}, Oldest{1},
          Newest{4}, Forget{3, 1}, Oldest{4}, Newest{4}, Forget{5, 1}, Oldest{std::nullopt},
          Newest{std::nullopt}},
         0},
        {"a path seen again is found by the text of its last sighting",
         {Remember{kLongA, 1}, Remember{kLongA, 2}, Forget{2, 0}, Remember{kLongB, 3},
          Latest{kLongA, 2}, Latest{kLongB, 3}, Forget{3, 1}, Latest{kLongA, std::nullopt},
          Latest{kLongB, 3}},
         1},
    };
    // A fresh RecentPaths per case, so no case sees another's paths.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecentPaths<At> recent;
        for (const auto& step : c.steps) {
            if (const auto* remember = std::get_if<Remember>(&step)) {
                recent.remember(remember->path, at(remember->seen));
            } else if (const auto* forget = std::get_if<Forget>(&step)) {
                // forget_before returns how many paths were forgotten whole; in "a path seen again
                // outlives its first moment", dropping /a's stale sighting at 1 does not count.
                EXPECT_EQ(recent.forget_before(at(forget->before)), forget->forgotten);
            } else if (const auto* oldest = std::get_if<Oldest>(&step)) {
                EXPECT_EQ(recent.oldest(),
                          oldest->seen ? std::optional<At>(at(*oldest->seen)) : std::nullopt);
            } else if (const auto* newest = std::get_if<Newest>(&step)) {
                EXPECT_EQ(recent.newest(),
                          newest->seen ? std::optional<At>(at(*newest->seen)) : std::nullopt);
            } else {
                const auto& latest = std::get<Latest>(step);
                const auto found = recent.latest(latest.path);
                // Paths can be 20,000 characters, so only the first 40 are printed on failure.
                EXPECT_EQ(found, latest.seen ? std::optional<At>(at(*latest.seen)) : std::nullopt)
                    << latest.path.substr(0, 40);
            }
        }
        EXPECT_EQ(recent.size(), c.size_after);
    }
}

}  // namespace
