/*
 * Reads and writes activity_log rows through the pool. The single-statement functions pass their
 * values in the bind order of the shared statement texts, while the log walk and the batch undo
 * keep one borrowed connection for their whole work. Rows come back by column position, through
 * readers that try every column and only then report a failure. The stored forms of result and
 * rule id defined here are reused by the other writers of the table.
 */
#include "storage/activity_table.hpp"

#include "storage/records.hpp"
#include "storage/statements_internal.hpp"
#include "storage/stored_forms.hpp"

namespace dovrel::storage {

// An absent rule becomes NULL in the rule_id column. A present one takes the same text form as
// every other stored id.
std::optional<std::string> stored_rule_id(const std::optional<model::Uuid>& id) {
    if (!id)
        return std::nullopt;
    return stored_id(*id);
}

// Only Error maps to the error text; every other value is stored as success.
std::string_view stored_result(ActivityResult result) {
    return result == ActivityResult::Error ? kResultError : kResultSuccess;
}

namespace {

// The first five columns of the walk back, by position.
[[nodiscard]] std::expected<RunEntry, DbError> read_run_entry(const Row& row) {
    RunEntry entry;
    std::optional<DbError> failure;
    read_column_at(row, 0, entry.id, failure);
    read_column_at(row, 1, entry.file_path, failure);
    read_column_at(row, 2, entry.action_type, failure);
    read_column_at(row, 3, entry.result, failure);
    read_column_at(row, 4, entry.details, failure);
    // The failure is tested once, after every column has been tried, so one bad column fails the
    // whole entry.
    if (failure)
        return std::unexpected(std::move(*failure));
    return entry;
}

[[nodiscard]] std::expected<WalkedRow, DbError> read_walked_row(const Row& row) {
    auto entry = read_run_entry(row);
    if (!entry)
        return std::unexpected(std::move(entry.error()));
    // The rule, timestamp and undone flag start empty. They are then filled from columns 5 to 7,
    // after the shared first five.
    WalkedRow walked{std::move(*entry), {}, {}, false};
    std::optional<DbError> failure;
    read_column_at(row, 5, walked.rule_id, failure);
    read_column_at(row, 6, walked.timestamp, failure);
    read_column_at(row, 7, walked.is_undone, failure);
    if (failure)
        return std::unexpected(std::move(*failure));
    return walked;
}

}  // namespace

std::expected<std::int64_t, DbError> append_activity(const DbPool& pool, const NewActivity& entry) {
    // The arguments follow kInsertActivity's bind order: rule, path, action, result, details,
    // time.
    auto inserted = pool.execute(kInsertActivity, stored_rule_id(entry.rule_id), entry.file_path,
                                 entry.action_type, stored_result(entry.result), entry.details,
                                 stored_date_time(entry.timestamp));
    if (!inserted)
        return std::unexpected(std::move(inserted.error()));
    // last_insert_rowid comes from this execution's own result, so it is the id of the row just
    // inserted.
    return inserted->last_insert_rowid;
}

std::expected<std::vector<model::ActivityLogEntry>, DbError> recent_activity(const DbPool& pool) {
    return read_rows(pool.fetch_all(kSelectRecentActivity), read_activity_log_row);
}

std::expected<std::int64_t, DbError> clear_activity(const DbPool& pool) {
    // rows_affected turns the execution result into the count of deleted rows.
    return rows_affected(pool.execute(kClearActivity));
}

std::expected<void, DbError> walk_log_back(const DbPool& pool, std::string_view newest,
                                           const TakeRow& take) {
    // The connection and the prepared statement stay held through every row until the loop
    // returns.
    auto connection = pool.acquire();
    if (!connection)
        return std::unexpected(std::move(connection.error()));
    auto walk = (*connection)->prepare(kWalkLogBack);
    if (!walk)
        return std::unexpected(std::move(walk.error()));
    if (auto bound = walk->bind_all(newest); !bound)
        return std::unexpected(std::move(bound.error()));
    for (;;) {
        // next_row steps one row at a time. An error fails the walk, an empty answer means the log
        // has no more rows, and take answering false stops the walk early without an error.
        auto row = walk->next_row();
        if (!row)
            return std::unexpected(std::move(row.error()));
        if (!*row)
            return {};
        auto walked = read_walked_row(**row);
        if (!walked)
            return std::unexpected(std::move(walked.error()));
        if (!take(std::move(*walked)))
            return {};
    }
}

std::expected<std::int64_t, DbError> count_processed_between(const DbPool& pool,
                                                             std::string_view folder_path,
                                                             model::DateTime from,
                                                             model::DateTime until) {
    // An empty folder is answered without touching the database. Checking it first also keeps
    // prefix.back() below from running on an empty string.
    if (folder_path.empty())
        return 0;
    std::string prefix(folder_path);
    // Example: "/a/b" becomes "/a/b/" and is bound with its length 5, so "/a/b/x" matches and
    // "/a/bc/x" does not; "/a/b/" is kept as it is.
    if (prefix.back() != '/')
        prefix.push_back('/');
    auto rows =
        pool.fetch_all(kCountProcessedSince, stored_date_time(from), stored_date_time(until),
                       static_cast<std::int64_t>(prefix.size()), prefix);
    if (!rows)
        return std::unexpected(std::move(rows.error()));
    std::int64_t count = 0;
    std::optional<DbError> failure;
    // The count comes from the first row's first column. Without any row it stays 0.
    if (!rows->empty())
        read_column_at(rows->front(), 0, count, failure);
    if (failure)
        return std::unexpected(std::move(*failure));
    return count;
}

std::expected<std::int64_t, DbError> mark_undone(const DbPool& pool, std::int64_t id) {
    return rows_affected(pool.execute(kMarkActivityUndone, id));
}

std::expected<void, DbError> mark_all_undone(const DbPool& pool,
                                             std::span<const std::int64_t> ids) {
    // No ids means no connection is borrowed and no transaction begins.
    if (ids.empty())
        return {};
    auto connection = pool.acquire();
    if (!connection)
        return std::unexpected(std::move(connection.error()));
    Connection& db = **connection;
    if (auto begun = db.execute(kBeginWrite); !begun)
        return std::unexpected(std::move(begun.error()));
    // The commit is part of the lambda, so a failed commit is handled like a failed update.
    const auto undo_all = [&]() -> std::expected<void, DbError> {
        for (const std::int64_t id : ids) {
            if (auto marked = db.execute(kMarkActivityUndone, id); !marked)
                return std::unexpected(std::move(marked.error()));
        }
        return done_or_error(db.execute(kCommitWrite));
    };
    auto done = undo_all();
    // Rollback is sent only while a transaction is still open, since a failed statement may
    // already have ended it. Its own result is dropped, so the first error is the one returned.
    if (!done && db.in_transaction())
        (void)db.execute(kRollback);
    return done;
}

}  // namespace dovrel::storage
