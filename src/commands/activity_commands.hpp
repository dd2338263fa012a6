#pragma once
// The activity-log commands: the newest entries, and clearing the log. Each runs one
// statement on the pool, on the calling thread, and fails with the SQL layer's display text.

#include <expected>
#include <string>
#include <vector>

#include "model/records.hpp"
#include "storage/pool.hpp"

namespace dovrel::commands {

// At most 100 entries, the greatest timestamp text first (equal texts in no defined order),
// undone, failed and rule-less entries included. A row that does not read fails the whole
// list with the reader's column text.
[[nodiscard]] std::expected<std::vector<model::ActivityLogEntry>, std::string> get_activity_log(
    const storage::DbPool& pool);

// Deletes every entry in one statement; ids keep counting up afterwards.
[[nodiscard]] std::expected<void, std::string> clear_activity_logs(const storage::DbPool& pool);

}  // namespace dovrel::commands
