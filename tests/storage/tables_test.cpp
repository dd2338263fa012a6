// The schema's behaviours that callers rely on, through the program's own statements.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "storage/database.hpp"
#include "storage/records.hpp"
#include "storage/statements.hpp"
#include "storage/stored_forms.hpp"
#include "test_support.hpp"

namespace {

using namespace dovrel::storage;
using dovrel::storage::testing::TempDir;

class Tables : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened = init_database(tmp_.path());
        ASSERT_TRUE(opened.has_value()) << opened.error().message;
        pool_.emplace(std::move(*opened));
    }

    DbPool& pool() { return *pool_; }

    void save_rule(const std::string& id, const std::string& name) {
        auto saved =
            pool().execute(kInsertOrReplaceRule, id, "/inbox", name, true, 3,
                           R"({"operator":"And","conditions":[],"nested_groups":[]})", "[]",
                           "2024-01-02T03:04:05+00:00", "2024-01-02T03:04:05.120+00:00");
        ASSERT_TRUE(saved.has_value()) << saved.error().message;
    }

    std::expected<ExecuteResult, DbError> log(const std::optional<std::string>& rule_id,
                                              const std::string& file,
                                              const std::string& timestamp = "t") {
        return pool().execute(kInsertActivity, rule_id, file, "move", kResultSuccess, "/dest",
                              timestamp);
    }

    void add_folder(const std::string& id, const std::string& path) {
        auto added = pool().execute(kInsertWatchedFolder, id, path, kFolderModeRealtime, true,
                                    "2024-01-02T03:04:05+00:00");
        ASSERT_TRUE(added.has_value()) << added.error().message;
    }

    std::vector<std::string> texts(std::string_view sql, const char* column) {
        auto rows = pool().fetch_all(sql);
        EXPECT_TRUE(rows.has_value()) << rows.error().message;
        std::vector<std::string> out;
        for (const auto& row : *rows)
            out.push_back(*row.get<std::string>(column));
        return out;
    }

    std::vector<ActivityLogEntry> log_entries() {
        auto rows = pool().fetch_all("SELECT * FROM activity_log ORDER BY id");
        EXPECT_TRUE(rows.has_value());
        std::vector<ActivityLogEntry> out;
        for (const auto& row : *rows)
            out.push_back(*read_activity_log_row(row));
        return out;
    }

    TempDir tmp_;
    std::optional<DbPool> pool_;
};

TEST_F(Tables, EveryStatementCompilesOnTheSchema) {
    const std::string_view statements[] = {
        kInsertOrReplaceRule, kSelectAllRules,       kDeleteRule,
        kInsertWatchedFolder, kSelectWatchedFolders, kSelectEnabledFolderPaths,
        kSelectFolderPaths,   kSetFolderEnabled,     kDeleteWatchedFolder,
        kInsertActivity,      kSelectRecentActivity, kClearActivity,
        kSelectRunEntries,    kMarkActivityUndone,
    };
    auto connection = pool().acquire();
    ASSERT_TRUE(connection.has_value());
    for (const auto sql : statements) {
        auto prepared = (*connection)->prepare(sql);
        EXPECT_TRUE(prepared.has_value()) << sql << ": " << prepared.error().message;
    }
    EXPECT_EQ(kSelectRunEntries.size(), 296u);
}

TEST_F(Tables, DeletingOrReplacingARuleClearsTheRuleIdOfItsLogRows) {
    save_rule("r1", "one");
    save_rule("r2", "two");
    ASSERT_TRUE(log("r1", "/a").has_value());
    ASSERT_TRUE(log("r1", "/b").has_value());
    ASSERT_TRUE(log("r2", "/c").has_value());

    auto deleted = pool().execute(kDeleteRule, "r1");
    ASSERT_TRUE(deleted.has_value());
    EXPECT_EQ(deleted->rows_affected, 1);
    save_rule("r2", "two again");

    const auto entries = log_entries();
    ASSERT_EQ(entries.size(), 3u) << "the log rows stay";
    for (const auto& entry : entries)
        EXPECT_EQ(entry.rule_id, std::nullopt) << entry.file_path;
    EXPECT_EQ(texts(kSelectAllRules, "name"), std::vector<std::string>{"two again"});
}

