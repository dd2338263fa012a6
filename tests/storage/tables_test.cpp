// The schema's behaviours that callers rely on, through the program's own table functions.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/uuid.hpp"
#include "storage/activity_table.hpp"
#include "storage/database.hpp"
#include "storage/folders_table.hpp"
#include "storage/rules_table.hpp"
#include "storage/statements_internal.hpp"
#include "storage/stored_forms.hpp"
#include "support/temp_folder.hpp"

namespace {

using namespace dovrel::storage;
using dovrel::model::ActivityLogEntry;
using dovrel::model::DateTime;
using dovrel::model::Rule;
using dovrel::model::Uuid;
using dovrel::testing::TempFolder;

// Unix seconds for the instants the names give. The first comes back as
// "2024-01-02T03:04:05+00:00" in the stored-forms test.
constexpr std::int64_t k20240102T030405 = 1704164645;
constexpr std::int64_t k20240506T102030 = 1714990830;

// Dereferences the parse result without a check, so it is only given well-formed UUID texts.
Uuid uuid(std::string_view text) {
    return *dovrel::model::parse_uuid(text);
}

// The version digit 4 and variant digit 8 sit in the places a v4 UUID has them.
const Uuid kRule1 = uuid("11111111-1111-4111-8111-111111111111");
const Uuid kRule2 = uuid("22222222-2222-4222-8222-222222222222");

class Tables : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened = init_database(tmp_.path());
        ASSERT_TRUE(opened.has_value()) << opened.error().message;
        pool_.emplace(std::move(*opened));
    }

    DbPool& pool() { return *pool_; }

    // modified_at carries 120,000,000 ns, so its stored text ends in ".120" while created_at, with
    // no fraction, has none.
    static Rule rule(const Uuid& id, const std::string& name) {
        Rule r;
        r.id = id;
        r.folder_id = "/inbox";
        r.name = name;
        r.enabled = true;
        r.priority = 3;
        r.created_at = DateTime{k20240102T030405, 0};
        r.modified_at = DateTime{k20240102T030405, 120'000'000};
        return r;
    }

    void save(const Uuid& id, const std::string& name) {
        auto saved = save_rule(pool(), rule(id, name));
        ASSERT_TRUE(saved.has_value()) << saved.error().message;
    }

    // Returns the new log row's id, or the database error, so tests can check ids and constraint
    // failures. Every entry is a successful "move" to "/dest", and the timestamp defaults to
    // DateTime{}.
    [[nodiscard]] std::expected<std::int64_t, DbError> log(const std::optional<Uuid>& rule_id,
                                                           const std::string& file,
                                                           DateTime timestamp = {}) {
        return append_activity(pool(), NewActivity{.rule_id = rule_id,
                                                   .file_path = file,
                                                   .action_type = "move",
                                                   .result = ActivityResult::Success,
                                                   .details = "/dest",
                                                   .timestamp = timestamp});
    }

    // Each folder gets a fresh v4 id, so only the path can collide with an earlier folder.
    void add_folder(const std::string& path) {
        auto added = insert_folder(pool(), dovrel::model::new_uuid_v4(), path,
                                   DateTime{k20240102T030405, 0});
        ASSERT_TRUE(added.has_value()) << added.error().message;
    }

    // Rows that fail to decode show up as "undecodable: " plus their message, so a comparison of
    // names also shows them.
    std::vector<std::string> rule_names() {
        auto rules = load_rules(pool(), dovrel::model::parse_date_time_strict);
        EXPECT_TRUE(rules.has_value()) << rules.error().message;
        std::vector<std::string> names;
        for (const auto& r : *rules)
            names.push_back(r ? r->name : "undecodable: " + r.error().message);
        return names;
    }

    std::vector<std::string> recent_files() {
        auto entries = recent_activity(pool());
        EXPECT_TRUE(entries.has_value()) << entries.error().message;
        std::vector<std::string> files;
        for (const auto& entry : *entries)
            files.push_back(entry.file_path);
        return files;
    }

    // recent_activity orders by timestamp text, so sorting by id gives insertion order whatever
    // timestamps were logged.
    std::vector<ActivityLogEntry> log_entries() {
        auto entries = recent_activity(pool());
        EXPECT_TRUE(entries.has_value());
        std::sort(entries->begin(), entries->end(),
                  [](const auto& a, const auto& b) { return a.id < b.id; });
        return *entries;
    }

    TempFolder tmp_;
    std::optional<DbPool> pool_;
};

