#include "storage/activity_write.hpp"

#include "storage/statements_internal.hpp"
#include "storage/stored_forms.hpp"

namespace dovrel::storage {
namespace {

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
    if (!inserted && inserted.error().is_foreign_key_failure())
        inserted = insert(pool, std::nullopt, entry);
    if (!inserted)
        return std::unexpected(std::move(inserted.error()));
    return inserted->last_insert_rowid;
}

std::expected<void, DbError> correct_activity(const DbPool& pool, std::int64_t id,
                                              ActivityResult result, std::string_view details) {
    return done_or_error(pool.execute(kCompleteActivity, stored_result(result), details, id));
}

}  // namespace dovrel::storage
