#pragma once
// The stored forms of the table columns, for the writers and readers of every module.
//
//   ids of rules and folders   stored_id: 36 lower-case characters with hyphens
//   date-times                 stored_date_time: RFC 3339 with "+00:00"; sorts as text in
//                              time order for the years 0 to 9999
//   flags                      1 or 0 (bind a bool); read back as true for any non-zero
//   condition tree, actions    the compact JSON of model/rule_json.hpp
//   paths                      the path text exactly as given; nothing normalises it
// Pure functions and constants, any thread.

#include <string>
#include <string_view>

#include "model/rule.hpp"
#include "model/union_names.hpp"

namespace dovrel::storage {

// The identifier text of a rule or folder id.
std::string stored_id(const model::Uuid& id);

// The stored date-time text of `at` (e.g. "2024-05-06T10:20:30.123+00:00"), and of the
// current time: what watched_folders.created_at and activity_log.timestamp receive.
std::string stored_date_time(model::DateTime at);
std::string stored_now();

// watched_folders.mode: the only value the program writes.
inline constexpr std::string_view kFolderModeRealtime = "realtime";

// activity_log.result.
inline constexpr std::string_view kResultSuccess = "success";
inline constexpr std::string_view kResultError = "error";

// activity_log.action_type by the action's variant: "move", "copy", "rename", "delete",
// "groupby"; of one alternative, e.g. stored_action_type_of<model::Move>() is "move".
std::string_view stored_action_type(const model::Action& action);
template <class Alternative>
constexpr std::string_view stored_action_type_of() {
    return model::variant_name<model::Action, Alternative>().stored;
}

}  // namespace dovrel::storage
