#include "engine/run_chain.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/run_grouping_cases.hpp"

namespace dovrel::engine {
namespace {

using dovrel::testing::GroupingEntry;

// The ids that join the run of `rule_part` and `newest`, fed `rows` (in the view's order) as
// the walk back feeds them: from the first whose text is at most `newest`, up to the row that
// ends the run, never looking past it.
std::vector<std::int64_t> chain_of(const std::string& rule_part, const std::string& newest,
                                   const std::vector<GroupingEntry>& rows) {
    RunChain chain(rule_part, newest);
    std::vector<std::int64_t> ids;
    for (const auto& row : rows) {
        if (row.timestamp > newest)
            continue;
        const auto verdict = chain.next(row.rule_id, row.timestamp);
        if (verdict == RunChain::Verdict::Ends)
            break;
        if (verdict == RunChain::Verdict::Joins)
            ids.push_back(row.id);
    }
    return ids;
}

// Fed the log in the order the view receives it, each run id gives exactly the run the view
// groups under it; a run id that two runs carry, the newer of them.
TEST(RunChain, FollowsTheRunTheViewGroupsUnderItsId) {
    for (const auto& c : dovrel::testing::grouping_cases()) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> seen;
        std::vector<std::vector<std::int64_t>> expected;
        for (const auto& run : c.runs) {
            ASSERT_FALSE(run.empty());
            const GroupingEntry* newest = nullptr;
            for (const auto& entry : c.entries)
                if (entry.id == run.front())
                    newest = &entry;
            ASSERT_NE(newest, nullptr);
            const std::string id = dovrel::testing::run_id_of(*newest);
            const auto named = std::find(seen.begin(), seen.end(), id);
            const std::vector<std::int64_t> wanted =
                named == seen.end() ? run : expected[named - seen.begin()];
            seen.push_back(id);
            expected.push_back(wanted);
            EXPECT_EQ(chain_of(newest->rule_id.value_or("manual"), newest->timestamp, c.entries),
                      wanted)
                << id;
        }
    }
}

TEST(RunChain, EndsWhereTheViewCouldNotFollow) {
    const std::string rule = "3f2a9c4e-1b7d-4e8a-9c3b-5d6e7f8a9b0c";
    const std::string other = "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d";
    const std::string t = "2024-05-06T10:20:30+00:00";
    struct Case {
        const char* name;
        std::string rule_part;
        std::string newest;
        std::vector<GroupingEntry> rows;
        std::vector<std::int64_t> ids;
    };
    const Case cases[] = {
        {"no row of the rule at the run's time: the run is gone",
         rule,
         t,
         {{3, other, t}, {2, rule, "2024-05-06T10:20:29+00:00"}},
         {}},
        {"a row whose time cannot be read ends the run",
         rule,
         t,
         {{3, rule, t}, {2, rule, "2024-05-06T10:20:2x"}, {1, rule, "2024-05-06T10:20:29+00:00"}},
         {3}},
        {"a run id whose time is no date-time names no run",
         "manual",
         "yesterday",
         {{1, std::nullopt, "yesterday"}},
         {}},
        {"a run id without a time names no run", "manual", "", {{1, std::nullopt, ""}}, {}},
        {"manual takes only rows without a rule",
         "manual",
         t,
         {{2, rule, t}, {1, std::nullopt, t}},
         {1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chain_of(c.rule_part, c.newest, c.rows), c.ids) << c.name;

    // Once ended, a run takes nothing more, however well a later row would fit.
    RunChain chain(rule, t);
    ASSERT_TRUE(chain.open());
    EXPECT_EQ(chain.next(rule, t), RunChain::Verdict::Joins);
    EXPECT_EQ(chain.next(other, t), RunChain::Verdict::Ends);
    EXPECT_FALSE(chain.open());
    EXPECT_EQ(chain.next(rule, t), RunChain::Verdict::Ends);
    EXPECT_FALSE(RunChain("manual", "yesterday").open());
}

}  // namespace
}  // namespace dovrel::engine
