/*
 * Checks the two row readers that turn a fetched SQLite row into a WatchedFolder or an
 * ActivityLogEntry. Each test builds its row from a literal SELECT on a fresh database file, so
 * column names, order and value types can be set freely without a table. The tests show that
 * columns are found by name, that extra columns are ignored, how NULL and integer flags are read,
 * and which error text comes back when a column is missing or holds the wrong type.
 */
#include "storage/records.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "storage/sqlite.hpp"
#include "support/temp_folder.hpp"

namespace {

using namespace dovrel::storage;
using dovrel::model::ActivityLogEntry;
using dovrel::model::WatchedFolder;
using dovrel::testing::TempFolder;

// Each test gets its own database file inside a temporary folder, so no state carries over between
// tests.
class Records : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened = Connection::open(tmp_.path() / "records.db");
        ASSERT_TRUE(opened.has_value());
        // The connection lives in an optional because it can only be built once open has succeeded
        // inside SetUp.
        connection_.emplace(std::move(*opened));
    }

    // Runs the query and expects exactly one row back. EXPECT rather than ASSERT records a failure
    // and lets the test go on.
    Row row(std::string_view sql) {
        auto rows = connection_->fetch_all(sql);
        EXPECT_TRUE(rows.has_value()) << rows.error().message;
        EXPECT_EQ(rows->size(), 1u);
        return rows->at(0);
    }

    TempFolder tmp_;
    std::optional<Connection> connection_;
};

TEST_F(Records, ReadsAWatchedFolderByNameWhateverTheColumnOrder) {
    // The second query lists the columns in another order and adds "mode" and "created_at". It
    // still gives the same folder, so the reader looks columns up by name and skips the ones it
    // does not use.
    const WatchedFolder expected{"0b9f6c1e-8a4f-4d6e-9c1a-2b3c4d5e6f70", "C:\\Inbox", true};
    const char* queries[] = {
        "SELECT '0b9f6c1e-8a4f-4d6e-9c1a-2b3c4d5e6f70' AS id, 'C:\\Inbox' AS path, 1 AS enabled",
        "SELECT 7 AS enabled, 'realtime' AS mode, 'C:\\Inbox' AS path, "
        "'0b9f6c1e-8a4f-4d6e-9c1a-2b3c4d5e6f70' AS id, 'x' AS created_at",
    };
    // The second query stores enabled as 7. It still compares equal to a folder whose enabled is
    // true, so any nonzero integer reads as true.
    for (const char* sql : queries) {
        auto folder = read_watched_folder_row(row(sql));
        ASSERT_TRUE(folder.has_value()) << sql << ": " << folder.error().message;
        EXPECT_EQ(*folder, expected) << sql;
    }
    // Zero is the only integer shown reading as false.
    auto paused = read_watched_folder_row(row("SELECT 'i' AS id, '/p' AS path, 0 AS enabled"));
    ASSERT_TRUE(paused.has_value());
    EXPECT_FALSE(paused->enabled);
}

TEST_F(Records, ReadsAnActivityLogEntryWithItsNullsAndFlags) {
    // The leading "extra" column and the shuffled order check the by-name lookup. The two NULLs
    // land in the optional rule_id and details as nullopt.
    auto entry = read_activity_log_row(row(
        "SELECT 'x' AS extra, 0 AS is_undone, '2024-05-06T10:20:30.123+00:00' AS timestamp, NULL "
        "AS details, 'error' AS result, 'delete' AS action_type, '/f' AS file_path, NULL AS "
        "rule_id, 42 AS id"));
    ASSERT_TRUE(entry.has_value()) << entry.error().message;
    // The expected value lists the fields as id, rule_id, file_path, action_type, result, details,
    // timestamp, is_undone. The timestamp text is passed through unchanged.
    EXPECT_EQ(*entry, (ActivityLogEntry{42, std::nullopt, "/f", "delete", "error", std::nullopt,
                                        "2024-05-06T10:20:30.123+00:00", false}));

    // With every optional column filled, rule_id and details hold their text, and an is_undone of
    // 1 reads as true.
    auto undone = read_activity_log_row(
        row("SELECT 1 AS id, 'r' AS rule_id, '/f' AS file_path, 'move' AS action_type, 'success' "
            "AS result, '/g' AS details, 't' AS timestamp, 1 AS is_undone"));
    ASSERT_TRUE(undone.has_value());
    EXPECT_EQ(undone->rule_id, "r");
    EXPECT_EQ(undone->details, "/g");
    EXPECT_TRUE(undone->is_undone);

    // NULL in a column that is not optional reads as the empty value.
    auto empty = read_activity_log_row(
        row("SELECT NULL AS id, NULL AS rule_id, NULL AS file_path, NULL AS action_type, NULL AS "
            "result, NULL AS details, NULL AS timestamp, NULL AS is_undone"));
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(*empty, ActivityLogEntry{});
}

