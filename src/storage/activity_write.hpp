#pragma once
// The engine's writes of activity-log rows: a row written and committed before the action it
// records, and its correction once the action is done, so that no action is carried out
// unless its row is on disk first.
//
// A row is written by one statement that commits by itself: when write_activity answers, the
// row is on disk (or it is not there at all), whatever happens to the process after. An action
// carried out only then can never stay without its row, even at a hard kill; the price is a
// row that may tell of an action that a hard kill kept from happening, which undo refuses
// harmlessly, as it finds the files not where the row says.
//
// Threading: any thread; each call borrows one pooled connection for its statement.

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/activity_table.hpp"
#include "storage/db_error.hpp"
#include "storage/pool.hpp"

namespace dovrel::storage {

// Inserts `entry` and commits it; answers the row's id. A rule_id that names no rule (the
// rule was deleted or saved again meanwhile) is written as no rule, so that what happens
// stays on record. Fails with the pool's error or SQLite's (is_busy() while another
// connection holds the database; a full or read-only disk); no row is left then.
[[nodiscard]] std::expected<std::int64_t, DbError> write_activity(const DbPool& pool,
                                                                  const NewActivity& entry);

// Puts right the result and details of the committed row `id`, for an action whose row was
// written before it ran and that then failed or landed elsewhere. The row keeps its
// timestamp, the moment the action was begun: a run id is built from its newest row's
// timestamp text, so a run must still be found under the id read before the correction.
// Fails with SQLite's error (is_busy() while another connection holds the database).
[[nodiscard]] std::expected<void, DbError> correct_activity(const DbPool& pool, std::int64_t id,
                                                            ActivityResult result,
                                                            std::string_view details);

// The rows of a batch of actions, inserted in one transaction (rule ids that name no rule
// written as no rule, as above); answers their ids in the order of `entries`. `before_commit`,
// when set, is told the ids right before the commit, so that a caller can note them as
// belonging to actions in hand before any reader can see them; when the commit then fails it
// was told of rows that are not there. Fails as write_activity does, with no row left.
[[nodiscard]] std::expected<std::vector<std::int64_t>, DbError> write_activities(
    const DbPool& pool, std::span<const NewActivity> entries,
    const std::function<void(std::span<const std::int64_t>)>& before_commit = {});

// One correction of a row written before its action (correct_activity).
struct ActivityCorrection {
    std::int64_t id = 0;
    ActivityResult result = ActivityResult::Success;
    std::string details;
};

// The corrections of a batch, and the removal of the rows in `withdrawn` (rows of actions that
// were never begun), in one transaction. Fails with SQLite's error; nothing is changed then.
[[nodiscard]] std::expected<void, DbError> settle_activities(
    const DbPool& pool, std::span<const ActivityCorrection> corrections,
    std::span<const std::int64_t> withdrawn);

}  // namespace dovrel::storage