TEST_F(Tables, RefusesALogRowForAnUnknownRuleAndADuplicateFolderPath) {
    auto orphan = log("no-such-rule", "/a");
    ASSERT_FALSE(orphan.has_value());
    EXPECT_EQ(orphan.error().message,
              "error returned from database: (code: 787) FOREIGN KEY constraint failed");
    EXPECT_EQ(orphan.error().code, 787);

    add_folder("f1", "/home/u/Inbox");
    auto again =
        pool().execute(kInsertWatchedFolder, "f2", "/home/u/Inbox", kFolderModeRealtime, true, "t");
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message,
              "error returned from database: (code: 2067) UNIQUE constraint failed: "
              "watched_folders.path");
    add_folder("f3", "/home/u/Inbox/");  // another text is another folder
}

TEST_F(Tables, LogIdsKeepCountingAfterTheLogWasCleared) {
    for (const char* file : {"/a", "/b", "/c"})
        ASSERT_TRUE(log(std::nullopt, file).has_value());
    auto cleared = pool().execute(kClearActivity);
    ASSERT_TRUE(cleared.has_value());
    EXPECT_EQ(cleared->rows_affected, 3);
    auto next = log(std::nullopt, "/d");
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->last_insert_rowid, 4);
    const auto entries = log_entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, 4);
    EXPECT_FALSE(entries[0].is_undone);
}

TEST_F(Tables, ScanRulesInSaveOrderAndFolderPathsInByteOrder) {
    save_rule("r-c", "first");
    save_rule("r-a", "second");
    save_rule("r-b", "third");
    save_rule("r-c", "first, saved again");
    EXPECT_EQ(texts(kSelectAllRules, "name"),
              (std::vector<std::string>{"second", "third", "first, saved again"}));

    const std::vector<std::string> added = {"/b", "/a/b", "/ä", "/C", "/a"};
    for (std::size_t i = 0; i < added.size(); ++i)
        add_folder("f" + std::to_string(i), added[i]);
    EXPECT_EQ(texts(kSelectFolderPaths, "path"),
              (std::vector<std::string>{"/C", "/a", "/a/b", "/b", "/ä"}));
    EXPECT_EQ(texts(kSelectWatchedFolders, "path"), added);

    auto paused = pool().execute(kSetFolderEnabled, false, "/a/b");
    ASSERT_TRUE(paused.has_value());
    EXPECT_EQ(paused->rows_affected, 1);
    auto enabled = texts(kSelectEnabledFolderPaths, "path");
    std::sort(enabled.begin(), enabled.end());
    EXPECT_EQ(enabled, (std::vector<std::string>{"/C", "/a", "/b", "/ä"}));
}

TEST_F(Tables, RecentActivityIsNewestFirstByTimestampTextAndAtMostAHundred) {
    using dovrel::model::DateTime;
    constexpr std::int64_t k102030 = 1714990830;  // 2024-05-06T10:20:30Z
    const std::string exact = stored_date_time(DateTime{k102030, 0});
    const std::string millis = stored_date_time(DateTime{k102030, 123'000'000});
    const std::string ticks = stored_date_time(DateTime{k102030, 123'456'700});
    EXPECT_EQ(exact, "2024-05-06T10:20:30+00:00");
    EXPECT_EQ(millis, "2024-05-06T10:20:30.123+00:00");
    EXPECT_EQ(ticks, "2024-05-06T10:20:30.123456700+00:00");

    ASSERT_TRUE(log(std::nullopt, "/2", millis).has_value());
    ASSERT_TRUE(log(std::nullopt, "/3", ticks).has_value());
    ASSERT_TRUE(log(std::nullopt, "/1", exact).has_value());
    ASSERT_TRUE(log(std::nullopt, "/4", stored_now()).has_value());
    EXPECT_EQ(texts(kSelectRecentActivity, "file_path"),
              (std::vector<std::string>{"/4", "/3", "/2", "/1"}));

    for (int i = 0; i < 105; ++i)
        ASSERT_TRUE(log(std::nullopt, "/old", "2020-01-01T00:00:00+00:00").has_value());
    EXPECT_EQ(texts(kSelectRecentActivity, "file_path").size(), 100u);
}

