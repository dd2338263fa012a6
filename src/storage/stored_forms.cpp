/*
 * Turns ids, date-times and action types into their stored text by passing each value on to the
 * model's formatting and naming functions.
 */
#include "storage/stored_forms.hpp"

#include "model/union_names.hpp"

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

// Takes the `stored` form from the name entry of the action's current alternative.
std::string_view stored_action_type(const model::Action& action) {
    return model::variant_name_of(action).stored;
}

}  // namespace dovrel::storage
