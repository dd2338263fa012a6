#include "storage/removal_rows.hpp"

#include "storage/activity_table.hpp"
#include "storage/stored_forms.hpp"

namespace dovrel::storage {
namespace {

// Binds: file_path, the action type, the success result, the earliest time. The stored
// date-times sort as text in time order.
constexpr std::string_view kNewestDeleteDone =
    "SELECT max(id) FROM activity_log WHERE file_path = ? AND action_type = ? AND result = ? "
    "AND timestamp >= ?";

}  // namespace

std::expected<std::optional<std::int64_t>, DbError> find_delete_logged_done(
    const DbPool& pool, std::string_view file_path, model::DateTime since) {
    auto rows = pool.fetch_all(kNewestDeleteDone, file_path, stored_action_type_of<model::Delete>(),
                               stored_result(ActivityResult::Success), stored_date_time(since));
    if (!rows)
        return std::unexpected(std::move(rows.error()));
    if (rows->empty())
        return std::nullopt;
    const auto* id = std::get_if<std::int64_t>(&rows->front().value_at(0));
    return id != nullptr ? std::optional(*id) : std::nullopt;
}

}  // namespace dovrel::storage
