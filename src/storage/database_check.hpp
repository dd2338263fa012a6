#pragma once
// The look that the start takes at an existing "dovrel.db" before anything is written to it,
// so that a damaged file stops the start and stays as it was, instead of taking actions whose
// rows can then be neither read nor undone.
//
// Threading contract: blocks the calling thread; any thread, but only while no other
// connection of this process writes the file (the start runs check_database_file before the
// pool opens, check_header_and_schema on its first connection before anything is written).

#include <expected>
#include <filesystem>

#include "storage/db_error.hpp"
#include "storage/sqlite.hpp"

namespace dovrel::storage {

// Looks at `file` before the program opens it, without changing it:
//   1. "PRAGMA quick_check", one pass over every page;
//   2. the file's size against the pages its header counts (but for a write-ahead log);
//   3. for each built-in migration that `schema_migrations` records, the tables and columns
//      it makes (Migration::makes).
// Fails with "\"<file>\" is damaged: " and the cause: quick_check's first finding (e.g. "Page
// 21: btreeInitPage() returns error code 11"), SQLite's error when the file cannot be read
// for damage ("error returned from database: (code: 11) database disk image is malformed"),
// "the file is cut short: 5000 bytes of 8192", "the table activity_log is missing" or "the
// column is_undone of the table activity_log is missing".
// A file that a write cut short left with a hot journal is looked at as it will be once the
// journal is rolled back: a copy of both is rolled back in a temporary folder and looked at
// there, so that a refused file keeps its journal too.
// Passes, leaving the failure to the opening and the migrations that meet it next, when there
// is nothing to look at (no file, an empty one) or the file cannot be read for another
// reason (it is not a database, it stays locked, a copy cannot be made).
[[nodiscard]] std::expected<void, DbError> check_database_file(const std::filesystem::path& file);

// Steps 2 and 3 alone, on an open connection to `file`: the look of a start after a clean end
// (storage/clean_end.hpp), on the pool's first connection before anything is written. Fails
// with the same "is damaged" text; passes when the file cannot be read for another reason.
[[nodiscard]] std::expected<void, DbError> check_header_and_schema(
    Connection& connection, const std::filesystem::path& file);

// Step 1 alone, on an open connection to `file` (the pool's, while the program runs: the
// look after the window is up, when the start trusted a clean end). Fails with the same
// "is damaged" text, or with SQLite's error when the pages could not be read for another
// reason (busy past the time-out).
[[nodiscard]] std::expected<void, DbError> check_every_page(Connection& connection,
                                                            const std::filesystem::path& file);

}  // namespace dovrel::storage
