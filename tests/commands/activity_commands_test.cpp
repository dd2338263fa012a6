/*
 * Tests the activity-log commands both through answer(), which returns the JSON text the page
 * gets, and by calling count_processed_today on the fixture's pool directly. Entries are written
 * with the fixture's log helper at DateTime values offset from the fixed k20240506T102030, so
 * order and day bounds are known. The day of a timestamp comes from engine::local_day_of, whose
 * start and end bound the counted day. The last test runs on the machine clock instead and skips
 * if midnight falls within it.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "commands/activity_commands.hpp"
#include "commands/commands_fixture.hpp"
#include "engine/local_time.hpp"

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
    // The details text holds double quotes, which must reach the page escaped as \".
    log(rule.id, "/inbox/a.txt", "move", "/out/a \"1\".txt", DateTime{k20240506T102030, 0});
    const auto rule_id = storage::stored_id(rule.id);
    EXPECT_EQ(answer("get_activity_log"),
              R"([{"id":1,"rule_id":")" + rule_id +
                  R"(","file_path":"/inbox/a.txt","action_type":"move","result":"success",)"
                  R"("details":"/out/a \"1\".txt","timestamp":"2024-05-06T10:20:30+00:00",)"
                  R"("is_undone":false}])");
    // After delete_rule the entry stays with a null rule_id. The UPDATE then nulls details and
    // sets is_undone, so the null and true forms on the page can be checked.
    ASSERT_EQ(answer("delete_rule", text_args({{"id", rule_id}})), "null");
    ASSERT_TRUE(pool().execute("UPDATE activity_log SET details = NULL, is_undone = 1"));
    const auto listed = answer("get_activity_log");
    EXPECT_NE(listed.find(R"("rule_id":null)"), std::string::npos) << listed;
    EXPECT_NE(listed.find(R"("details":null)"), std::string::npos) << listed;
    EXPECT_NE(listed.find(R"("is_undone":true)"), std::string::npos) << listed;
}

// 150 entries one second apart. Only the 100 newest are listed, newest first, from /f/149 down to
// /f/50. The answer must equal what write_activity_log_list writes for recent_activity.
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

// All three share a second, with nanoseconds 0, 250000000 and 250500000. Newest first gives
// micros, millis, whole, and the time is shown to the microsecond as .250500.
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
    // Ids are not reused after a clear: the next entry's id is above the last one before it.
    EXPECT_GT(log(std::nullopt, "/c", "delete", ""), last);
}

// Each entry alone after one of yesterday's, counted for the folder "/a/b" or not.
TEST_F(ActivityCommands, TodaysCountTakesTheFoldersSuccessfulEntriesOfTodayAlone) {
    const std::int64_t now = k20240506T102030;
    const auto day = engine::local_day_of(now);
    using storage::ActivityResult;
    struct Case {
        const char* why;
        const char* file;
        DateTime at;
        ActivityResult result;
        bool undone;
        std::int64_t counted;
    };
    // day.start counts and day.end does not, so the counted day runs from day.start up to but not
    // including day.end.
    const Case cases[] = {
        {"a file of the folder", "/a/b/x.txt", {now, 0}, ActivityResult::Success, false, 1},
        {"in a sub-folder", "/a/b/sub/x.txt", {now, 0}, ActivityResult::Success, false, 1},
        {"at midnight exactly", "/a/b/x.txt", {day.start, 0}, ActivityResult::Success, false, 1},
        {"a folder whose path begins with this one's",
         "/a/bc/x.txt",
         {now, 0},
         ActivityResult::Success,
         false,
         0},
        {"the folder above", "/a/x.txt", {now, 0}, ActivityResult::Success, false, 0},
        {"the folder itself", "/a/b", {now, 0}, ActivityResult::Success, false, 0},
        {"another letter case", "/A/B/x.txt", {now, 0}, ActivityResult::Success, false, 0},
        {"yesterday's last instant",
         "/a/b/x.txt",
         {day.start - 1, 999'999'999},
         ActivityResult::Success,
         false,
         0},
        {"tomorrow", "/a/b/x.txt", {day.end, 0}, ActivityResult::Success, false, 0},
        {"an error", "/a/b/x.txt", {now, 0}, ActivityResult::Error, false, 0},
        {"undone", "/a/b/x.txt", {now, 0}, ActivityResult::Success, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_EQ(answer("clear_activity_logs"), "null");
        // Each case starts from an empty log plus one entry an hour before today's start, so only
        // the case's own entry can be counted.
        log(std::nullopt, "/a/b/old.txt", "move", "/out/old.txt", DateTime{day.start - 3600, 0});
        const auto id = log(std::nullopt, c.file, "move", "/out/x.txt", c.at, c.result);
        if (c.undone) {
            ASSERT_TRUE(storage::mark_undone(pool(), id));
        }
        EXPECT_EQ(count_processed_today(pool(), "/a/b", now), c.counted);
    }
}

// One day's log, counted for several folder arguments.
TEST_F(ActivityCommands, TodaysCountIsOfTheFolderNamed) {
    const std::int64_t now = k20240506T102030;
    const auto day = engine::local_day_of(now);
    // Fifty entries fall in the last fifty seconds before day.start, all yesterday, and none may
    // be counted.
    for (int i = 0; i < 50; ++i)
        log(std::nullopt, "/a/b/old" + std::to_string(i), "move", "/out",
            DateTime{day.start - 50 + i, 0});
    for (const char* file : {"/a/b/1", "/a/b/2", "/a/b/sub/3", "/a/bc/4", "/a/5", "/ä/ö/6"})
        log(std::nullopt, file, "copy", "/out", DateTime{now, 0});
    // "/a" counts 5: /a/b/1, /a/b/2, /a/b/sub/3, /a/bc/4 and /a/5. "/" adds /ä/ö/6 for 6. A
    // trailing slash changes nothing, a file path or "" counts 0, and non-ASCII folders match like
    // any other.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"/a/b", 3},   {"/a/b/", 3}, {"/a/b/sub", 1}, {"/a/bc", 1}, {"/a", 5},
        {"/a/b/1", 0}, {"/ä/ö", 1},  {"/ä", 1},       {"/", 6},     {"", 0},
    };
    for (const auto& [folder, counted] : cases) {
        EXPECT_EQ(count_processed_today(pool(), folder, now), counted) << folder;
    }
    // The next day counts none of them.
    EXPECT_EQ(count_processed_today(pool(), "/a/b", day.end), 0);
}

// Through the dispatch, on the machine's clock: the answer is a JSON integer.
TEST_F(ActivityCommands, TodaysCountReachesThePageAsANumber) {
    const auto folder_args = text_args({{"folderPath", "/a/b"}});
    EXPECT_EQ(answer("count_processed_today", folder_args), "0");
    const auto before = engine::local_day_of(engine::unix_now());
    log(std::nullopt, "/a/b/x.txt", "move", "/out/x.txt", DateTime{engine::unix_now(), 0});
    log(std::nullopt, "/a/b/y.txt", "move", "/out/y.txt", DateTime{engine::unix_now(), 0});
    const auto counted = answer("count_processed_today", folder_args);
    // A change of local day between the count and this check would make the expected 2 unreliable,
    // so the test is skipped instead.
    if (engine::local_day_of(engine::unix_now()).start != before.start)
        GTEST_SKIP() << "midnight passed while the test ran";
    EXPECT_EQ(counted, "2");
}

}  // namespace
}  // namespace dovrel::commands::testing
