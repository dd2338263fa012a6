/*
 * Tests how storage starts. app_data_dir finds the data folder from the XDG variables, and
 * init_database and open_database create or open dovrel.db, apply the recorded migrations and add
 * the log's timestamp index. They refuse a file whose history, structure or bytes do not hold, or
 * that cannot be written. Most tests build a database, tamper with it through a separate
 * Connection, start again, then compare the error text and the file's bytes before and after,
 * showing each refusal leaves the file untouched.
 */
#include "storage/database.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "storage/activity_table.hpp"
#include "storage/clean_end.hpp"
#include "storage/migrations.hpp"
#include "storage/read_indexes.hpp"
#include "storage/sqlite.hpp"
#include "storage/statements_internal.hpp"
#include "storage/stored_forms.hpp"
#include "support/small_file_system.hpp"
#include "support/temp_folder.hpp"
#include "util/quoted.hpp"

namespace {

namespace fs = std::filesystem;
using namespace dovrel::storage;
using dovrel::testing::read_file;
using dovrel::testing::SmallFileSystem;
using dovrel::testing::TempFolder;
using dovrel::testing::write_file;

TEST(AppDataDir, FollowsTheXdgRules) {
    struct Case {
        std::optional<std::string> xdg_data_home;
        std::optional<std::string> home;
        std::string expected;  // the folder, or the error text
    };
    // XDG_DATA_HOME is used only when it is an absolute path; otherwise HOME/.local/share is. An
    // empty or relative value counts as unset, and with neither usable the result is the error
    // "unknown path". For example, "relative/data" with HOME "/home/u" gives
    // /home/u/.local/share/com.dovrel.app.
    const Case cases[] = {
        {"/data", "/home/u", "/data/com.dovrel.app"},
        {"/data/", std::nullopt, "/data/com.dovrel.app"},
        {std::nullopt, "/home/u", "/home/u/.local/share/com.dovrel.app"},
        {"", "/home/u", "/home/u/.local/share/com.dovrel.app"},
        {"relative/data", "/home/u", "/home/u/.local/share/com.dovrel.app"},
        {std::nullopt, std::nullopt, "unknown path"},
        {"", "", "unknown path"},
        {"relative", "relative-home", "unknown path"},
    };
    for (const auto& c : cases) {
        const auto dir = app_data_dir({c.xdg_data_home, c.home});
        // The folder is compared in lexically normal form and an error by its message, so one
        // expected string covers both outcomes.
        const std::string got = dir ? dir->lexically_normal().string() : dir.error().message;
        EXPECT_EQ(got, c.expected)
            << c.xdg_data_home.value_or("(unset)") << " / " << c.home.value_or("(unset)");
    }
}

// One row of schema_migrations, field for field as the table declares it.
struct MigrationRecord {
    std::int64_t version;
    std::string description;
    std::string installed_on;
    bool success;
    Blob checksum;
    std::int64_t execution_time;
};

// Reads the records through a connection of its own on the file, not through the pool, ordered by
// version so they line up with MIGRATIONS.
std::vector<MigrationRecord> records_of(const fs::path& file) {
    auto connection = Connection::open(file);
    EXPECT_TRUE(connection.has_value());
    auto rows = connection->fetch_all("SELECT * FROM schema_migrations ORDER BY version");
    EXPECT_TRUE(rows.has_value()) << rows.error().message;
    std::vector<MigrationRecord> out;
    for (const auto& row : *rows) {
        out.push_back({*row.get<std::int64_t>("version"), *row.get<std::string>("description"),
                       *row.get<std::string>("installed_on"), *row.get<bool>("success"),
                       *row.get<Blob>("checksum"), *row.get<std::int64_t>("execution_time")});
    }
    return out;
}

std::vector<std::string> column_names(Connection& connection, const char* table) {
    auto rows = connection.fetch_all(std::string("PRAGMA table_info(") + table + ")");
    EXPECT_TRUE(rows.has_value());
    std::vector<std::string> names;
    for (const auto& row : *rows)
        names.push_back(*row.get<std::string>("name"));
    return names;
}

TEST(InitDatabase, CreatesTheFolderTheFileAndBothMigrationRecords) {
    TempFolder tmp;
    // Two missing parents below the temporary folder show that the start creates the whole chain
    // of folders.
    const fs::path data_dir = tmp.path() / "missing" / "parents" / "com.dovrel.app";
    auto pool = init_database(data_dir);
    ASSERT_TRUE(pool.has_value()) << pool.error().message;
    EXPECT_TRUE(fs::is_regular_file(data_dir / "dovrel.db"));

    const auto records = records_of(data_dir / "dovrel.db");
    ASSERT_EQ(records.size(), 2u);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& record = records[i];
        // Records are matched to MIGRATIONS by position, so both must be in version order.
        const auto& migration = MIGRATIONS[i];
        EXPECT_EQ(record.version, migration.version);
        EXPECT_EQ(record.description, migration.description);
        EXPECT_TRUE(record.success);
        EXPECT_EQ(record.checksum, Blob(migration.checksum.begin(), migration.checksum.end()));
        // Every checksum is 48 bytes long, which the "one byte off" tamper case further down
        // relies on.
        EXPECT_EQ(record.checksum.size(), 48u);
        EXPECT_GE(record.execution_time, 0) << "the timing update after the commit";
        // Only the length is checked: the 19 characters of a "YYYY-MM-DD HH:MM:SS" stamp, since
        // the time itself varies.
        EXPECT_EQ(record.installed_on.size(), std::string("2024-12-13 00:00:00").size());
    }