// In every case more than one column may be wrong, but only the first one the reader reaches is
// reported. That fixes the read order: id, path, enabled for folders, and id, rule_id, file_path,
// then the rest through details up to is_undone for log rows.
TEST_F(Records, ReportsTheFirstColumnThatCannotBeRead) {
    struct Case {
        const char* sql;
        bool activity;  // else a watched folder
        const char* expected;
    };
    // Two kinds of message appear. A missing column gives "no column found for name", and a wrong
    // storage class gives the expected and found types. REAL 1.0 and TEXT 'yes' are both refused
    // for a BOOLEAN.
    const Case cases[] = {
        {"SELECT 'i' AS id, '/p' AS path", false, "no column found for name: enabled"},
        {"SELECT 5 AS id, '/p' AS path, 1 AS enabled", false,
         "error occurred while decoding column \"id\": mismatched types: expected TEXT, found "
         "INTEGER"},
        {"SELECT 'i' AS id, x'2f70' AS path, 1 AS enabled", false,
         "error occurred while decoding column \"path\": mismatched types: expected TEXT, found "
         "BLOB"},
        {"SELECT 'i' AS id, '/p' AS path, 'yes' AS enabled", false,
         "error occurred while decoding column \"enabled\": mismatched types: expected BOOLEAN, "
         "found TEXT"},
        {"SELECT 'i' AS id, '/p' AS path, 1.0 AS enabled", false,
         "error occurred while decoding column \"enabled\": mismatched types: expected BOOLEAN, "
         "found REAL"},
        {"SELECT 5 AS id, 'p' AS file_path", true, "no column found for name: rule_id"},
        {"SELECT '5' AS id, 'r' AS rule_id, 'p' AS file_path, 'move' AS action_type, 'success' AS "
         "result, '' AS details, 't' AS timestamp, 0 AS is_undone",
         true,
         "error occurred while decoding column \"id\": mismatched types: expected INTEGER, found "
         "TEXT"},
        {"SELECT 5 AS id, 7 AS rule_id, 'p' AS file_path", true,
         "error occurred while decoding column \"rule_id\": mismatched types: expected TEXT, found "
         "INTEGER"},
        {"SELECT 5 AS id, 'r' AS rule_id, 'p' AS file_path, 'move' AS action_type, 'success' AS "
         "result, 3 AS details, 't' AS timestamp, 0 AS is_undone",
         true,
         "error occurred while decoding column \"details\": mismatched types: expected TEXT, found "
         "INTEGER"},
        {"SELECT 5 AS id, 'r' AS rule_id, 'p' AS file_path, 'move' AS action_type, 'success' AS "
         "result, '' AS details, 't' AS timestamp",
         true, "no column found for name: is_undone"},
    };
    // The readers are called only for their error, so each case must make reading fail.
    for (const auto& c : cases) {
        const Row r = row(c.sql);
        const std::string got = c.activity ? read_activity_log_row(r).error().message
                                           : read_watched_folder_row(r).error().message;
        EXPECT_EQ(got, c.expected) << c.sql;
    }
}

}  // namespace
