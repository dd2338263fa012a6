/*
 * Builds a WatchedFolder or ActivityLogEntry from a row by reading each column by name into its
 * field. Each read_column call gets the same optional error. That error is checked only after
 * every column has been read.
 */
#include "storage/records.hpp"

namespace dovrel::storage {

std::expected<model::WatchedFolder, DbError> read_watched_folder_row(const Row& row) {
    model::WatchedFolder folder;
    std::optional<DbError> failure;
    read_column(row, "id", folder.id, failure);
    read_column(row, "path", folder.path, failure);
    read_column(row, "enabled", folder.enabled, failure);
    // Any column error discards the partly filled folder.
    if (failure)
        return std::unexpected(std::move(*failure));
    return folder;
}

std::expected<model::ActivityLogEntry, DbError> read_activity_log_row(const Row& row) {
    model::ActivityLogEntry entry;
    std::optional<DbError> failure;
    read_column(row, "id", entry.id, failure);
    read_column(row, "rule_id", entry.rule_id, failure);
    read_column(row, "file_path", entry.file_path, failure);
    read_column(row, "action_type", entry.action_type, failure);
    read_column(row, "result", entry.result, failure);
    read_column(row, "details", entry.details, failure);
    read_column(row, "timestamp", entry.timestamp, failure);
    read_column(row, "is_undone", entry.is_undone, failure);
    // Every read has run by now; a recorded error is returned instead of the partly filled entry.
    if (failure)
        return std::unexpected(std::move(*failure));
    return entry;
}

}  // namespace dovrel::storage
