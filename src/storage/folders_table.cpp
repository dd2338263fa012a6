/*
 * Reads and writes the watched_folders table through statement texts kept elsewhere: each function
 * runs one statement through the pool or through a caller's connection. read_rows turns every row
 * into a list with a reader such as read_path, or gives the first error; done_or_error drops the
 * result of a write, and rows_affected gives its change count.
 */
#include "storage/folders_table.hpp"

#include "storage/records.hpp"
#include "storage/statements_internal.hpp"
#include "storage/stored_forms.hpp"

namespace dovrel::storage {

namespace {

[[nodiscard]] std::expected<std::string, DbError> read_path(const Row& row) {
    return row.get<std::string>("path");
}

}  // namespace

std::expected<std::vector<std::string>, DbError> list_folder_paths(const DbPool& pool) {
    return read_rows(pool.fetch_all(kSelectFolderPaths), read_path);
}

std::expected<std::vector<std::string>, DbError> list_folder_paths(Connection& connection) {
    return read_rows(connection.fetch_all(kSelectFolderPaths), read_path);
}

std::expected<std::vector<std::string>, DbError> list_enabled_folder_paths(const DbPool& pool) {
    return read_rows(pool.fetch_all(kSelectEnabledFolderPaths), read_path);
}

std::expected<std::vector<model::WatchedFolder>, DbError> list_folders(const DbPool& pool) {
    return read_rows(pool.fetch_all(kSelectWatchedFolders), read_watched_folder_row);
}

std::expected<std::optional<model::WatchedFolder>, DbError> find_folder_by_path(
    const DbPool& pool, std::string_view path) {
    // The path column is UNIQUE in the schema, so this list holds at most one folder.
    auto folders = read_rows(pool.fetch_all(kSelectFolderByPath, path), read_watched_folder_row);
    if (!folders)
        return std::unexpected(std::move(folders.error()));
    if (folders->empty())
        return std::nullopt;
    return std::move(folders->front());
}

std::expected<void, DbError> insert_folder(const DbPool& pool, const model::Uuid& id,
                                           std::string_view path, model::DateTime created_at) {
    // The arguments follow the statement's placeholders in this order: id, path, mode, enabled
    // (true), created_at.
    return done_or_error(pool.execute(kInsertWatchedFolder, stored_id(id), path,
                                      kFolderModeRealtime, true, stored_date_time(created_at)));
}

std::expected<std::int64_t, DbError> delete_folder_by_path(const DbPool& pool,
                                                           std::string_view path) {
    return rows_affected(pool.execute(kDeleteWatchedFolder, path));
}

std::expected<std::int64_t, DbError> set_folder_enabled(const DbPool& pool, std::string_view path,
                                                        bool enabled) {
    // The flag is bound before the path, which is the order the statement's placeholders take; a
    // result of 0 rows means no folder has that path.
    return rows_affected(pool.execute(kSetFolderEnabled, enabled, path));
}

}  // namespace dovrel::storage
