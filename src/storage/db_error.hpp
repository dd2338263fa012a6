#pragma once
// The error value of the storage layer: the display text that callers hand on unchanged
// (commands answer it to the page), and SQLite's extended result code when the database
// itself refused something.

#include <string>
#include <string_view>

namespace dovrel::storage {

struct DbError {
    // SQLite's extended result code (e.g. 2067 for a UNIQUE failure, 787 for a foreign key)
    // when the error came from the database, else 0.
    int code = 0;
    // The whole display text, e.g. "error returned from database: (code: 14) unable to open
    // database file" or "pool timed out while waiting for an open connection".
    std::string message;
    friend bool operator==(const DbError&, const DbError&) = default;
};

inline constexpr std::string_view kPoolTimedOut =
    "pool timed out while waiting for an open connection";

// "error returned from database: (code: N) message".
DbError database_error(int extended_code, std::string_view sqlite_message);

// A failure of the storage layer that is not SQLite's own (code 0).
DbError plain_error(std::string message);

// The same error with `prefix` put before its text, e.g. "while executing migrations: ".
DbError with_prefix(std::string_view prefix, DbError error);

}  // namespace dovrel::storage
