#pragma once
// The typed row readers of the records that travel to the page (model/records.hpp). Pure
// functions, any thread.

#include <expected>

#include "model/records.hpp"
#include "storage/db_error.hpp"
#include "storage/row.hpp"

namespace dovrel::storage {

// Read by column name, in this order: id, path (text), enabled (boolean). Any row that holds
// these columns will do, whatever else it holds. Fails with the first column error ("no
// column found for name: ..." or "error occurred while decoding column ...").
[[nodiscard]] std::expected<model::WatchedFolder, DbError> read_watched_folder_row(const Row& row);

// Read by column name, in this order: id (64-bit integer), rule_id (optional text),
// file_path, action_type, result (text), details (optional text), timestamp (text),
// is_undone (boolean). Fails like read_watched_folder_row.
[[nodiscard]] std::expected<model::ActivityLogEntry, DbError> read_activity_log_row(const Row& row);

}  // namespace dovrel::storage