TEST_F(Tables, EveryStatementCompilesOnTheSchema) {
    // These constants cover the rules, watched_folders and activity_log statements. Each must
    // prepare on the schema init_database made, and prepare refuses text with more than one
    // statement.
    const std::string_view statements[] = {
        kInsertOrReplaceRule, kSelectAllRules,       kDeleteRule,
        kInsertWatchedFolder, kSelectWatchedFolders, kSelectEnabledFolderPaths,
        kSelectFolderPaths,   kSelectFolderByPath,   kSetFolderEnabled,
        kDeleteWatchedFolder, kInsertActivity,       kSelectRecentActivity,
        kClearActivity,       kWalkLogBack,          kMarkActivityUndone,
        kCountProcessedSince,
    };
    auto connection = pool().acquire();
    ASSERT_TRUE(connection.has_value());
    for (const auto sql : statements) {
        auto prepared = (*connection)->prepare(sql);
        EXPECT_TRUE(prepared.has_value()) << sql << ": " << prepared.error().message;
    }
}

TEST_F(Tables, DeletingOrReplacingARuleClearsTheRuleIdOfItsLogRows) {
    save(kRule1, "one");
    save(kRule2, "two");
    ASSERT_TRUE(log(kRule1, "/a").has_value());
    ASSERT_TRUE(log(kRule1, "/b").has_value());
    ASSERT_TRUE(log(kRule2, "/c").has_value());

    // delete_rule takes the stored text of the id and returns the number of rows deleted.
    auto deleted = delete_rule(pool(), stored_id(kRule1));
    ASSERT_TRUE(deleted.has_value());
    EXPECT_EQ(*deleted, 1);
    // Saving an existing id goes through the insert-or-replace statement. Afterwards the "/c" row,
    // logged for kRule2, has no rule_id either, so a replace clears log references just as a
    // delete does.
    save(kRule2, "two again");

    const auto entries = log_entries();
    ASSERT_EQ(entries.size(), 3u) << "the log rows stay";
    for (const auto& entry : entries)
        EXPECT_EQ(entry.rule_id, std::nullopt) << entry.file_path;
    EXPECT_EQ(rule_names(), std::vector<std::string>{"two again"});

    // The id is compared as text: another spelling of the same UUID deletes nothing.
    auto upper = delete_rule(pool(), "22222222-2222-4222-8222-222222222222X");
    ASSERT_TRUE(upper.has_value());
    EXPECT_EQ(*upper, 0);
}

TEST_F(Tables, RefusesALogRowForAnUnknownRuleAndADuplicateFolderPath) {
    // Logging against a rule that was never saved breaks the foreign key. 787 is SQLite's extended
    // code for a foreign key constraint.
    auto orphan = log(kRule1, "/a");
    ASSERT_FALSE(orphan.has_value());
    EXPECT_EQ(orphan.error().message,
              "error returned from database: (code: 787) FOREIGN KEY constraint failed");
    EXPECT_EQ(orphan.error().code, 787);
    EXPECT_TRUE(orphan.error().is_foreign_key_failure());
    EXPECT_FALSE(orphan.error().is_unique_failure());
    EXPECT_FALSE(orphan.error().is_busy());

    add_folder("/home/u/Inbox");
    // 2067 is SQLite's extended code for a unique constraint, here on watched_folders.path.
    auto again = insert_folder(pool(), dovrel::model::new_uuid_v4(), "/home/u/Inbox", DateTime{});
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message,
              "error returned from database: (code: 2067) UNIQUE constraint failed: "
              "watched_folders.path");
    EXPECT_TRUE(again.error().is_unique_failure());
    EXPECT_FALSE(again.error().is_foreign_key_failure());
    // The same path with a trailing slash is a different text and is accepted.
    add_folder("/home/u/Inbox/");  // another text is another folder
}

