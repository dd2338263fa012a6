#pragma once
// Every statement that touches the program's tables. Values are always bound to the
// positional parameters ("?"), in the order that each comment gives; never spliced in.
//
// Internal to storage: only the table modules (rules_table, folders_table, activity_table)
// and the storage tests include this; every other module goes through their typed functions.

#include <cstdint>
#include <expected>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/db_error.hpp"
#include "storage/row.hpp"
#include "storage/sqlite.hpp"

namespace dovrel::storage {

// ---- rules ----

// Saves a whole rule. Binds: id, folder_id, name, enabled, priority, conditions, actions,
// created_at, modified_at. Replacing an existing id deletes the old row first, so its
// activity-log rows lose their rule_id and the rule moves to the end of the scan order.
inline constexpr std::string_view kInsertOrReplaceRule =
    "INSERT OR REPLACE INTO rules (id, folder_id, name, enabled, priority, conditions, actions, "
    "created_at, modified_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Every rule, in rowid order: the order of their last save, which is the engine's
// first-match order.
inline constexpr std::string_view kSelectAllRules = "SELECT * FROM rules";

// Binds: id (compared as text).
inline constexpr std::string_view kDeleteRule = "DELETE FROM rules WHERE id = ?";

// ---- watched_folders ----

// Binds: id, path, mode ("realtime"), enabled, created_at.
inline constexpr std::string_view kInsertWatchedFolder =
    "INSERT INTO watched_folders (id, path, mode, enabled, created_at) VALUES (?, ?, ?, ?, ?)";

// In the order the folders were added.
inline constexpr std::string_view kSelectWatchedFolders =
    "SELECT id, path, enabled FROM watched_folders";

inline constexpr std::string_view kSelectEnabledFolderPaths =
    "SELECT path FROM watched_folders WHERE enabled = 1";

// Answered from the unique index on `path`: ascending byte order of the path text.
inline constexpr std::string_view kSelectFolderPaths = "SELECT path FROM watched_folders";

// Binds: path (exact text). At most one row, since `path` is UNIQUE.
inline constexpr std::string_view kSelectFolderByPath =
    "SELECT id, path, enabled FROM watched_folders WHERE path = ?";

// Binds: enabled, path (exact text).
inline constexpr std::string_view kSetFolderEnabled =
    "UPDATE watched_folders SET enabled = ? WHERE path = ?";

// Binds: path (exact text).
inline constexpr std::string_view kDeleteWatchedFolder =
    "DELETE FROM watched_folders WHERE path = ?";

// ---- activity_log ----

// Binds: rule_id, file_path, action_type, result, details, timestamp. is_undone takes its
// default 0. Fails with code 787 when rule_id names no rule.
inline constexpr std::string_view kInsertActivity =
    "INSERT INTO activity_log (rule_id, file_path, action_type, result, details, timestamp) "
    "VALUES (?, ?, ?, ?, ?, ?)";

// Binds: result, details, id: the outcome of a row written before its action; its timestamp
// stays.
inline constexpr std::string_view kCompleteActivity =
    "UPDATE activity_log SET result = ?, details = ? WHERE id = ?";

// Binds: id: a row written before an action that was then never begun.
inline constexpr std::string_view kDeleteActivityRow = "DELETE FROM activity_log WHERE id = ?";

// Newest first by the timestamp text; walked on the index of storage/read_indexes.hpp where
// it exists, read and sorted whole where it does not, with the same answer.
inline constexpr std::string_view kSelectRecentActivity =
    "SELECT * FROM activity_log ORDER BY timestamp DESC LIMIT 100";

// Ids keep counting up after this (AUTOINCREMENT).
inline constexpr std::string_view kClearActivity = "DELETE FROM activity_log";

// The log walked back in time from a moment: the rows whose timestamp text is at most the
// bound, the greatest text first and, among equal texts, the highest id first. That is the
// order in which kSelectRecentActivity walks the index of storage/read_indexes.hpp back, so
// rows of one time come as the page received them. On that index a reader that stops early
// reads no row beyond the one it stopped at; without it the whole log is read and sorted,
// with the same answer. Read by position: id, file_path, action_type, result, details,
// rule_id, timestamp, is_undone. Binds: the bound as text.
inline constexpr std::string_view kWalkLogBack =
    "SELECT id, file_path, action_type, result, details, rule_id, timestamp, is_undone "
    "FROM activity_log WHERE timestamp <= ? ORDER BY timestamp DESC, id DESC";

// The successful, not undone rows of files under one folder, written at or after a moment
// and before another. Binds: the start as stored text, the end as stored text, the folder's
// prefix length in bytes, the prefix (the folder's path and "/").
//
// Ids grow with time, so the rows since the start are those above the newest row written
// before it: the inner query walks back from the newest id and stops at that row, and the
// outer one reads the ids above it through the primary key. What this costs follows the rows
// since the start, never the size of the log. The prefix is compared as bytes, so a name that
// is not valid UTF-8 cannot shift where the comparison ends.
inline constexpr std::string_view kCountProcessedSince =
    "SELECT COUNT(*) FROM activity_log "
    "WHERE id > IFNULL((SELECT id FROM activity_log WHERE timestamp < ? "
    "ORDER BY id DESC LIMIT 1), 0) "
    "AND timestamp < ? "
    "AND result = 'success' "
    "AND IFNULL(is_undone, 0) = 0 "
    "AND substr(CAST(file_path AS BLOB), 1, ?) = CAST(? AS BLOB)";

// Binds: id.
inline constexpr std::string_view kMarkActivityUndone =
    "UPDATE activity_log SET is_undone = 1 WHERE id = ?";

// ---- read snapshots ----

// A deferred transaction: the shared lock is taken at the first read, nothing is written.
inline constexpr std::string_view kBeginRead = "BEGIN";
inline constexpr std::string_view kEndRead = "COMMIT";

// One row, one integer: a number that changes whenever another connection has committed a
// change to the database file since this connection last read it.
inline constexpr std::string_view kDataVersion = "PRAGMA data_version";

// ---- write transactions ----

// Takes the write lock at once, so that a busy database is found before anything is done.
inline constexpr std::string_view kBeginWrite = "BEGIN IMMEDIATE";
inline constexpr std::string_view kCommitWrite = "COMMIT";
inline constexpr std::string_view kRollback = "ROLLBACK";

// ---- what the table modules share ----

// Every row of a fetched result read by `read` (a row reader giving expected<T, DbError>), in
// row order; the statement's error, or the first row's that cannot be read: never a part.
template <class Read>
auto read_rows(std::expected<std::vector<Row>, DbError> rows, Read read)
    -> std::expected<std::vector<typename decltype(read(std::declval<const Row&>()))::value_type>,
                     DbError> {
    if (!rows)
        return std::unexpected(std::move(rows.error()));
    std::vector<typename decltype(read(std::declval<const Row&>()))::value_type> out;
    out.reserve(rows->size());
    for (const Row& row : *rows) {
        auto value = read(row);
        if (!value)
            return std::unexpected(std::move(value.error()));
        out.push_back(std::move(*value));
    }
    return out;
}

// The number of rows a statement changed, or its error.
[[nodiscard]] inline std::expected<std::int64_t, DbError> rows_affected(
    std::expected<ExecuteResult, DbError> done) {
    if (!done)
        return std::unexpected(std::move(done.error()));
    return done->rows_affected;
}

// The statement's error, or nothing.
[[nodiscard]] inline std::expected<void, DbError> done_or_error(
    std::expected<ExecuteResult, DbError> done) {
    if (!done)
        return std::unexpected(std::move(done.error()));
    return {};
}

}  // namespace dovrel::storage
