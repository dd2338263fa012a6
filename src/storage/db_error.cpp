#include "storage/db_error.hpp"

namespace dovrel::storage {

DbError database_error(int extended_code, std::string_view sqlite_message) {
    std::string text = "error returned from database: (code: ";
    text += std::to_string(extended_code);
    text += ") ";
    text += sqlite_message;
    return DbError{extended_code, std::move(text)};
}

DbError plain_error(std::string message) {
    return DbError{0, std::move(message)};
}

DbError with_prefix(std::string_view prefix, DbError error) {
    error.message.insert(0, prefix);
    return error;
}

}  // namespace dovrel::storage