TEST_F(Tables, AWriteWhileAnotherConnectionHoldsTheLockIsBusy) {
    // One pooled connection takes an exclusive lock, so the write through log must use another
    // connection and cannot get the lock.
    auto holder = pool().acquire();
    ASSERT_TRUE(holder.has_value());
    ASSERT_TRUE((*holder)->execute_script("BEGIN EXCLUSIVE").has_value());
    auto blocked = log(std::nullopt, "/a");  // waits out the busy time-out
    // The lock is released before the result is asserted, so a failed assertion does not leave the
    // database locked. Code 5 is SQLite's busy code.
    ASSERT_TRUE((*holder)->execute_script("ROLLBACK").has_value());
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(blocked.error().message,
              "error returned from database: (code: 5) database is locked");
    EXPECT_TRUE(blocked.error().is_busy());
    EXPECT_FALSE(blocked.error().is_foreign_key_failure());
    // Once the lock is gone the same write succeeds, so a busy error can be retried.
    EXPECT_TRUE(log(std::nullopt, "/a").has_value());
}

TEST_F(Tables, LogIdsKeepCountingAfterTheLogWasCleared) {
    for (const char* file : {"/a", "/b", "/c"})
        ASSERT_TRUE(log(std::nullopt, file).has_value());
    // clear_activity returns the number of rows removed, here 3.
    auto cleared = clear_activity(pool());
    ASSERT_TRUE(cleared.has_value());
    EXPECT_EQ(*cleared, 3);
    // The next id is 4, not 1, so ids of cleared rows are not handed out again.
    auto next = log(std::nullopt, "/d");
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(*next, 4);
    const auto entries = log_entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, 4);
    EXPECT_FALSE(entries[0].is_undone);
}

TEST_F(Tables, ScanRulesInSaveOrderAndFolderPathsInByteOrder) {
    const Uuid c = uuid("cccccccc-cccc-4ccc-8ccc-cccccccccccc");
    const Uuid a = uuid("aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa");
    const Uuid b = uuid("bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb");
    // Saving c again replaces its row and puts it after a and b. Rules come back in the order they
    // were last saved, not ordered by id or name.
    save(c, "first");
    save(a, "second");
    save(b, "third");
    save(c, "first, saved again");
    EXPECT_EQ(rule_names(), (std::vector<std::string>{"second", "third", "first, saved again"}));

    const std::vector<std::string> added = {"/b", "/a/b", "/ä", "/C", "/a"};
    for (const auto& path : added)
        add_folder(path);
    // Paths sort by byte: "/C" (0x43) before "/a" (0x61), "/a" before "/a/b" as a prefix, and "/ä"
    // last because its UTF-8 lead byte is 0xC3.
    EXPECT_EQ(*list_folder_paths(pool()),
              (std::vector<std::string>{"/C", "/a", "/a/b", "/b", "/ä"}));
    auto folders = list_folders(pool());
    ASSERT_TRUE(folders.has_value()) << folders.error().message;
    std::vector<std::string> listed;
    // list_folders gives the folders in the order they were added. New folders start enabled, and
    // each id is a 36-character UUID text with the version digit 4 at index 14.
    for (const auto& folder : *folders) {
        listed.push_back(folder.path);
        EXPECT_TRUE(folder.enabled);
        EXPECT_EQ(folder.id.size(), 36u);
        EXPECT_EQ(folder.id[14], '4');
    }
    EXPECT_EQ(listed, added);

    // set_folder_enabled returns the number of rows changed.
    auto paused = set_folder_enabled(pool(), "/a/b", false);
    ASSERT_TRUE(paused.has_value());
    EXPECT_EQ(*paused, 1);
    auto enabled = *list_enabled_folder_paths(pool());
    // Sorted first because only the set of enabled paths is compared here.
    std::sort(enabled.begin(), enabled.end());
    EXPECT_EQ(enabled, (std::vector<std::string>{"/C", "/a", "/b", "/ä"}));

    // The result holds either an error or an optional, which is empty when no folder has that
    // exact path. With the trailing slash nothing is found.
    auto found = find_folder_by_path(pool(), "/a/b");
    ASSERT_TRUE(found.has_value());
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->path, "/a/b");
    EXPECT_FALSE((*found)->enabled);
    EXPECT_EQ(*find_folder_by_path(pool(), "/a/b/"), std::nullopt);

    // A repeated delete, or an enable on the removed path, changes 0 rows and is not an error.
    auto removed = delete_folder_by_path(pool(), "/a/b");
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(*removed, 1);
    EXPECT_EQ(*delete_folder_by_path(pool(), "/a/b"), 0);
    EXPECT_EQ(*set_folder_enabled(pool(), "/a/b", true), 0);
    EXPECT_EQ(list_folders(pool())->size(), added.size() - 1);
}