    auto connection = Connection::open(data_dir / "dovrel.db");
    ASSERT_TRUE(connection.has_value());
    // The three tables must have exactly these columns in this order after both migrations,
    // is_undone last in the log.
    EXPECT_EQ(column_names(*connection, "activity_log"),
              (std::vector<std::string>{"id", "rule_id", "file_path", "action_type", "result",
                                        "details", "timestamp", "is_undone"}));
    EXPECT_EQ(column_names(*connection, "watched_folders"),
              (std::vector<std::string>{"id", "path", "mode", "schedule_interval", "enabled",
                                        "created_at"}));
    EXPECT_EQ(column_names(*connection, "rules"),
              (std::vector<std::string>{"id", "folder_id", "name", "enabled", "priority",
                                        "conditions", "actions", "created_at", "modified_at"}));
}

TEST(InitDatabase, ASecondStartChangesNothing) {
    TempFolder tmp;
    const fs::path file = tmp.path() / "dovrel.db";
    {
        // The pool lives only inside this block, so it is closed before the file is read and
        // compared.
        auto first = init_database(tmp.path());
        ASSERT_TRUE(first.has_value()) << first.error().message;
        // The inserted row gives the file data that a second start could disturb.
        ASSERT_TRUE(first
                        ->execute("INSERT INTO watched_folders (id, path, mode, enabled, "
                                  "created_at) VALUES ('x', '/a', 'realtime', 1, 't')")
                        .has_value());
    }
    const std::string before = read_file(file);
    {
        auto second = init_database(tmp.path());
        ASSERT_TRUE(second.has_value()) << second.error().message;
    }
    // Byte-for-byte equality shows that the second start wrote nothing at all, not even a record.
    EXPECT_EQ(read_file(file), before);
    EXPECT_EQ(records_of(file).size(), 2u);
}

TEST(InitDatabase, AddsTheUndoneColumnToADatabaseOfTheFirstMigrationOnly) {
    TempFolder tmp;
    const fs::path file = tmp.path() / "dovrel.db";
    {
        // The state an earlier build leaves: "init" applied and recorded, nothing more.
        auto old = Connection::open(file);
        ASSERT_TRUE(old.has_value());
        // The record table is made by hand with the columns records_of reads, since the start
        // under test must find it already there.
        ASSERT_TRUE(old->execute_script("CREATE TABLE schema_migrations (version BIGINT PRIMARY "
                                        "KEY, description TEXT NOT NULL, installed_on TIMESTAMP "
                                        "NOT NULL DEFAULT CURRENT_TIMESTAMP, success BOOLEAN NOT "
                                        "NULL, checksum BLOB NOT NULL, execution_time BIGINT NOT "
                                        "NULL)")
                        .has_value());
        ASSERT_TRUE(old->execute_script(MIGRATIONS[0].sql).has_value());
        const Blob checksum(MIGRATIONS[0].checksum.begin(), MIGRATIONS[0].checksum.end());
        // An execution time of 7 marks this record, so the test can tell it was left alone rather
        // than rewritten.
        ASSERT_TRUE(old->execute("INSERT INTO schema_migrations (version, description, success, "
                                 "checksum, execution_time) VALUES (?, 'init', TRUE, ?, 7)",
                                 MIGRATIONS[0].version, checksum)
                        .has_value());
        // A log row from before the column existed shows what the second migration gives to old
        // rows.
        ASSERT_TRUE(old->execute("INSERT INTO activity_log (rule_id, file_path, action_type, "
                                 "result, details, timestamp) VALUES (NULL, '/f', 'move', "
                                 "'success', '/g', '2024-01-01T00:00:00+00:00')")
                        .has_value());
    }
    auto pool = init_database(tmp.path());
    ASSERT_TRUE(pool.has_value()) << pool.error().message;

    const auto records = records_of(file);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].execution_time, 7) << "the earlier record stays as it was";
    EXPECT_EQ(records[1].description, "add undone");
    auto rows = pool->fetch_all("SELECT is_undone FROM activity_log");
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 1u);
    // The existing row gets is_undone 0.
    EXPECT_EQ(rows->front().value_at(0), Value(std::int64_t{0}));
}

