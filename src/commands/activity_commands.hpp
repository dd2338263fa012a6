#pragma once
// The activity-log commands: the newest entries, today's count of a folder's processed files,
// and clearing the log. Each runs one statement on the pool, on the calling thread, and fails
// with the SQL layer's display text.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.hpp"
#include "storage/pool.hpp"

namespace dovrel::commands {

// At most 100 entries, the greatest timestamp text first (equal texts in no defined order),
// undone, failed and rule-less entries included. A row that does not read fails the whole
// list with the reader's column text.
[[nodiscard]] std::expected<std::vector<model::ActivityLogEntry>, std::string> get_activity_log(
    const storage::DbPool& pool);

// The number of entries that processed a file of the folder `folder_path` on the local date of
// `now` (seconds since the epoch): result "success", not undone, file_path under the folder
// ("/a/b" does not take "/a/bc/x"). Walks back from the newest entry to the first one
// written before that date's local midnight, so its cost follows the day's activity, not the
// log's size.
[[nodiscard]] std::expected<std::int64_t, std::string> count_processed_today(
    const storage::DbPool& pool, std::string_view folder_path, std::int64_t now);

// Deletes every entry in one statement; ids keep counting up afterwards.
[[nodiscard]] std::expected<void, std::string> clear_activity_logs(const storage::DbPool& pool);

}  // namespace dovrel::commands
