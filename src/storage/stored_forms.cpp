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

}  // namespace dovrel::storage
