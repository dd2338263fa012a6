#include "storage/activity_table.hpp"

#include "storage/records.hpp"
#include "storage/statements_internal.hpp"
#include "storage/stored_forms.hpp"

namespace dovrel::storage {

std::optional<std::string> stored_rule_id(const std::optional<model::Uuid>& id) {
    if (!id)
        return std::nullopt;
    return stored_id(*id);
}

std::string_view stored_result(ActivityResult result) {
    return result == ActivityResult::Error ? kResultError : kResultSuccess;
}

namespace {

// The five columns of the run selection, by position.
[[nodiscard]] std::expected<RunEntry, DbError> read_run_entry(const Row& row) {
    RunEntry entry;
    std::optional<DbError> failure;
    read_column_at(row, 0, entry.id, failure);
    read_column_at(row, 1, entry.file_path, failure);
    read_column_at(row, 2, entry.action_type, failure);
    read_column_at(row, 3, entry.result, failure);
    read_column_at(row, 4, entry.details, failure);
    if (failure)
        return std::unexpected(std::move(*failure));
    return entry;
}

// The rule part as the statements bind it first: NULL for "manual", else the id text.
std::optional<std::string> rule_of(std::string_view rule_part) {
    if (rule_part == kManualRulePart)
        return std::nullopt;
    return std::string(rule_part);
}

[[nodiscard]] std::expected<EntryTime, DbError> read_entry_time(const Row& row) {
    EntryTime entry;
    std::optional<DbError> failure;
    read_column_at(row, 0, entry.id, failure);
    read_column_at(row, 1, entry.timestamp, failure);
    read_column_at(row, 2, entry.is_undone, failure);
    if (failure)
        return std::unexpected(std::move(*failure));
    return entry;
}

}  // namespace

std::expected<std::int64_t, DbError> append_activity(const DbPool& pool, const NewActivity& entry) {
    auto inserted = pool.execute(kInsertActivity, stored_rule_id(entry.rule_id), entry.file_path,
                                 entry.action_type, stored_result(entry.result), entry.details,
                                 stored_date_time(entry.timestamp));
    if (!inserted)
        return std::unexpected(std::move(inserted.error()));
    return inserted->last_insert_rowid;
}

std::expected<std::vector<model::ActivityLogEntry>, DbError> recent_activity(const DbPool& pool) {
    return read_rows(pool.fetch_all(kSelectRecentActivity), read_activity_log_row);
}

std::expected<std::int64_t, DbError> clear_activity(const DbPool& pool) {
    return rows_affected(pool.execute(kClearActivity));
}

std::expected<std::vector<EntryTime>, DbError> list_entry_times(const DbPool& pool,
                                                                std::string_view rule_part) {
    return read_rows(pool.fetch_all(kSelectRuleEntryTimes, rule_of(rule_part), rule_part),
                     read_entry_time);
}

std::expected<std::vector<RunEntry>, DbError> select_entries_between(const DbPool& pool,
                                                                     std::string_view rule_part,
                                                                     std::int64_t first_id,
                                                                     std::int64_t last_id) {
    return read_rows(
        pool.fetch_all(kSelectRuleEntriesBetween, rule_of(rule_part), rule_part, first_id, last_id),
        read_run_entry);
}

std::expected<std::int64_t, DbError> count_processed_between(const DbPool& pool,
                                                             std::string_view folder_path,
                                                             model::DateTime from,
                                                             model::DateTime until) {
    if (folder_path.empty())
        return 0;
    std::string prefix(folder_path);
    if (prefix.back() != '/')
        prefix.push_back('/');
    auto rows =
        pool.fetch_all(kCountProcessedSince, stored_date_time(from), stored_date_time(until),
                       static_cast<std::int64_t>(prefix.size()), prefix);
    if (!rows)
        return std::unexpected(std::move(rows.error()));
    std::int64_t count = 0;
    std::optional<DbError> failure;
    if (!rows->empty())
        read_column_at(rows->front(), 0, count, failure);
    if (failure)
        return std::unexpected(std::move(*failure));
    return count;
}

std::expected<std::int64_t, DbError> mark_undone(const DbPool& pool, std::int64_t id) {
    return rows_affected(pool.execute(kMarkActivityUndone, id));
}

}  // namespace dovrel::storage