// Each case tampers with a database that a successful start made, then starts again: the
// start fails with the case's text and leaves the file as it was.
TEST(InitDatabase, RefusesATamperedOrNewerMigrationHistory) {
    struct Case {
        const char* name;
        const char* tamper;
        const char* expected;
    };
    // The texts show the order of the checks. A partially applied record is reported even with an
    // unknown version also present, and 20000101000000 is older than both known versions, so it
    // does not count as newer. A checksum stored as text fails while decoding, before any compare.
    // With its record deleted, the second migration runs again and meets the column it already
    // added.
    const Case cases[] = {
        {"modified", "UPDATE schema_migrations SET checksum = x'00' WHERE version = 20241213000000",
         "migration 20241213000000 was previously applied but has been modified"},
        {"one byte off",
         "UPDATE schema_migrations SET checksum = CAST(substr(checksum, 1, 47) || x'00' AS "
         "BLOB) WHERE version = 20241213000001 AND length(checksum) = 48",
         "migration 20241213000001 was previously applied but has been modified"},
        {"newer",
         "INSERT INTO schema_migrations (version, description, success, checksum, "
         "execution_time) VALUES (20250101000000, 'future', TRUE, x'00', 1)",
         "migration 20250101000000 was previously applied but is missing in the resolved "
         "migrations"},
        {"dirty before newer",
         "UPDATE schema_migrations SET success = FALSE WHERE version = 20241213000001; "
         "INSERT INTO schema_migrations (version, description, success, checksum, "
         "execution_time) VALUES (20000101000000, 'older', TRUE, x'00', 1)",
         "migration 20241213000001 is partially applied; fix and remove row from "
         "`schema_migrations` table"},
        {"checksum as text", "UPDATE schema_migrations SET checksum = 'abc'",
         "while executing migrations: error occurred while decoding column \"checksum\": "
         "mismatched types: expected BLOB, found TEXT"},
        {"column without record", "DELETE FROM schema_migrations WHERE version = 20241213000001",
         "while executing migration 20241213000001: error returned from database: (code: 1) "
         "duplicate column name: is_undone"},
        // A refused database does not get the index either.
        {"newer, without the index",
         "DROP INDEX activity_log_by_timestamp; INSERT INTO schema_migrations (version, "
         "description, success, checksum, execution_time) VALUES (20250101000000, 'future', "
         "TRUE, x'00', 1)",
         "migration 20250101000000 was previously applied but is missing in the resolved "
         "migrations"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        const fs::path file = tmp.path() / "dovrel.db";
        // A successful first start gives each case the same sound database to tamper with.
        ASSERT_TRUE(init_database(tmp.path()).has_value());
        {
            auto connection = Connection::open(file);
            ASSERT_TRUE(connection.has_value());
            auto tampered = connection->execute_script(c.tamper);
            ASSERT_TRUE(tampered.has_value()) << tampered.error().message;
        }
        const std::string before = read_file(file);
        auto pool = init_database(tmp.path());
        ASSERT_FALSE(pool.has_value());
        EXPECT_EQ(pool.error().message, c.expected);
        // The refused start leaves the file byte for byte as the tamper left it.
        EXPECT_EQ(read_file(file), before);
    }
}

// How SQLite means to run the Activity Log's read, one line per step.
std::string plan_of_recent_activity(const DbPool& pool) {
    auto rows = pool.fetch_all("EXPLAIN QUERY PLAN " + std::string(kSelectRecentActivity));
    EXPECT_TRUE(rows.has_value()) << rows.error().message;
    std::string plan;
    for (const auto& row : *rows)
        plan += *row.get<std::string>("detail") + "\n";
    return plan;
}

// The indexes SQLite makes itself for keys have no SQL text, so sql IS NOT NULL keeps only indexes
// created by a statement.
std::vector<std::string> index_names(const DbPool& pool) {
    auto rows = pool.fetch_all(
        "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'activity_log' AND "
        "sql IS NOT NULL ORDER BY name");
    EXPECT_TRUE(rows.has_value()) << rows.error().message;
    std::vector<std::string> names;
    for (const auto& row : *rows)
        names.push_back(*row.get<std::string>("name"));
    return names;
}

TEST(InitDatabase, IndexesTheLogByTimestampOutsideTheRecordedMigrations) {
    TempFolder tmp;
    const fs::path file = tmp.path() / "dovrel.db";
    {
        auto fresh = init_database(tmp.path());
        ASSERT_TRUE(fresh.has_value()) << fresh.error().message;
        EXPECT_EQ(index_names(*fresh), std::vector<std::string>{"activity_log_by_timestamp"});
        const std::string plan = plan_of_recent_activity(*fresh);
        // The plan reads the log through the index and needs no TEMP B-TREE, so no separate sort
        // is done.
        EXPECT_NE(plan.find("USING INDEX activity_log_by_timestamp"), std::string::npos) << plan;
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;

        // What an earlier build leaves: both migrations, log rows, no index.
        ASSERT_TRUE(fresh->execute("DROP INDEX activity_log_by_timestamp").has_value());
        ASSERT_TRUE(fresh
                        ->execute("INSERT INTO activity_log (rule_id, file_path, action_type, "
                                  "result, details, timestamp) VALUES (NULL, '/f', 'move', "
                                  "'success', '/g', '2024-01-01T00:00:00+00:00')")
                        .has_value());
    }
    // The records are read before the reopen, to show that adding the index back records nothing
    // and changes no migration row.
    const auto records_before = records_of(file);
    auto reopened = init_database(tmp.path());
    ASSERT_TRUE(reopened.has_value()) << reopened.error().message;
    // The reopen creates the missing index again, outside the migrations.
    EXPECT_EQ(index_names(*reopened), std::vector<std::string>{"activity_log_by_timestamp"});
    const auto records_after = records_of(file);
    ASSERT_EQ(records_after.size(), records_before.size());
    for (std::size_t i = 0; i < records_after.size(); ++i) {
        EXPECT_EQ(records_after[i].version, records_before[i].version);
        EXPECT_EQ(records_after[i].checksum, records_before[i].checksum);
        EXPECT_EQ(records_after[i].execution_time, records_before[i].execution_time);
    }
    auto log = recent_activity(*reopened);
    ASSERT_TRUE(log.has_value()) << log.error().message;
    ASSERT_EQ(log->size(), 1u);
    EXPECT_EQ(log->front().file_path, "/f");
}

TEST(InitDatabase, TheLogsReadAnswersAsTheStatementDoesWithoutTheIndex) {
    TempFolder tmp;
    auto pool = init_database(tmp.path());
    ASSERT_TRUE(pool.has_value()) << pool.error().message;
    // Distinct timestamps in the stored forms (whole seconds, and fractions of one to nine
    // digits), inserted out of time order, a few more than the answer holds.
    std::vector<std::int64_t> order;
    // Since 37 and 160 share no factor, (i * 37) % 160 visits each of 0 to 159 exactly once, in
    // scrambled order: 0, 37, 74, 111, 148, 25, and so on.
    for (std::int64_t i = 0; i < 160; ++i)
        order.push_back((i * 37) % 160);
    for (const std::int64_t i : order) {
        // Timestamps rise with i: four rows per second, a quarter second apart, with up to 2000
        // nanoseconds added by i % 3. For i = 5 the time is 1714990831 seconds and 250002000
        // nanoseconds.
        const dovrel::model::DateTime at{
            1714990830 + i / 4,
            static_cast<std::uint32_t>((i % 4) * 250'000'000 + (i % 3) * 1'000)};
        ASSERT_TRUE(append_activity(*pool, NewActivity{.rule_id = std::nullopt,
                                                       .file_path = "/f" + std::to_string(i),
                                                       .action_type = "move",
                                                       .details = "",
                                                       .timestamp = at})
                        .has_value());
    }
    auto indexed = recent_activity(*pool);
    ASSERT_TRUE(indexed.has_value()) << indexed.error().message;
    ASSERT_TRUE(pool->execute("DROP INDEX activity_log_by_timestamp").has_value());
    // Without the index the plan falls back to a temporary sort, so the second read takes the
    // other path.
    EXPECT_NE(plan_of_recent_activity(*pool).find("TEMP B-TREE"), std::string::npos);
    auto sorted = recent_activity(*pool);
    ASSERT_TRUE(sorted.has_value()) << sorted.error().message;
    ASSERT_EQ(indexed->size(), kRecentActivityLimit);
    // Both paths give the same rows in the same order.
    EXPECT_EQ(*indexed, *sorted);
    // The newest row, i = 159, comes first, and the answer runs down to i = 60; the older rows
    // fall beyond the limit.
    EXPECT_EQ(indexed->front().file_path, "/f159");
    EXPECT_EQ(indexed->back().file_path, "/f60");
}

// A database as a start leaves it after some use: a folder, and enough log rows that the
// log and its index take many pages.
void make_used_database(const fs::path& data_dir) {
    auto pool = init_database(data_dir);
    ASSERT_TRUE(pool.has_value()) << pool.error().message;
    ASSERT_TRUE(pool->execute("INSERT INTO watched_folders (id, path, mode, enabled, created_at) "
                              "VALUES ('x', '/a', 'realtime', 1, 't')")
                    .has_value());
    // The recursive CTE counts from 1 to 2000 and inserts one move per number. Each row has its
    // own path and a six-digit fraction, from .100001 to .102000.
    ASSERT_TRUE(pool->execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                              "WHERE i < 2000) INSERT INTO activity_log (rule_id, file_path, "
                              "action_type, result, details, timestamp) SELECT NULL, "
                              "'/a/file-' || i || '.txt', 'move', 'success', '/b/file-' || i || "
                              "'.txt', '2024-05-06T10:20:30.' || (100000 + i) || '+00:00' FROM n")
                    .has_value());
}

// Opening for both input and output keeps the file's size and every byte outside the range. The
// generator is seeded with 7, so the same bytes are written on every run.
void overwrite(const fs::path& file, std::uintmax_t offset, std::size_t size) {
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(offset));
    std::mt19937 random(7);
    for (std::size_t i = 0; i < size; ++i)
        out.put(static_cast<char>(random() & 0xFF));
    ASSERT_TRUE(out.good());
}

// Each case damages a used database, then starts again: the start fails with the case's
// cause, and the file is byte for byte as the damage left it.
TEST(InitDatabase, RefusesADamagedFileAndLeavesItAsItWas) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& file)> damage;
        // The cause after "\"<file>\" is damaged: ", or its start when `exact` is false.
        std::string cause;
        bool exact;
    };
    // Turns a script into a damage step run through its own connection, which is closed when the
    // step returns.
    const auto sql = [](std::string script) {
        return [script](const fs::path& file) {
            auto connection = Connection::open(file);
            ASSERT_TRUE(connection.has_value());
            auto done = connection->execute_script(script);
            ASSERT_TRUE(done.has_value()) << done.error().message;
        };
    };
    // Offsets are in 4096-byte steps. The middle case rounds half the file's length down to a
    // step, so a 409600-byte file is overwritten from byte 204800 for 4096 bytes. The schema case
    // spares only the 100-byte file header and ruins the rest of the first page, where SQLite
    // keeps the schema.
    const Case cases[] = {
        {"the last 1,000 bytes cut off",
         [](const fs::path& file) { fs::resize_file(file, fs::file_size(file) - 1000); }, "",
         false},
        {"a page in the middle overwritten",
         [](const fs::path& file) { overwrite(file, fs::file_size(file) / 4096 / 2 * 4096, 4096); },
         "", false},
        {"the schema's page overwritten past its header",
         [](const fs::path& file) { overwrite(file, 100, 4096 - 100); },
         "error returned from database: (code: 11) ", false},
        {"the log dropped", sql("DROP TABLE activity_log"), "the table activity_log is missing",
         true},
        {"the rules dropped", sql("DROP TABLE rules"), "the table rules is missing", true},
        {"the undone column dropped", sql("ALTER TABLE activity_log DROP COLUMN is_undone"),
         "the column is_undone of the table activity_log is missing", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        const fs::path file = tmp.path() / "dovrel.db";
        // Each case starts from its own used database in a new folder.
        make_used_database(tmp.path());
        c.damage(file);
        const std::string before = read_file(file);

        auto pool = init_database(tmp.path());
        ASSERT_FALSE(pool.has_value());
        // Damage is reported as the quoted path, " is damaged: " and the cause.
        const std::string prefix = dovrel::util::quoted(file.native()) + " is damaged: ";
        ASSERT_TRUE(pool.error().message.starts_with(prefix)) << pool.error().message;
        const std::string cause = pool.error().message.substr(prefix.size());
        // With exact false, the cause must start with the given text and go on past it; an empty
        // start thus asks only that some cause be given.
        if (c.exact)
            EXPECT_EQ(cause, c.cause);
        else
            EXPECT_TRUE(cause.starts_with(c.cause) && cause.size() > c.cause.size()) << cause;
        // The whole message stays on one line.
        EXPECT_EQ(pool.error().message.find('\n'), std::string::npos) << pool.error().message;
        EXPECT_EQ(read_file(file), before);
        // The folder holds the database file and nothing else, so the check left no journal or
        // write-ahead log behind.
        EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(tmp.path()), {}),
                  std::vector<fs::path>{file})
            << "no journal or log left beside it";
    }
}

