#pragma once
// The row of a Delete that a kill cut off: written as done before the file was taken to its
// private name, it must be put right once the file is found whole again.
//
// Threading: any thread; borrows one pooled connection for its statement.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "storage/db_error.hpp"
#include "storage/pool.hpp"

namespace dovrel::storage {

// The id of the newest "delete" row of `file_path` that reads "success"; none when there is
// no such row (it was put right before, or the file was never logged as deleted).
[[nodiscard]] std::expected<std::optional<std::int64_t>, DbError> find_delete_logged_done(
    const DbPool& pool, std::string_view file_path);

}  // namespace dovrel::storage