TEST_F(Tables, SelectsTheEntriesOfOneRunWithinFiveSeconds) {
    save_rule("r1", "one");
    ASSERT_TRUE(log(std::nullopt, "/m-early", "2024-05-06T10:20:24+00:00").has_value());
    ASSERT_TRUE(log(std::nullopt, "/m-edge", "2024-05-06T10:20:25.900+00:00").has_value());
    ASSERT_TRUE(log(std::nullopt, "/m-run", "2024-05-06T10:20:30.500+00:00").has_value());
    ASSERT_TRUE(log("r1", "/r-run", "2024-05-06T10:20:30.500+00:00").has_value());
    const std::string ts = "2024-05-06T10:20:30.500+00:00";

    auto manual =
        pool().fetch_all(kSelectRunEntries, std::optional<std::string>(), "manual", ts, ts);
    ASSERT_TRUE(manual.has_value()) << manual.error().message;
    std::vector<std::string> files;
    for (const auto& row : *manual)
        files.push_back(*row.get_at<std::string>(1));
    EXPECT_EQ(files, (std::vector<std::string>{"/m-run", "/m-edge"}));

    auto rule = pool().fetch_all(kSelectRunEntries, std::optional<std::string>("r1"), "r1", ts, ts);
    ASSERT_TRUE(rule.has_value());
    ASSERT_EQ(rule->size(), 1u);
    EXPECT_EQ(*rule->front().get_at<std::string>(1), "/r-run");
    EXPECT_EQ(rule->front().size(), 5u);

    auto undone = pool().execute(kMarkActivityUndone, *rule->front().get_at<std::int64_t>(0));
    ASSERT_TRUE(undone.has_value());
    EXPECT_EQ(undone->rows_affected, 1);
}

TEST_F(Tables, ReadsARuleRowAsStored) {
    save_rule("r1", "one");
    auto rows = pool().fetch_all(kSelectAllRules);
    ASSERT_TRUE(rows.has_value());
    auto row = read_rule_row(rows->at(0));
    ASSERT_TRUE(row.has_value()) << row.error().message;
    EXPECT_EQ(row->id, "r1");
    EXPECT_EQ(row->folder_id, "/inbox");
    EXPECT_EQ(row->name, "one");
    EXPECT_TRUE(row->enabled);
    EXPECT_EQ(row->priority, 3);
    EXPECT_EQ(row->conditions, R"({"operator":"And","conditions":[],"nested_groups":[]})");
    EXPECT_EQ(row->actions, "[]");
    EXPECT_EQ(row->created_at, "2024-01-02T03:04:05+00:00");
    EXPECT_EQ(row->modified_at, "2024-01-02T03:04:05.120+00:00");

    // The columns are read in a fixed order, so the first bad one is reported.
    auto bad = pool().fetch_all("SELECT 1 AS actions, 'x' AS priority, * FROM rules");
    ASSERT_TRUE(bad.has_value());
    auto refused = read_rule_row(bad->at(0));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message,
              "error occurred while decoding column \"actions\": mismatched types: expected TEXT, "
              "found INTEGER");
}

TEST(StoredForms, NamesEachActionType) {
    using namespace dovrel::model;
    EXPECT_EQ(stored_action_type(Move{"/d"}), "move");
    EXPECT_EQ(stored_action_type(Copy{"/d"}), "copy");
    EXPECT_EQ(stored_action_type(Rename{"x"}), "rename");
    EXPECT_EQ(stored_action_type(Delete{}), "delete");
    EXPECT_EQ(stored_action_type(GroupBy{Alphabetical{}}), "groupby");
}

}  // namespace
