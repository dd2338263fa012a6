#pragma once
// The `watched_folders` table in model types. A folder is named by its path text exactly as
// the page sent it: nothing trims, resolves or case-folds it, and every selection by path
// compares the text byte for byte. The statements and their bind orders live here and
// nowhere else.
//
// Blocking: each function runs one statement on a connection borrowed from `pool` for that
// statement alone, on the calling thread (never the window's thread), outside any
// transaction. Any thread; nothing is kept between calls.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/date_time.hpp"
#include "model/records.hpp"
#include "model/uuid.hpp"
#include "storage/db_error.hpp"
#include "storage/pool.hpp"
#include "storage/sqlite.hpp"

namespace dovrel::storage {

// Every folder's path, paused ones included, in ascending byte order of the text (the
// statement is answered from the unique index on `path`): the engine's scan order. Fails
// with the statement's error or the first row whose `path` cannot be read as text.
[[nodiscard]] std::expected<std::vector<std::string>, DbError> list_folder_paths(
    const DbPool& pool);
// The same on a connection of the caller's (e.g. a ReadSnapshot's).
[[nodiscard]] std::expected<std::vector<std::string>, DbError> list_folder_paths(
    Connection& connection);

// The paths of the folders whose `enabled` is 1, in no promised order: what start-up
// watches. Fails like list_folder_paths.
[[nodiscard]] std::expected<std::vector<std::string>, DbError> list_enabled_folder_paths(
    const DbPool& pool);

// Every folder as a WatchedFolder (id, path, enabled), in the order the folders were added.
// Fails with the statement's error or the first row reader's error (storage/records.hpp);
// never a partial list.
[[nodiscard]] std::expected<std::vector<model::WatchedFolder>, DbError> list_folders(
    const DbPool& pool);

// The folder whose path is `path` exactly, or nullopt. Fails like list_folders.
[[nodiscard]] std::expected<std::optional<model::WatchedFolder>, DbError> find_folder_by_path(
    const DbPool& pool, std::string_view path);

// Adds a folder: `id` in the stored identifier form, `path` as given, mode "realtime",
// enabled, `created_at` in the stored date-time form. A path already listed (the same
// text) fails with SQLite's UNIQUE failure (is_unique_failure()).
[[nodiscard]] std::expected<void, DbError> insert_folder(const DbPool& pool, const model::Uuid& id,
                                                         std::string_view path,
                                                         model::DateTime created_at);

// Deletes the folder's row; its rules and log rows stay. Gives the number of rows deleted.
[[nodiscard]] std::expected<std::int64_t, DbError> delete_folder_by_path(const DbPool& pool,
                                                                         std::string_view path);

// Sets the folder's `enabled` flag. Gives the number of rows changed (0 for an unknown path).
[[nodiscard]] std::expected<std::int64_t, DbError> set_folder_enabled(const DbPool& pool,
                                                                      std::string_view path,
                                                                      bool enabled);

}  // namespace dovrel::storage