TEST(InitDatabase, RefusesAFileCutWhereQuickCheckDoesNotLook) {
    // The last pages are free, so no table reaches into the part that is cut off.
    TempFolder tmp;
    const fs::path file = tmp.path() / "dovrel.db";
    make_used_database(tmp.path());
    {
        auto connection = Connection::open(file);
        ASSERT_TRUE(connection.has_value());
        ASSERT_TRUE(connection
                        ->execute_script("CREATE TABLE filler (b); INSERT INTO filler VALUES "
                                         "(zeroblob(40000)); DROP TABLE filler")
                        .has_value());
        // A 40000-byte blob spread over many pages and then dropped leaves free pages at the
        // file's end, which this assertion confirms.
        auto free_pages = connection->fetch_all("PRAGMA freelist_count");
        ASSERT_TRUE(free_pages.has_value());
        ASSERT_NE(free_pages->front().value_at(0), Value(std::int64_t{0}));
    }
    const auto size = fs::file_size(file);
    fs::resize_file(file, size - 1000);
    const std::string before = read_file(file);
    auto pool = init_database(tmp.path());
    ASSERT_FALSE(pool.has_value());
    // The expected length is the size before the cut, so a 1000000-byte file would be reported as
    // 999000 bytes of 1000000.
    EXPECT_EQ(pool.error().message,
              dovrel::util::quoted(file.native()) + " is damaged: the file is cut short: " +
                  std::to_string(size - 1000) + " bytes of " + std::to_string(size));
    EXPECT_EQ(read_file(file), before);
}

