#include "storage/stored_forms.hpp"

#include <type_traits>

namespace dovrel::storage {

std::string stored_id(const model::Uuid& id) {
    return model::format_uuid(id);
}

std::string stored_date_time(model::DateTime at) {
    return model::format_date_time_db(at);
}

std::string stored_now() {
    return model::format_date_time_db(model::now_utc());
}

std::string_view stored_action_type(const model::Action& action) {
    return std::visit(
        [](const auto& variant) -> std::string_view {
            using T = std::decay_t<decltype(variant)>;
            if constexpr (std::is_same_v<T, model::Move>)
                return "move";
            else if constexpr (std::is_same_v<T, model::Copy>)
                return "copy";
            else if constexpr (std::is_same_v<T, model::Rename>)
                return "rename";
            else if constexpr (std::is_same_v<T, model::Delete>)
                return "delete";
            else
                return "groupby";
        },
        action);
}

std::expected<StoredRuleRow, DbError> read_rule_row(const Row& row) {
    StoredRuleRow out;
    std::optional<DbError> failure;
    read_column(row, "conditions", out.conditions, failure);
    read_column(row, "actions", out.actions, failure);
    read_column(row, "id", out.id, failure);
    read_column(row, "created_at", out.created_at, failure);
    read_column(row, "modified_at", out.modified_at, failure);
    read_column(row, "enabled", out.enabled, failure);
    read_column(row, "folder_id", out.folder_id, failure);
    read_column(row, "name", out.name, failure);
    read_column(row, "priority", out.priority, failure);
    if (failure)
        return std::unexpected(std::move(*failure));
    return out;
}

}  // namespace dovrel::storage