TEST_F(Tables, RecentActivityIsNewestFirstByTimestampTextAndAtMostAHundred) {
    const DateTime exact{k20240506T102030, 0};
    const DateTime millis{k20240506T102030, 123'000'000};
    const DateTime ticks{k20240506T102030, 123'456'700};
    // The fraction is left out when it is zero, written as three digits when it is whole
    // milliseconds, and as nine digits otherwise.
    EXPECT_EQ(stored_date_time(exact), "2024-05-06T10:20:30+00:00");
    EXPECT_EQ(stored_date_time(millis), "2024-05-06T10:20:30.123+00:00");
    EXPECT_EQ(stored_date_time(ticks), "2024-05-06T10:20:30.123456700+00:00");

    ASSERT_TRUE(log(std::nullopt, "/2", millis).has_value());
    ASSERT_TRUE(log(std::nullopt, "/3", ticks).has_value());
    ASSERT_TRUE(log(std::nullopt, "/1", exact).has_value());
    ASSERT_TRUE(log(std::nullopt, "/4", dovrel::model::now_utc()).has_value());
    // Newest first by text order. "…30+00:00" sorts below "…30.123+00:00" because '+' is 0x2B and
    // '.' is 0x2E. "…30.123+" sorts below "…30.123456700+" because '+' is below '4'. So "/1" <
    // "/2" < "/3", and the current time "/4" is highest.
    EXPECT_EQ(recent_files(), (std::vector<std::string>{"/4", "/3", "/2", "/1"}));
    EXPECT_EQ(recent_activity(pool())->at(1).timestamp, "2024-05-06T10:20:30.123456700+00:00");

    const DateTime y2020{1577836800, 0};  // 2020-01-01T00:00:00Z
    // After these there are 109 rows in all, and only the newest 100 are returned.
    for (int i = 0; i < 105; ++i)
        ASSERT_TRUE(log(std::nullopt, "/old", y2020).has_value());
    EXPECT_EQ(recent_files().size(), kRecentActivityLimit);
    EXPECT_EQ(kRecentActivityLimit, 100u);
}

TEST_F(Tables, WalksTheLogBackInTheOrderTheRecentRowsComeIn) {
    // The rule must exist or the logs that name kRule1 would break the foreign key.
    save(kRule1, "one");
    const DateTime at{k20240506T102030, 500'000'000};
    const DateTime later{k20240506T102030 + 1, 0};
    const DateTime earlier{k20240506T102030 - 1, 0};
    // Ids 1 to 6 go to files "/1" to "/6". Rows 1, 4 and 6 share the text of `at`, row 2 is one
    // second earlier, row 3 one second later, and row 5 is one second after 1970-01-01.
    ASSERT_TRUE(log(std::nullopt, "/1", at).has_value());
    ASSERT_TRUE(log(kRule1, "/2", earlier).has_value());
    ASSERT_TRUE(log(std::nullopt, "/3", later).has_value());
    ASSERT_TRUE(log(kRule1, "/4", at).has_value());
    ASSERT_TRUE(log(std::nullopt, "/5", DateTime{1, 0}).has_value());
    ASSERT_TRUE(log(std::nullopt, "/6", at).has_value());

    // From `at` back: the rows of that text highest id first, then the older ones; the
    // newer row is not reached. The Activity Log's read gives the same order.
    std::vector<WalkedRow> walked;
    const auto all = walk_log_back(pool(), stored_date_time(at), [&](WalkedRow&& row) {
        walked.push_back(std::move(row));
        return true;
    });
    ASSERT_TRUE(all.has_value()) << all.error().message;
    std::vector<std::string> files;
    for (const auto& row : walked)
        files.push_back(row.entry.file_path);
    EXPECT_EQ(files, (std::vector<std::string>{"/6", "/4", "/1", "/2", "/5"}));
    auto recent = recent_files();
    recent.erase(recent.begin());  // "/3", newer than `at`
    EXPECT_EQ(recent, files);
    // The walked row keeps the rule id as stored text and the timestamp text. ".500" shows the
    // half-second fraction written as milliseconds.
    EXPECT_EQ(walked[1], (WalkedRow{{4, "/4", "move", "success", "/dest"},
                                    stored_id(kRule1),
                                    "2024-05-06T10:20:30.500+00:00",
                                    false}));
    EXPECT_EQ(walked[0].rule_id, std::nullopt);

    // A walk that is told to stop reads nothing more.
    int taken = 0;
    // The callback returns true for the first row and false for the second. The walk stops there
    // with a success result, having read two rows.
    const auto two =
        walk_log_back(pool(), stored_date_time(at), [&](WalkedRow&&) { return ++taken < 2; });
    ASSERT_TRUE(two.has_value());
    EXPECT_EQ(taken, 2);
    EXPECT_TRUE(walk_log_back(pool(), "", [&](WalkedRow&&) { return ++taken > 0; }));
    EXPECT_EQ(taken, 2);  // no stored text sorts at or below the empty one

    // The walk follows the timestamp index back, with no sort of its own, so what it reads
    // is what it is given, not the log.
    auto connection = pool().acquire();
    ASSERT_TRUE(connection.has_value());
    // EXPLAIN QUERY PLAN needs a value for the statement's parameter, hence the "x". The plan must
    // use activity_log_by_timestamp and no temporary B-tree, so the order comes from the index
    // alone.
    auto plan = (*connection)->fetch_all("EXPLAIN QUERY PLAN " + std::string(kWalkLogBack), "x");
    ASSERT_TRUE(plan.has_value()) << plan.error().message;
    std::string details;
    for (const auto& row : *plan)
        details += row.get<std::string>("detail").value_or("?") + "\n";
    EXPECT_NE(details.find("USING INDEX activity_log_by_timestamp"), std::string::npos) << details;
    EXPECT_EQ(details.find("TEMP B-TREE"), std::string::npos) << details;
}

