/*
 * Holds the built-in migrations and the runner that applies them. run_migrations opens one
 * transaction, and check_and_apply then validates the schema_migrations record against MIGRATIONS
 * and runs each pending script followed by its record row. The runner then commits and, outside
 * the transaction, writes each applied migration's timing. Each migration carries its script, the
 * checksum the record is compared with, and the schema parts (makes) that the database check
 * requires once the migration is recorded.
 */
#include "storage/migrations.hpp"

#include <algorithm>
#include <chrono>
#include <span>
#include <string>
#include <vector>

namespace dovrel::storage {

namespace {

// The paired checksum in MIGRATIONS covers exactly these bytes, CR LF included, so any edit here
// must come with a new checksum; a database that recorded the old one then fails with "has been
// modified".
constexpr std::string_view kInitSql =
    "-- Rules table\r\n"
    "CREATE TABLE IF NOT EXISTS rules (\r\n"
    "    id TEXT PRIMARY KEY,\r\n"
    "    folder_id TEXT NOT NULL,\r\n"
    "    name TEXT NOT NULL,\r\n"
    "    enabled BOOLEAN NOT NULL DEFAULT 1,\r\n"
    "    priority INTEGER NOT NULL DEFAULT 0,\r\n"
    "    conditions TEXT NOT NULL,  -- JSON\r\n"
    "    actions TEXT NOT NULL,     -- JSON\r\n"
    "    created_at TEXT NOT NULL,\r\n"
    "    modified_at TEXT NOT NULL\r\n"
    ");\r\n"
    "\r\n"
    "-- Watched folders\r\n"
    "CREATE TABLE IF NOT EXISTS watched_folders (\r\n"
    "    id TEXT PRIMARY KEY,\r\n"
    "    path TEXT NOT NULL UNIQUE,\r\n"
    "    mode TEXT NOT NULL,  -- 'realtime', 'scheduled', 'manual'\r\n"
    "    schedule_interval TEXT,  -- JSON, nullable\r\n"
    "    enabled BOOLEAN NOT NULL DEFAULT 1,\r\n"
    "    created_at TEXT NOT NULL\r\n"
    ");\r\n"
    "\r\n"
    "-- Activity log\r\n"
    "CREATE TABLE IF NOT EXISTS activity_log (\r\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\r\n"
    "    rule_id TEXT,\r\n"
    "    file_path TEXT NOT NULL,\r\n"
    "    action_type TEXT NOT NULL,  -- 'move', 'copy', 'rename', 'delete'\r\n"
    "    result TEXT NOT NULL,  -- 'success', 'skipped', 'error'\r\n"
    "    details TEXT,  -- JSON with before/after paths, error messages, etc.\r\n"
    "    timestamp TEXT NOT NULL,\r\n"
    "    FOREIGN KEY (rule_id) REFERENCES rules(id) ON DELETE SET NULL\r\n"
    ");\r\n";

// Has no IF NOT EXISTS guard, so it relies on its schema_migrations record to run only once per
// database.
constexpr std::string_view kAddUndoneSql =
    "ALTER TABLE activity_log ADD COLUMN is_undone BOOLEAN DEFAULT 0;\r\n";

// These lists must name exactly the columns that kInitSql creates, because the database check
// requires every one of them in a database that records the init migration.
constexpr std::string_view kRulesColumns[] = {"id",      "folder_id",  "name",
                                              "enabled", "priority",   "conditions",
                                              "actions", "created_at", "modified_at"};
constexpr std::string_view kWatchedFoldersColumns[] = {
    "id", "path", "mode", "schedule_interval", "enabled", "created_at"};
constexpr std::string_view kActivityLogColumns[] = {"id",     "rule_id", "file_path", "action_type",
                                                    "result", "details", "timestamp"};
constexpr SchemaPart kInitMakes[] = {{"rules", kRulesColumns},
                                     {"watched_folders", kWatchedFoldersColumns},
                                     {"activity_log", kActivityLogColumns}};

constexpr std::string_view kUndoneColumns[] = {"is_undone"};
constexpr SchemaPart kAddUndoneMakes[] = {{"activity_log", kUndoneColumns}};

// This text is not checksummed, and it uses LF line ends unlike the scripts.
constexpr std::string_view kCreateBookkeeping =
    "CREATE TABLE IF NOT EXISTS schema_migrations (\n"
    "    version BIGINT PRIMARY KEY,\n"
    "    description TEXT NOT NULL,\n"
    "    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "    success BOOLEAN NOT NULL,\n"
    "    checksum BLOB NOT NULL,\n"
    "    execution_time BIGINT NOT NULL\n"
    ")";
// Finds the lowest unsuccessful version. The rows this runner inserts always carry TRUE, so only a
// row written some other way is found here.
constexpr std::string_view kSelectDirty =
    "SELECT version FROM schema_migrations WHERE success = false ORDER BY version LIMIT 1";
// execution_time starts at -1 and is replaced only after the commit; if that update fails, the row
// keeps -1 even though the migration stays applied.
constexpr std::string_view kInsertRecord =
    "INSERT INTO schema_migrations (version, description, success, checksum, execution_time) "
    "VALUES (?, ?, TRUE, ?, -1)";
constexpr std::string_view kUpdateTiming =
    "UPDATE schema_migrations SET execution_time = ? WHERE version = ?";

constexpr std::string_view kBookkeepingPrefix = "while executing migrations: ";

std::unexpected<DbError> bookkeeping_failure(DbError error) {
    return std::unexpected(with_prefix(kBookkeepingPrefix, std::move(error)));
}

// `what` begins with a space, giving for example "migration 20241213000001 was previously applied
// but has been modified".
std::unexpected<DbError> migration_failure(std::int64_t version, std::string_view what) {
    return std::unexpected(plain_error("migration " + std::to_string(version) + std::string(what)));
}

struct AppliedMigration {
    std::int64_t version;
    Blob checksum;
};

// A migration applied in the run's transaction, and when its script began.
struct Applied {
    std::int64_t version;
    std::chrono::steady_clock::time_point start;
};

// The bookkeeping checks, then every pending migration with its record, on a transaction
// that the caller opened; the migrations applied are added to `applied`.
[[nodiscard]] std::expected<void, DbError> check_and_apply(Connection& connection,
                                                           std::vector<Applied>& applied) {
    // Made where it is missing; where it is there, the schema already read says so, and no
    // statement has to be compiled for it.
    auto there = connection.has_column(kBookkeepingTable);
    if (!there)
        return bookkeeping_failure(std::move(there.error()));
    if (!*there) {
        if (auto created = connection.execute(kCreateBookkeeping); !created)
            return bookkeeping_failure(std::move(created.error()));
    }

    // Checked before any record is compared or any script runs, so a dirty row stops the run
    // whatever else is pending.
    auto dirty = connection.fetch_all(kSelectDirty);
    if (!dirty)
        return bookkeeping_failure(std::move(dirty.error()));
    if (!dirty->empty()) {
        auto version = dirty->front().get<std::int64_t>("version");
        if (!version)
            return bookkeeping_failure(std::move(version.error()));
        return migration_failure(
            *version, " is partially applied; fix and remove row from `schema_migrations` table");
    }

    // Uses the same text as the early reader on this connection, so the statement is compiled only
    // once.
    auto rows = connection.fetch_all(kSelectAppliedMigrations);
    if (!rows)
        return bookkeeping_failure(std::move(rows.error()));
    std::vector<AppliedMigration> recorded;
    for (const Row& row : *rows) {
        auto version = row.get<std::int64_t>("version");
        if (!version)
            return bookkeeping_failure(std::move(version.error()));
        auto checksum = row.get<Blob>("checksum");
        if (!checksum)
            return bookkeeping_failure(std::move(checksum.error()));
        recorded.push_back({*version, std::move(*checksum)});
    }
    // Every recorded version must be built in; a version written by a newer build fails here
    // before any pending script runs.
    for (const AppliedMigration& record : recorded) {
        bool known = false;
        for (const Migration& migration : MIGRATIONS)
            known = known || migration.version == record.version;
        if (!known)
            return migration_failure(
                record.version,
                " was previously applied but is missing in the resolved migrations");
    }

    for (const Migration& migration : MIGRATIONS) {
        const AppliedMigration* record = nullptr;
        // version is the table's primary key, so at most one recorded row matches.
        for (const AppliedMigration& candidate : recorded) {
            if (candidate.version == migration.version)
                record = &candidate;
        }
        if (record != nullptr) {
            // The four-iterator std::equal also compares lengths, so a stored checksum of any
            // other size counts as modified.
            if (!std::equal(record->checksum.begin(), record->checksum.end(),
                            migration.checksum.begin(), migration.checksum.end()))
                return migration_failure(migration.version,
                                         " was previously applied but has been modified");
            continue;
        }
        // Taken before the script, so the recorded time also covers this migration's record
        // insert, any later scripts and the commit.
        const auto start = std::chrono::steady_clock::now();
        if (auto ran = connection.execute_script(migration.sql); !ran)
            return std::unexpected(
                with_prefix("while executing migration " + std::to_string(migration.version) + ": ",
                            std::move(ran.error())));
        if (auto inserted =
                connection.execute(kInsertRecord, migration.version, migration.description,
                                   std::span<const std::uint8_t>(migration.checksum));
            !inserted)
            return bookkeeping_failure(std::move(inserted.error()));
        // Kept only for the timing step; if a later step fails, the rollback discards these
        // migrations and run_migrations never reads this list.
        applied.push_back({migration.version, start});
    }
    return {};
}

}  // namespace

// Migrations run in array order, not sorted order, so new entries must be appended with a larger
// version.
constinit const std::array<Migration, 2> MIGRATIONS = {{
    {20241213000000,
     "init",
     kInitSql,
     {
         0xc2, 0x64, 0x99, 0xb6, 0x6b, 0xcc, 0xde, 0xc5, 0x45, 0x10, 0x56, 0x6a,
         0x31, 0x53, 0xdb, 0x1b, 0xc0, 0x62, 0x85, 0x22, 0x1a, 0xb8, 0xe6, 0xe8,
         0xa8, 0xbe, 0x2a, 0x26, 0xac, 0x33, 0xc9, 0x5f, 0xc8, 0xfc, 0x69, 0x02,
         0x47, 0xae, 0x6a, 0xc1, 0x31, 0x89, 0x1c, 0x74, 0x02, 0xc5, 0xdf, 0x2f,
     },
     kInitMakes},
    {20241213000001,
     "add undone",
     kAddUndoneSql,
     {
         0x81, 0x76, 0xf1, 0x01, 0x27, 0x00, 0x54, 0xcd, 0xb4, 0x08, 0x02, 0x04,
         0xb8, 0x8a, 0x30, 0x31, 0x4e, 0x00, 0xc6, 0x15, 0xc1, 0xe3, 0xd4, 0x8f,
         0x3e, 0x2b, 0x47, 0xf5, 0x66, 0x52, 0x41, 0x6e, 0xc4, 0xe7, 0xcf, 0x5e,
         0xd4, 0xde, 0x91, 0x46, 0xc4, 0xdd, 0x8b, 0x35, 0x83, 0x61, 0xd2, 0xbb,
     },
     kAddUndoneMakes},
}};

std::expected<void, DbError> run_migrations(Connection& connection) {
    // Nothing is written until a pending migration runs, so a database with nothing pending is
    // only read.
    if (auto begun = connection.execute("BEGIN"); !begun)
        return bookkeeping_failure(std::move(begun.error()));
    std::vector<Applied> applied;
    auto done = check_and_apply(connection, applied);
    if (done) {
        // A failed COMMIT turns the whole run into a failure, and the same rollback path below
        // handles it.
        if (auto committed = connection.execute("COMMIT"); !committed)
            done = bookkeeping_failure(std::move(committed.error()));
    }
    if (!done) {
        // The rollback result is ignored so that the original error is the one returned; the
        // in_transaction check skips the ROLLBACK when SQLite has already ended the transaction.
        if (connection.in_transaction())
            (void)connection.execute_script("ROLLBACK");
        return done;
    }
    const auto committed_at = std::chrono::steady_clock::now();
    for (const Applied& migration : applied) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::nanoseconds>(committed_at - migration.start);
        // Each update runs on its own outside the transaction. A failure here returns with the
        // migrations already committed, and the remaining rows keep -1.
        if (auto timed = connection.execute(
                kUpdateTiming, static_cast<std::int64_t>(elapsed.count()), migration.version);
            !timed)
            return bookkeeping_failure(std::move(timed.error()));
    }
    return {};
}

}  // namespace dovrel::storage
