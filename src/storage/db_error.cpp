/*
 * Builds the storage layer's error values and answers the predicates on them: database_error keeps
 * SQLite's extended code and also writes it into the text, plain_error sets the code to 0, and
 * with_prefix puts context before the existing text.
 */
#include "storage/db_error.hpp"

#include <sqlite3.h>

namespace dovrel::storage {

namespace {

// The primary result code is the low byte of an extended one.
int primary(int extended_code) {
    // For example, 2067 & 0xff gives 19, which is SQLITE_CONSTRAINT; is_busy compares through
    // this, so every extended busy or locked code matches too.
    return extended_code & 0xff;
}

}  // namespace

bool DbError::is_foreign_key_failure() const {
    return kind == DbErrorKind::Database && code == SQLITE_CONSTRAINT_FOREIGNKEY;
}

bool DbError::is_unique_failure() const {
    return kind == DbErrorKind::Database &&
           (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY);
}

bool DbError::is_busy() const {
    return kind == DbErrorKind::Database &&
           (primary(code) == SQLITE_BUSY || primary(code) == SQLITE_LOCKED);
}

DbError database_error(int extended_code, std::string_view sqlite_message) {
    std::string text = "error returned from database: (code: ";
    text += std::to_string(extended_code);
    text += ") ";
    text += sqlite_message;
    return DbError{DbErrorKind::Database, extended_code, std::move(text)};
}

DbError plain_error(std::string message, DbErrorKind kind) {
    return DbError{kind, 0, std::move(message)};
}

DbError with_prefix(std::string_view prefix, DbError error) {
    error.message.insert(0, prefix);
    return error;
}

}  // namespace dovrel::storage