TEST_F(Tables, MarksRowsUndoneTogetherOrNotAtAll) {
    for (int i = 1; i <= 4; ++i)
        ASSERT_TRUE(log(std::nullopt, "/" + std::to_string(i)).has_value());
    // Marks ids 1 and 3. The flags are read back in id order.
    const std::int64_t first[] = {1, 3};
    ASSERT_TRUE(mark_all_undone(pool(), first).has_value());
    const auto undone = [&] {
        std::vector<bool> flags;
        for (const auto& entry : log_entries())
            flags.push_back(entry.is_undone);
        return flags;
    };
    EXPECT_EQ(undone(), (std::vector<bool>{true, false, true, false}));

    // A row that refuses its mark takes the whole batch with it.
    auto connection = pool().acquire();
    ASSERT_TRUE(connection.has_value());
    // The trigger is made through one pooled connection, yet it is part of the schema, so it
    // aborts any update of row 4 whichever connection runs it.
    ASSERT_TRUE((*connection)
                    ->execute_script("CREATE TRIGGER refuse_four BEFORE UPDATE ON activity_log "
                                     "WHEN OLD.id = 4 BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    const std::int64_t second[] = {2, 4};
    const auto refused = mark_all_undone(pool(), second);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().message.find("refused"), std::string::npos)
        << refused.error().message;
    // Row 2 was also in the refused batch and stays unmarked, so the marks are applied as one
    // unit.
    EXPECT_EQ(undone(), (std::vector<bool>{true, false, true, false}));
    // An empty list of ids succeeds and changes nothing.
    EXPECT_TRUE(mark_all_undone(pool(), {}).has_value());
}

TEST_F(Tables, StoresARuleInItsColumnFormsAndReadsItBack) {
    auto stored = rule(kRule1, "one");
    stored.actions.push_back(dovrel::model::Delete{});
    ASSERT_TRUE(save_rule(pool(), stored).has_value());
    auto rows = pool().fetch_all(kSelectAllRules);
    ASSERT_TRUE(rows.has_value());
    const auto& row = rows->at(0);
    // The stored forms are the lowercase hyphenated UUID, enabled as integer 1, and conditions as
    // a JSON group with "And" and empty lists. Actions are a JSON array naming "Delete", and dates
    // are texts with a "+00:00" offset, the modified one keeping ".120".
    EXPECT_EQ(*row.get<std::string>("id"), "11111111-1111-4111-8111-111111111111");
    EXPECT_EQ(*row.get<std::string>("folder_id"), "/inbox");
    EXPECT_EQ(*row.get<std::int64_t>("enabled"), 1);
    EXPECT_EQ(*row.get<std::int32_t>("priority"), 3);
    EXPECT_EQ(*row.get<std::string>("conditions"),
              R"({"operator":"And","conditions":[],"nested_groups":[]})");
    EXPECT_EQ(*row.get<std::string>("actions"), R"(["Delete"])");
    EXPECT_EQ(*row.get<std::string>("created_at"), "2024-01-02T03:04:05+00:00");
    EXPECT_EQ(*row.get<std::string>("modified_at"), "2024-01-02T03:04:05.120+00:00");

    // Decoding the row with the strict reader gives back the saved rule exactly, fractions
    // included.
    auto decoded = decode_rule_row(row, dovrel::model::parse_date_time_strict);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(*decoded, stored);
}

TEST_F(Tables, DecodesARuleRowInAFixedOrderOfSteps) {
    save(kRule1, "one");
    struct Case {
        const char* select;  // columns put before the row's own, so they are read instead
        const char* expected;
        DbErrorKind kind;
    };
    const Case cases[] = {
        // The columns are read in a fixed order, so the first bad one is reported.
        {"1 AS actions, 'x' AS priority",
         "error occurred while decoding column \"actions\": mismatched types: expected TEXT, "
         "found INTEGER",
         DbErrorKind::Column},
        // The id is parsed before folder_id is read and before any JSON is decoded.
        {"'1234' AS id, 5 AS folder_id, '{' AS conditions",
         "invalid length: expected length 32 for simple format, found 4", DbErrorKind::StoredValue},
        {"5 AS folder_id, '{' AS conditions",
         "error occurred while decoding column \"folder_id\": mismatched types: expected TEXT, "
         "found INTEGER",
         DbErrorKind::Column},
        // The JSON texts are decoded before the dates are parsed.
        {"'{' AS conditions, 'never' AS created_at",
         "EOF while parsing an object at line 1 column 1", DbErrorKind::StoredValue},
        {"'never' AS created_at", "input contains invalid characters", DbErrorKind::StoredValue},
        {"'2024-01-02T03:04:05Z' AS created_at, '2024-01-02 03:04:05 +00:00' AS modified_at",
         "input contains invalid characters", DbErrorKind::StoredValue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.select);
        // The named columns come before "*", and the lookup by name takes the first column with
        // that name, so they override the stored ones.
        auto rows = pool().fetch_all(std::string("SELECT ") + c.select + ", * FROM rules");
        ASSERT_TRUE(rows.has_value()) << rows.error().message;
        auto refused = decode_rule_row(rows->at(0), dovrel::model::parse_date_time_strict);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message, c.expected);
        // Type mismatches of a column come back as DbErrorKind::Column. Texts of the right type
        // that fail to parse, such as the id, the JSON or a date, come back as
        // DbErrorKind::StoredValue.
        EXPECT_EQ(refused.error().kind, c.kind);
    }
    // The caller chooses the date reading: the strict one converts any offset to UTC.
    auto rows = pool().fetch_all(
        "SELECT '2024-01-02T05:04:05+02:00' AS created_at, '2024-01-02 03:04:05.120Z' AS "
        "modified_at, * FROM rules");
    ASSERT_TRUE(rows.has_value());
    auto read = decode_rule_row(rows->at(0), dovrel::model::parse_date_time_strict);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(*read, rule(kRule1, "one"));
    EXPECT_FALSE(decode_rule_row(rows->at(0), dovrel::model::parse_date_time_lenient_utc));
}

TEST(StoredForms, NamesEachActionType) {
    using namespace dovrel::model;
    // Each action variant maps to its lowercase stored name. GroupBy becomes "groupby" with no
    // separator.
    EXPECT_EQ(stored_action_type(Move{"/d"}), "move");
    EXPECT_EQ(stored_action_type(Copy{"/d"}), "copy");
    EXPECT_EQ(stored_action_type(Rename{"x"}), "rename");
    EXPECT_EQ(stored_action_type(Delete{}), "delete");
    EXPECT_EQ(stored_action_type(GroupBy{Alphabetical{}}), "groupby");
}

}  // namespace