TEST(InitDatabase, ATrustedStartStillRefusesAHeaderOrSchemaThatDoesNotHold) {
    // Damage the mark names as the file that ended cleanly (made before the end, or the mark
    // written for the damaged file): the start trusts the end and looks at only the header and
    // the schema, on the pool's connection, which must refuse it before anything is written.
    struct Case {
        const char* name;
        std::function<void(const fs::path& file)> damage;
        std::function<std::string(const fs::path& file)> cause;
    };
    const auto sql = [](std::string script) {
        return [script](const fs::path& file) {
            auto connection = Connection::open(file);
            ASSERT_TRUE(connection.has_value());
            ASSERT_TRUE(connection->execute_script(script).has_value());
        };
    };
    const auto text = [](std::string cause) { return [cause](const fs::path&) { return cause; }; };
    // whole is set by the third case's damage step and read by its cause, which the loop calls
    // only after the damage has run.
    std::uintmax_t whole = 0;
    const Case cases[] = {
        {"the log dropped", sql("DROP TABLE activity_log"),
         text("the table activity_log is missing")},
        {"the undone column dropped", sql("ALTER TABLE activity_log DROP COLUMN is_undone"),
         text("the column is_undone of the table activity_log is missing")},
        {"its free pages at the end cut off",
         [&](const fs::path& file) {
             sql("CREATE TABLE filler (b); INSERT INTO filler VALUES (zeroblob(40000)); DROP TABLE "
                 "filler")(file);
             whole = fs::file_size(file);
             fs::resize_file(file, whole - 1000);
         },
         [&](const fs::path&) {
             return "the file is cut short: " + std::to_string(whole - 1000) + " bytes of " +
                    std::to_string(whole);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        const fs::path file = tmp.path() / "dovrel.db";
        make_used_database(tmp.path());
        c.damage(file);
        // Writing the mark after the damage makes the start trust the file, so only the header and
        // schema checks are left to catch it.
        write_clean_end_mark(tmp.path(), file);
        ASSERT_TRUE(ended_cleanly(tmp.path(), file));
        const std::string before = read_file(file);

        // open_database is called directly, and its error text must match init_database's damage
        // form.
        auto opened = open_database(tmp.path());
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().message,
                  dovrel::util::quoted(file.native()) + " is damaged: " + c.cause(file));
        EXPECT_EQ(read_file(file), before);
        // No journal beside the file shows that nothing was written before the refusal.
        EXPECT_FALSE(fs::exists(file.native() + "-journal"));
    }
}

TEST(InitDatabase, AppliesThePendingMigrationsTogetherOrNotAtAll) {
    TempFolder tmp;
    const fs::path file = tmp.path() / "dovrel.db";
    make_used_database(tmp.path());
    {
        // Every table there, none recorded: "init" would pass, "add undone" fails.
        auto connection = Connection::open(file);
        ASSERT_TRUE(connection.has_value());
        // With no records, both migrations are pending. The first passes over the existing tables,
        // but the second fails on the column already there.
        ASSERT_TRUE(connection->execute_script("DELETE FROM schema_migrations").has_value());
    }
    const std::string before = read_file(file);
    auto pool = init_database(tmp.path());
    ASSERT_FALSE(pool.has_value());
    EXPECT_EQ(pool.error().message,
              "while executing migration 20241213000001: error returned from database: (code: "
              "1) duplicate column name: is_undone");
    EXPECT_EQ(read_file(file), before);
    // The first migration's record is absent too, so both ran in one transaction that was rolled
    // back as a whole.
    EXPECT_TRUE(records_of(file).empty()) << "not even \"init\" is recorded";
}

TEST(InitDatabase, OpensAnEmptyFileAsANewDatabase) {
    TempFolder tmp;
    // A zero-byte file is taken as a new database and gets both migrations.
    write_file(tmp.path() / "dovrel.db", "");
    auto pool = init_database(tmp.path());
    ASSERT_TRUE(pool.has_value()) << pool.error().message;
    EXPECT_EQ(records_of(tmp.path() / "dovrel.db").size(), 2u);
}

// A copy of `file` and its journal taken while a transaction of `connection` has written
// pages of the file: what a hard kill at that moment leaves behind, a hot journal.
void copy_with_hot_journal(Connection& connection, const fs::path& file, const fs::path& to) {
    // A cache of two pages forces the update of 2000 rows to spill changed pages into the file
    // before any commit. The file and its journal then both hold the transaction halfway.
    ASSERT_TRUE(connection
                    .execute_script("PRAGMA cache_size = 2; BEGIN; UPDATE activity_log SET "
                                    "details = hex(randomblob(200))")
                    .has_value());
    fs::create_directories(to);
    fs::copy_file(file, to / "dovrel.db");
    // Both files are copied while the transaction is open, and it is then rolled back so the
    // original stays sound.
    fs::copy_file(file.native() + "-journal", to / "dovrel.db-journal");
    ASSERT_TRUE(connection.execute_script("ROLLBACK").has_value());
    // The copy is what the case says: its journal must be rolled back before it can be read.
    auto reader = Connection::open_read_only(to / "dovrel.db");
    ASSERT_TRUE(reader.has_value());
    // A read-only connection cannot roll the hot journal back, so its first read fails; that
    // proves the copy carries a hot journal.
    const auto read = reader->fetch_all("SELECT count(*) FROM activity_log");
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().code, 776) << read.error().message;
}

