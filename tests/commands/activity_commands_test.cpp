#include <gtest/gtest.h>

#include "commands/commands_fixture.hpp"

namespace dovrel::commands::testing {
namespace {

using ActivityCommands = CommandsFixture;
using model::DateTime;

TEST_F(ActivityCommands, AnEmptyLog) {
    EXPECT_EQ(answer("get_activity_log"), "[]");
    EXPECT_EQ(answer("clear_activity_logs"), "null");
}

TEST_F(ActivityCommands, EntriesReachThePageAsStored) {
    const auto rule = make_rule("r", temp / "inbox");
    save(rule);
    log(rule.id, "/inbox/a.txt", "move", "/out/a \"1\".txt", DateTime{k20240506T102030, 0});
    const auto rule_id = storage::stored_id(rule.id);
    EXPECT_EQ(answer("get_activity_log"),
              R"([{"id":1,"rule_id":")" + rule_id +
                  R"(","file_path":"/inbox/a.txt","action_type":"move","result":"success",)"
                  R"("details":"/out/a \"1\".txt","timestamp":"2024-05-06T10:20:30+00:00",)"
                  R"("is_undone":false}])");
    ASSERT_EQ(answer("delete_rule", text_args({{"id", rule_id}})), "null");
    ASSERT_TRUE(pool().execute("UPDATE activity_log SET details = NULL, is_undone = 1"));
    const auto listed = answer("get_activity_log");
    EXPECT_NE(listed.find(R"("rule_id":null)"), std::string::npos) << listed;
    EXPECT_NE(listed.find(R"("details":null)"), std::string::npos) << listed;
    EXPECT_NE(listed.find(R"("is_undone":true)"), std::string::npos) << listed;
}

TEST_F(ActivityCommands, TheNewestHundredComeFirst) {
    for (int i = 0; i < 150; ++i)
        log(std::nullopt, "/f/" + std::to_string(i), "delete", "",
            DateTime{k20240506T102030 + i, 0});
    const auto entries = storage::recent_activity(pool());
    ASSERT_TRUE(entries);
    const auto listed = answer("get_activity_log");
    std::string expected;
    model::write_activity_log_list(*entries, expected);
    EXPECT_EQ(listed, expected);
    ASSERT_EQ(entries->size(), 100u);
    EXPECT_EQ(entries->front().file_path, "/f/149");
    EXPECT_EQ(entries->back().file_path, "/f/50");
}

TEST_F(ActivityCommands, FractionsOfTheSameSecondSortAsTime) {
    log(std::nullopt, "/whole", "delete", "", DateTime{k20240506T102030, 0});
    log(std::nullopt, "/micros", "delete", "", DateTime{k20240506T102030, 250'500'000});
    log(std::nullopt, "/millis", "delete", "", DateTime{k20240506T102030, 250'000'000});
    const auto listed = answer("get_activity_log");
    const auto micros = listed.find("/micros");
    const auto millis = listed.find("/millis");
    const auto whole = listed.find("/whole");
    EXPECT_LT(micros, millis);
    EXPECT_LT(millis, whole);
    EXPECT_NE(listed.find("10:20:30.250500+00:00"), std::string::npos) << listed;
}

TEST_F(ActivityCommands, ClearingRemovesEveryEntryAndIdsGoOnAboveThem) {
    log(std::nullopt, "/a", "delete", "");
    const auto last = log(std::nullopt, "/b", "delete", "");
    EXPECT_EQ(answer("clear_activity_logs"), "null");
    EXPECT_EQ(answer("get_activity_log"), "[]");
    EXPECT_GT(log(std::nullopt, "/c", "delete", ""), last);
}

}  // namespace
}  // namespace dovrel::commands::testing
