#pragma once
// The `activity_log` table in model types: appending one action's row, the newest rows for
// the page, clearing, and the walk back through the log and the marking of rows for an undo. The
// statements and their bind orders live here and nowhere else.
//
// Blocking: each function runs one statement on a connection borrowed from `pool` for that
// statement alone, on the calling thread (never the window's thread), outside any
// transaction, but mark_all_undone, which runs its updates in one. Any thread; nothing is
// kept between calls.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/date_time.hpp"
#include "model/records.hpp"
#include "model/uuid.hpp"
#include "storage/db_error.hpp"
#include "storage/pool.hpp"

namespace dovrel::storage {

// The rule part of a run id that names the rows written without a rule.
inline constexpr std::string_view kManualRulePart = "manual";

// activity_log.result of a new row: "success" or "error".
enum class ActivityResult { Success, Error };

// The stored forms of a new row's result ("success" or "error") and of its rule (NULL for a
// row without one), for every writer of activity_log rows.
std::string_view stored_result(ActivityResult result);
std::optional<std::string> stored_rule_id(const std::optional<model::Uuid>& id);

// The values of one new row; `is_undone` takes its default, false.
struct NewActivity {
    std::optional<model::Uuid> rule_id;  // nullopt: the row is kept without a rule
    std::string_view file_path;          // the file's path as text
    std::string_view action_type;        // stored_action_type of the action
    ActivityResult result = ActivityResult::Success;
    std::string_view details;  // never NULL: empty text when there is nothing to say
    model::DateTime timestamp;
};

// Appends the row and gives its id, which is larger than every id the table ever held. A
// rule_id that names no rule fails with SQLite's FOREIGN KEY failure
// (is_foreign_key_failure()); a database locked past the busy time-out with is_busy().
[[nodiscard]] std::expected<std::int64_t, DbError> append_activity(const DbPool& pool,
                                                                   const NewActivity& entry);

// The most rows recent_activity gives.
inline constexpr std::size_t kRecentActivityLimit = 100;

// The kRecentActivityLimit rows with the greatest timestamp texts, greatest first (for the
// stored form that is time order, newest first; equal texts in no defined order). Fails with
// the statement's error or the first row reader's error (storage/records.hpp); never a
// partial list.
[[nodiscard]] std::expected<std::vector<model::ActivityLogEntry>, DbError> recent_activity(
    const DbPool& pool);

// Deletes every row; later ids keep counting above the largest ever given. Gives the number
// of rows deleted.
[[nodiscard]] std::expected<std::int64_t, DbError> clear_activity(const DbPool& pool);

// One row of a run as its undo reads it, by position.
struct RunEntry {
    std::int64_t id = 0;
    std::string file_path;
    std::string action_type;
    std::string result;
    std::optional<std::string> details;
    friend bool operator==(const RunEntry&, const RunEntry&) = default;
};

// A row of the log as the walk back through it reads it.
struct WalkedRow {
    RunEntry entry;
    std::optional<std::string> rule_id;  // nullopt: a row without a rule
    std::string timestamp;               // the stored text
    bool is_undone = false;
    friend bool operator==(const WalkedRow&, const WalkedRow&) = default;
};

// Answers whether the walk goes on to the next row.
using TakeRow = std::function<bool(WalkedRow&&)>;

// Walks the log back in time from `newest` (a timestamp text): each row whose timestamp text
// is at most `newest` goes to `take`, the greatest text first and, among equal texts, the
// highest id first, the order in which recent_activity gives them (for the stored form, time
// order). The walk ends when `take` answers false or the log does; it reads one row at a
// time on the timestamp index, so what it costs follows the rows taken, not the log. It holds
// one connection and its read of the database meanwhile, so `take` must be quick. Fails with
// the statement's error or the first row that cannot be read; the rows taken before stay
// taken.
[[nodiscard]] std::expected<void, DbError> walk_log_back(const DbPool& pool,
                                                         std::string_view newest,
                                                         const TakeRow& take);

// The number of rows with result "success", not undone, whose file_path lies in the folder
// `folder_path` (its text followed by "/" begins the stored text, so "/a/b" does not take
// "/a/bc/x"; a path that ends in "/" already is taken as it is; an empty path holds nothing)
// and that were written from `from` up to but not including `until`. The rows are found by
// walking back from the newest id to the first row written before `from` (ids grow with
// time), so the cost follows the rows since `from`. Fails with the statement's error.
[[nodiscard]] std::expected<std::int64_t, DbError> count_processed_between(
    const DbPool& pool, std::string_view folder_path, model::DateTime from, model::DateTime until);

// Sets is_undone of the row `id`. Gives the number of rows changed.
[[nodiscard]] std::expected<std::int64_t, DbError> mark_undone(const DbPool& pool, std::int64_t id);

// Sets is_undone of every row of `ids` in one write transaction, with one commit: all of them
// or, on a failure, none. Fails with the pool's error or SQLite's (is_busy() while another
// connection holds the database past the busy time-out).
[[nodiscard]] std::expected<void, DbError> mark_all_undone(const DbPool& pool,
                                                           std::span<const std::int64_t> ids);

}  // namespace dovrel::storage