TEST(InitDatabase, LooksAtAFileWithAHotJournalAsItsRollbackLeavesIt) {
    {
        SCOPED_TRACE("sound once rolled back: it starts, with the rows as they were");
        TempFolder tmp;
        make_used_database(tmp.path() / "used");
        auto connection = Connection::open(tmp.path() / "used" / "dovrel.db");
        ASSERT_TRUE(connection.has_value());
        copy_with_hot_journal(*connection, tmp.path() / "used" / "dovrel.db", tmp.path() / "hot");
        auto pool = init_database(tmp.path() / "hot");
        ASSERT_TRUE(pool.has_value()) << pool.error().message;
        // All 2000 details still start with /b/, the values from before the update, so the journal
        // was rolled back before the rows were read.
        auto rows = pool->fetch_all("SELECT count(*) FROM activity_log WHERE details LIKE '/b/%'");
        ASSERT_TRUE(rows.has_value()) << rows.error().message;
        EXPECT_EQ(rows->front().value_at(0), Value(std::int64_t{2000}));
    }
    {
        SCOPED_TRACE("damaged also once rolled back: refused, with the file and the journal");
        TempFolder tmp;
        make_used_database(tmp.path() / "used");
        auto connection = Connection::open(tmp.path() / "used" / "dovrel.db");
        ASSERT_TRUE(connection.has_value());
        // The table is dropped and committed before the hot journal is made, so the rollback
        // cannot bring it back.
        ASSERT_TRUE(connection->execute_script("DROP TABLE rules").has_value());
        copy_with_hot_journal(*connection, tmp.path() / "used" / "dovrel.db", tmp.path() / "hot");
        const fs::path file = tmp.path() / "hot" / "dovrel.db";
        const std::string before = read_file(file);
        const std::string journal_before = read_file(file.native() + "-journal");
        auto pool = init_database(tmp.path() / "hot");
        ASSERT_FALSE(pool.has_value());
        EXPECT_EQ(pool.error().message,
                  dovrel::util::quoted(file.native()) + " is damaged: the table rules is missing");
        EXPECT_EQ(read_file(file), before);
        // Neither the file nor its journal changed, so the refused start judged the rolled-back
        // state without writing it into either.
        EXPECT_EQ(read_file(file.native() + "-journal"), journal_before);
    }
}

