#pragma once
// The row of a Delete that a kill cut off: written as done once the file was under its
// private name, it must be put right once the file is found whole again.
//
// Threading: any thread; borrows one pooled connection for its statement.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "model/date_time.hpp"
#include "storage/db_error.hpp"
#include "storage/pool.hpp"

namespace dovrel::storage {

// The id of the newest "delete" row of `file_path` that reads "success" and was written at
// `since` or later (the file's take to its private name: a row from before is an earlier
// delete of another file that had the name); none when there is no such row (the kill came
// before the row, or it was put right before).
[[nodiscard]] std::expected<std::optional<std::int64_t>, DbError> find_delete_logged_done(
    const DbPool& pool, std::string_view file_path, model::DateTime since);

}  // namespace dovrel::storage
