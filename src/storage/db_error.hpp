#pragma once
// The error value of the storage layer: what went wrong as a kind that callers branch on,
// SQLite's extended result code when the database itself refused something, and the display
// text that callers hand on unchanged (commands answer it to the page). Callers test the
// kind and the code through the predicates below, never by SQLite's numbers.

#include <string>
#include <string_view>

namespace dovrel::storage {

enum class DbErrorKind {
    Database,      // SQLite refused a statement or an open; `code` holds its result code
    PoolTimedOut,  // no pooled connection was free within the acquire time-out
    Column,        // a result column is missing or holds a value of another type
    StoredValue,   // a stored text that the model's reader refuses, or a value that the
                   // model's writer cannot store
    FileGone,      // the database's path no longer leads to the file the pool opened
    Other,         // everything else: the data folder, a statement text, the migrations' checks
};

struct DbError {
    DbErrorKind kind = DbErrorKind::Other;
    // SQLite's extended result code (e.g. 2067 for a UNIQUE failure, 787 for a foreign key)
    // when the kind is Database, else 0.
    int code = 0;
    // The whole display text, e.g. "error returned from database: (code: 14) unable to open
    // database file" or "pool timed out while waiting for an open connection".
    std::string message;

    // A FOREIGN KEY constraint failed (e.g. a log row naming a rule that is gone).
    bool is_foreign_key_failure() const;
    // A UNIQUE or PRIMARY KEY constraint failed (e.g. a folder path that is already listed).
    bool is_unique_failure() const;
    // The database stayed busy or locked (SQLITE_BUSY, SQLITE_LOCKED and their extended
    // codes) past the busy time-out.
    bool is_busy() const;
    bool is_pool_timeout() const { return kind == DbErrorKind::PoolTimedOut; }

    friend bool operator==(const DbError&, const DbError&) = default;
};

inline constexpr std::string_view kPoolTimedOut =
    "pool timed out while waiting for an open connection";

// "error returned from database: (code: N) message".
DbError database_error(int extended_code, std::string_view sqlite_message);

// A failure of the storage layer that is not SQLite's own (code 0).
DbError plain_error(std::string message, DbErrorKind kind = DbErrorKind::Other);

// The same error with `prefix` put before its text, e.g. "while executing migrations: ".
DbError with_prefix(std::string_view prefix, DbError error);

}  // namespace dovrel::storage
