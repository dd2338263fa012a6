#pragma once
// PendingActivity: an activity-log row written together with the action it records, so that
// no action is carried out unless its row can be written.
//
// The row is inserted inside a write transaction ("BEGIN IMMEDIATE") on a connection borrowed
// for it, before the action runs: taking the write lock and writing the row (its rollback
// journal included) shows that the database can most likely take it, and failing there leaves
// the file untouched. It is no proof: a page by which the database file must grow is written
// only by the commit, which can then still fail (a full disk), so an action carried out inside
// the transaction must be one the caller can take back. After the action, complete() puts in
// the outcome and the time and commit() makes the row last. A row never committed (a failure, the
// pending row dropped, the process killed) is rolled back and leaves no trace.
//
// While it is pending the row holds the database's write lock: other writers wait (their busy
// time-out), readers go on. Hold it only around a quick step, such as a rename, never
// around the copying of a file's contents.
//
// Threading: like the connection it holds, used by one thread at a time.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>

#include "model/date_time.hpp"
#include "storage/activity_table.hpp"
#include "storage/db_error.hpp"
#include "storage/pool.hpp"

namespace dovrel::storage {

class PendingActivity {
  public:
    // Borrows a connection, begins the write transaction and inserts `entry` as it stands
    // (its result, details and timestamp are put right by complete()). A rule_id that names
    // no rule (the rule was deleted or saved again meanwhile) is written as no rule, so that
    // what happens stays on record. Fails with the pool's error, SQLite's error of the begin
    // (is_busy() while another connection holds the database) or of the insert (a full or
    // read-only disk); nothing is left open then.
    [[nodiscard]] static std::expected<PendingActivity, DbError> begin(const DbPool& pool,
                                                                       const NewActivity& entry);

    PendingActivity(PendingActivity&& other) noexcept
        : connection_(std::exchange(other.connection_, std::nullopt)), id_(other.id_) {}
    PendingActivity& operator=(PendingActivity&&) = delete;
    PendingActivity(const PendingActivity&) = delete;
    PendingActivity& operator=(const PendingActivity&) = delete;
    // Rolls back what was not committed.
    ~PendingActivity();

    // The row's id, as it will stay once committed.
    std::int64_t id() const { return id_; }

    // Sets the row's result, details and timestamp.
    [[nodiscard]] std::expected<void, DbError> complete(ActivityResult result,
                                                        std::string_view details,
                                                        model::DateTime timestamp);

    // Commits. A busy failure (a reader still holds the database) leaves the transaction open
    // and may be tried again; after any other failure the row is gone.
    [[nodiscard]] std::expected<void, DbError> commit();

  private:
    PendingActivity(PooledConnection connection, std::int64_t id)
        : connection_(std::move(connection)), id_(id) {}

    std::optional<PooledConnection> connection_;
    std::int64_t id_ = 0;
};

// Puts right the result, details and timestamp of the committed row `id`, for an action
// whose row had to be committed before it ran and that then failed. Fails with SQLite's error
// (is_busy() while another connection holds the database).
[[nodiscard]] std::expected<void, DbError> correct_activity(const DbPool& pool, std::int64_t id,
                                                            ActivityResult result,
                                                            std::string_view details,
                                                            model::DateTime timestamp);

}  // namespace dovrel::storage
