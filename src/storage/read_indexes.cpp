/*
 * Creates the activity log's timestamp index on the connection, passing any database error back
 * unchanged.
 */
#include "storage/read_indexes.hpp"

namespace dovrel::storage {

std::expected<void, DbError> ensure_read_indexes(Connection& connection) {
    auto made = connection.execute(kCreateActivityTimestampIndex);
    if (!made)
        return std::unexpected(std::move(made.error()));
    return {};
}

}  // namespace dovrel::storage
