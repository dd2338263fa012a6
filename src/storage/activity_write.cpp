#include "storage/activity_write.hpp"

#include "storage/statements_internal.hpp"
#include "storage/stored_forms.hpp"

namespace dovrel::storage {
namespace {

std::expected<ExecuteResult, DbError> insert(Connection& connection,
                                             const std::optional<std::string>& rule_id,
                                             const NewActivity& entry) {
    return connection.execute(kInsertActivity, rule_id, entry.file_path, entry.action_type,
                              stored_result(entry.result), entry.details,
                              stored_date_time(entry.timestamp));
}

}  // namespace

std::expected<PendingActivity, DbError> PendingActivity::begin(const DbPool& pool,
                                                               const NewActivity& entry) {
    auto connection = pool.acquire();
    if (!connection)
        return std::unexpected(std::move(connection.error()));
    if (auto begun = (*connection)->execute(kBeginWrite); !begun)
        return std::unexpected(std::move(begun.error()));
    auto inserted = insert(**connection, stored_rule_id(entry.rule_id), entry);
    if (!inserted && inserted.error().is_foreign_key_failure())
        inserted = insert(**connection, std::nullopt, entry);
    if (!inserted) {
        if ((*connection)->in_transaction())
            (void)(*connection)->execute(kRollback);
        return std::unexpected(std::move(inserted.error()));
    }
    return PendingActivity(std::move(*connection), inserted->last_insert_rowid);
}

PendingActivity::~PendingActivity() {
    if (connection_ && (*connection_)->in_transaction())
        (void)(*connection_)->execute(kRollback);
}

std::expected<void, DbError> PendingActivity::complete(ActivityResult result,
                                                       std::string_view details,
                                                       model::DateTime timestamp) {
    if (!connection_ || !(*connection_)->in_transaction())
        return std::unexpected(plain_error("the activity row is no longer pending"));
    return done_or_error((*connection_)
                             ->execute(kCompleteActivity, stored_result(result), details,
                                       stored_date_time(timestamp), id_));
}

std::expected<void, DbError> PendingActivity::commit() {
    if (!connection_ || !(*connection_)->in_transaction())
        return std::unexpected(plain_error("the activity row is no longer pending"));
    auto committed = (*connection_)->execute(kCommitWrite);
    if (!committed)
        return std::unexpected(std::move(committed.error()));
    connection_.reset();
    return {};
}

std::expected<void, DbError> correct_activity(const DbPool& pool, std::int64_t id,
                                              ActivityResult result, std::string_view details,
                                              model::DateTime timestamp) {
    return done_or_error(pool.execute(kCompleteActivity, stored_result(result), details,
                                      stored_date_time(timestamp), id));
}

}  // namespace dovrel::storage
