/*
 * Writes activity_log rows and groups several writes into one transaction. A single write, or each
 * row of a batch, first binds its rule id; when SQLite reports a foreign-key failure, the row is
 * written again without a rule. Batches go through in_one_transaction, which borrows a connection,
 * begins a write, runs the given work and commits only on success, rolling back otherwise. A batch
 * insert reuses one prepared statement and keeps the rule and time texts between rows.
 */
#include "storage/activity_write.hpp"

#include "storage/statements_internal.hpp"
#include "storage/stored_forms.hpp"

namespace dovrel::storage {
namespace {

// Binds in kInsertActivity's order with the rule text the caller chooses, so the retry can pass
// NULL with every other value unchanged.
std::expected<ExecuteResult, DbError> insert(const DbPool& pool,
                                             const std::optional<std::string>& rule_id,
                                             const NewActivity& entry) {
    return pool.execute(kInsertActivity, rule_id, entry.file_path, entry.action_type,
                        stored_result(entry.result), entry.details,
                        stored_date_time(entry.timestamp));
}

}  // namespace

std::expected<std::int64_t, DbError> write_activity(const DbPool& pool, const NewActivity& entry) {
    auto inserted = insert(pool, stored_rule_id(entry.rule_id), entry);
    // Only a foreign-key failure, a rule id naming no rule, is retried, now with a NULL rule. Any
    // other error, or a failure of the retry, is returned.
    if (!inserted && inserted.error().is_foreign_key_failure())
        inserted = insert(pool, std::nullopt, entry);
    if (!inserted)
        return std::unexpected(std::move(inserted.error()));
    return inserted->last_insert_rowid;
}

std::expected<void, DbError> correct_activity(const DbPool& pool, std::int64_t id,
                                              ActivityResult result, std::string_view details) {
    // kCompleteActivity binds result, details, then the row id. The caller gets success or the
    // error, not a count of changed rows.
    return done_or_error(pool.execute(kCompleteActivity, stored_result(result), details, id));
}

namespace {

// Runs `work` inside one write transaction on a borrowed connection, rolled back on failure.
template <class Work>
auto in_one_transaction(const DbPool& pool, Work work)
    -> decltype(work(std::declval<Connection&>())) {
    // The return type is work's own, so errors of acquire, begin and commit are returned as that
    // same expected type.
    auto connection = pool.acquire();
    if (!connection)
        return std::unexpected(std::move(connection.error()));
    Connection& db = **connection;
    if (auto begun = db.execute(kBeginWrite); !begun)
        return std::unexpected(std::move(begun.error()));
    auto done = work(db);
    // Commit runs only after the work succeeded. A failed commit replaces the result with its
    // error, so no value is returned for rows that were not committed.
    if (done) {
        if (auto committed = db.execute(kCommitWrite); !committed)
            done = std::unexpected(std::move(committed.error()));
    }
    // Rollback is sent only while a transaction is still open, and its own result is dropped so
    // the first error is kept.
    if (!done && db.in_transaction())
        (void)db.execute(kRollback);
    return done;
}

// The rows of a batch through one prepared insert, the texts of a rule id and a time made
// once for the rows that share them (a batch's rows most often have one rule and one time).
class BatchInsert {
  public:
    explicit BatchInsert(Statement statement) : statement_(std::move(statement)) {}

    std::expected<ExecuteResult, DbError> insert(const NewActivity& entry, bool with_rule) {
        // rule_text_ is empty only before the first row, which forces the text to be made then.
        // After that it is remade only when the rule differs from the previous row's.
        if (!rule_text_ || rule_ != entry.rule_id) {
            rule_ = entry.rule_id;
            rule_text_ = stored_rule_id(entry.rule_id);
        }
        // time_text_ starts empty, so the default time_ is never mistaken for a real time on the
        // first row.
        if (!time_text_ || time_ != entry.timestamp) {
            time_ = entry.timestamp;
            time_text_ = stored_date_time(entry.timestamp);
        }
        // An empty optional binds NULL for the retry without a rule, leaving the cached rule text
        // untouched for the next row.
        static const std::optional<std::string> kNoRule;
        if (auto bound = statement_.bind_all(with_rule ? *rule_text_ : kNoRule, entry.file_path,
                                             entry.action_type, stored_result(entry.result),
                                             entry.details, *time_text_);
            !bound)
            return std::unexpected(std::move(bound.error()));
        return statement_.execute();
    }

  private:
    Statement statement_;
    std::optional<model::Uuid> rule_;
    // Two levels: an empty outer optional means no text has been made yet, and an empty inner one
    // is the NULL of a row without a rule.
    std::optional<std::optional<std::string>> rule_text_;
    model::DateTime time_{};
    std::optional<std::string> time_text_;
};

}  // namespace

std::expected<std::vector<std::int64_t>, DbError> write_activities(
    const DbPool& pool, std::span<const NewActivity> entries,
    const std::function<void(std::span<const std::int64_t>)>& before_commit) {
    // An empty batch returns no ids and opens no transaction.
    if (entries.empty())
        return std::vector<std::int64_t>{};
    return in_one_transaction(
        pool, [&](Connection& db) -> std::expected<std::vector<std::int64_t>, DbError> {
            auto statement = db.prepare(kInsertActivity);
            if (!statement)
                return std::unexpected(std::move(statement.error()));
            BatchInsert rows(std::move(*statement));
            std::vector<std::int64_t> ids;
            ids.reserve(entries.size());
            for (const auto& entry : entries) {
                // The foreign-key retry reuses the same prepared statement and binds all six
                // values again.
                auto inserted = rows.insert(entry, true);
                if (!inserted && inserted.error().is_foreign_key_failure())
                    inserted = rows.insert(entry, false);
                if (!inserted)
                    return std::unexpected(std::move(inserted.error()));
                ids.push_back(inserted->last_insert_rowid);
            }
            // before_commit sees the ids, in entry order, while the transaction is still open. If
            // the commit then fails, these rows are rolled back.
            if (before_commit)
                before_commit(ids);
            return ids;
        });
}

std::expected<void, DbError> settle_activities(const DbPool& pool,
                                               std::span<const ActivityCorrection> corrections,
                                               std::span<const std::int64_t> withdrawn) {
    // With nothing to correct or withdraw, no connection is borrowed and no transaction begins.
    if (corrections.empty() && withdrawn.empty())
        return {};
    return in_one_transaction(pool, [&](Connection& db) -> std::expected<void, DbError> {
        // Corrections run before withdrawals, all in one transaction, so any failure rolls back
        // every update and delete made so far.
        for (const auto& correction : corrections) {
            if (auto done = db.execute(kCompleteActivity, stored_result(correction.result),
                                       correction.details, correction.id);
                !done)
                return std::unexpected(std::move(done.error()));
        }
        for (const std::int64_t id : withdrawn) {
            if (auto done = db.execute(kDeleteActivityRow, id); !done)
                return std::unexpected(std::move(done.error()));
        }
        return {};
    });
}

}  // namespace dovrel::storage