TEST(InitDatabase, RefusesADamagedFileInWriteAheadModeWithoutCheckpointingIt) {
    // Another tool switched the file to a write-ahead log; the damage is in the log's frames,
    // which a checkpoint would copy into the file.
    TempFolder tmp;
    make_used_database(tmp.path() / "used");
    const fs::path used = tmp.path() / "used" / "dovrel.db";
    auto connection = Connection::open(used);
    ASSERT_TRUE(connection.has_value());
    // With automatic checkpoints off, the dropped table is gone only in the write-ahead log's
    // frames, while the main file still has it.
    ASSERT_TRUE(connection
                    ->execute_script("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; "
                                     "DROP TABLE rules")
                    .has_value());
    fs::create_directories(tmp.path() / "wal");
    const fs::path file = tmp.path() / "wal" / "dovrel.db";
    // The file and its log are copied while the first connection is still open, so the log has not
    // been checkpointed or removed.
    fs::copy_file(used, file);
    fs::copy_file(used.native() + "-wal", file.native() + "-wal");
    const std::string before = read_file(file);
    const std::string log_before = read_file(file.native() + "-wal");

    auto pool = init_database(tmp.path() / "wal");
    ASSERT_FALSE(pool.has_value());
    EXPECT_EQ(pool.error().message,
              dovrel::util::quoted(file.native()) + " is damaged: the table rules is missing");
    EXPECT_EQ(read_file(file), before);
    // The log is unchanged too, so no checkpoint copied its frames into the file.
    EXPECT_EQ(read_file(file.native() + "-wal"), log_before);
}

TEST(InitDatabase, ReportsAFileThatIsNotADatabaseUnderTheMigrationsPrefix) {
    TempFolder tmp;
    const fs::path file = tmp.path() / "dovrel.db";
    std::string junk;
    // Two hundred copies of a 44-byte sentence make an 8800-byte text file.
    for (int i = 0; i < 200; ++i)
        junk += "these are the user's words, not a database. ";
    write_file(file, junk);
    auto pool = init_database(tmp.path());
    ASSERT_FALSE(pool.has_value());
    // Unlike damage, this is reported under the migrations prefix and keeps the database's own
    // code, and the file keeps its text.
    EXPECT_EQ(pool.error().message,
              "while executing migrations: error returned from database: (code: 26) file is not "
              "a database");
    EXPECT_EQ(pool.error().code, 26);
    EXPECT_EQ(read_file(file), junk);
}

