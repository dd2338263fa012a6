#pragma once
// Indexes that keep the program's reads from growing with its tables, made at every start
// beside the recorded migrations rather than as one of them.
//
// The migrations stay exactly as they were recorded: a database that holds a migration its
// program does not know is refused, so a new migration would lock out every older build.
// An index made with CREATE INDEX IF NOT EXISTS is none of that bookkeeping; an older build
// opens such a database and keeps the index up to date without knowing of it. No statement
// text changes: SQLite picks the index by itself where it serves, and the answers stay
// those of the statements as written.

#include <expected>
#include <string_view>

#include "storage/db_error.hpp"
#include "storage/sqlite.hpp"

namespace dovrel::storage {

// Serves "ORDER BY timestamp DESC LIMIT 100" of the Activity Log's read by walking the
// newest 100 entries, instead of reading and sorting the whole log. It compares as the
// column does (binary), so the order it gives is the statement's own.
inline constexpr std::string_view kCreateActivityTimestampIndex =
    "CREATE INDEX IF NOT EXISTS activity_log_by_timestamp ON activity_log (timestamp)";

// Creates each missing index on `connection`, whose schema the migrations have brought up
// to date; an index already there is left alone, and then nothing is written. Fails with
// the database's error (the file read-only, locked past the busy time-out): the caller
// decides, since every read gives the same answer without the index, only slower.
[[nodiscard]] std::expected<void, DbError> ensure_read_indexes(Connection& connection);

}  // namespace dovrel::storage