TEST(InitDatabase, ReportsAFolderThatCannotHoldTheDatabase) {
    {
        SCOPED_TRACE("a regular file where the data folder should be");
        TempFolder tmp;
        const fs::path data_dir = tmp.path() / "com.dovrel.app";
        write_file(data_dir, "keep me");
        // SQLite cannot open a database file under a path that is a regular file, and the file's
        // contents survive.
        auto pool = init_database(data_dir);
        ASSERT_FALSE(pool.has_value());
        EXPECT_EQ(pool.error().message,
                  "error returned from database: (code: 14) unable to open database file");
        EXPECT_EQ(read_file(data_dir), "keep me");
    }
    {
        SCOPED_TRACE("a regular file where a parent folder should be");
        TempFolder tmp;
        write_file(tmp.path() / "share", "keep me");
        // With a file where a parent should be, the folder chain cannot be created, and the error
        // is the operating system's, not SQLite's.
        auto pool = init_database(tmp.path() / "share" / "com.dovrel.app");
        ASSERT_FALSE(pool.has_value());
        EXPECT_EQ(pool.error().message, "Not a directory (os error 20)");
        EXPECT_EQ(read_file(tmp.path() / "share"), "keep me");
    }
    // The superuser ignores folder permissions, so this case runs only for other users.
    if (geteuid() != 0) {
        SCOPED_TRACE("a read-only folder");
        TempFolder tmp;
        const fs::path data_dir = tmp.path() / "com.dovrel.app";
        fs::create_directory(data_dir);
        fs::permissions(data_dir, fs::perms::owner_read | fs::perms::owner_exec);
        auto pool = init_database(data_dir);
        // Permissions are restored before any assertion, so even a failing case lets the temporary
        // folder be removed.
        fs::permissions(data_dir, fs::perms::owner_all);
        ASSERT_FALSE(pool.has_value());
        EXPECT_EQ(pool.error().message,
                  "error returned from database: (code: 14) unable to open database file");
        // Nothing at all was created in the folder.
        EXPECT_TRUE(fs::is_empty(data_dir));
    }
}

TEST(InitDatabase, RefusesADatabaseThatCannotBeWrittenWithTheErrorAWriteWouldMeet) {
    struct Case {
        const char* what;
        // Makes the used database in `data_dir` unwritable; false where it cannot here.
        std::function<bool(const fs::path& data_dir, SmallFileSystem& disk)> spoil;
        std::string cause;  // after "cannot write to \"<file>\": "
    };
    // root is captured by the permission cases, which report themselves unavailable for the
    // superuser.
    const bool root = ::geteuid() == 0;
    const Case cases[] = {
        {"its file system mounted read-only",
         [](const fs::path&, SmallFileSystem& disk) { return disk.ok() && disk.remount(true); },
         "error returned from database: (code: 8) attempt to write a readonly database"},
        {"its file system full",
         [](const fs::path&, SmallFileSystem& disk) { return disk.ok() && disk.fill(); },
         "error returned from database: (code: 13) database or disk is full"},
        {"the file read-only",
         [root](const fs::path& data_dir, SmallFileSystem&) {
             fs::permissions(data_dir / "dovrel.db", fs::perms::owner_read);
             return !root;  // the superuser writes it all the same
         },
         "error returned from database: (code: 8) attempt to write a readonly database"},
        {"the folder read-only",
         [root](const fs::path& data_dir, SmallFileSystem&) {
             fs::permissions(data_dir, fs::perms::owner_read | fs::perms::owner_exec);
             return !root;
         },
         "error returned from database: (code: 1544) attempt to write a readonly database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder tmp;
        const fs::path data_dir = tmp.path() / "data";
        // disk stands for a 4 MiB file system at the data folder, which the cases can fill or
        // remount read-only when disk.ok() holds.
        SmallFileSystem disk(data_dir, 4 * 1024 * 1024);
        make_used_database(data_dir);
        // A case that cannot be set up here is skipped, not failed.
        if (!c.spoil(data_dir, disk))
            continue;  // not to be had here
        const std::string before = read_file(data_dir / "dovrel.db");
        auto pool = init_database(data_dir);
        ASSERT_FALSE(pool.has_value());
        // Write failures read "cannot write to" the file rather than "is damaged" and carry the
        // error a write meets. The file and folder permission cases differ in their codes.
        EXPECT_EQ(pool.error().message,
                  "cannot write to " + dovrel::util::quoted((data_dir / "dovrel.db").native()) +
                      ": " + c.cause);
        EXPECT_EQ(read_file(data_dir / "dovrel.db"), before);
        // Remounting it writable and restoring the folder's permissions let the cleanup and the
        // next case go ahead.
        if (disk.ok())
            (void)disk.remount(false);
        fs::permissions(data_dir, fs::perms::owner_all);
    }
}

TEST(InitDatabase, OpensExactlyTheFileWhosePathHoldsPercentAndQuestionMarks) {
    TempFolder tmp;
    // The folder name holds percent escapes, a question mark, option-like text and a fragment
    // sign, any of which a URI-style open would read as other than part of a path.
    const fs::path data_dir = tmp.path() / "a%41b%2Fc?mode=ro&cache=shared#x";
    auto pool = init_database(data_dir);
    ASSERT_TRUE(pool.has_value()) << pool.error().message;
    // A successful insert shows that the mode=ro in the name was not taken as an option.
    ASSERT_TRUE(pool->execute("INSERT INTO watched_folders (id, path, mode, enabled, created_at) "
                              "VALUES ('x', '/a', 'realtime', 1, 't')")
                    .has_value())
        << "opened for writing, not read-only";

    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(tmp.path()))
        entries.push_back(fs::relative(entry.path(), tmp.path()).string());
    std::sort(entries.begin(), entries.end());
    // Only the folder and dovrel.db exist, so the name was used as it stands, with no decoded or
    // shortened path created beside it.
    EXPECT_EQ(entries, (std::vector<std::string>{"a%41b%2Fc?mode=ro&cache=shared#x",
                                                 "a%41b%2Fc?mode=ro&cache=shared#x/dovrel.db"}));
}

}  // namespace
