/*
 * Turns the variant values of a fetched row into the column types a caller asks for, by name or by
 * position. Row::get scans the shared column-name list alongside the values, while Row::get_at
 * indexes the values directly. Both hand the chosen Value to the decode specialization for the
 * requested type and wrap any mismatch text into a Column-kind DbError that names the column. Each
 * decode specialization maps NULL to its type's empty value and otherwise accepts one storage
 * class. The explicit instantiations at the end make the member templates usable from other files,
 * so a new ColumnType needs a decode specialization and its own two instantiation lines.
 */
#include "storage/row.hpp"

#include <limits>
#include <type_traits>

#include "util/quoted.hpp"

namespace dovrel::storage {

namespace {

// SQLite's name of a value's storage class.
std::string_view storage_class_name(const Value& value) {
    // The last branch covers Blob, the only alternative of Value that the four earlier tests
    // leave.
    return std::visit(
        [](const auto& held) -> std::string_view {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return "NULL";
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return "INTEGER";
            else if constexpr (std::is_same_v<T, double>)
                return "REAL";
            else if constexpr (std::is_same_v<T, std::string>)
                return "TEXT";
            else
                return "BLOB";
        },
        value);
}

// Builds the cause text for a value of the wrong storage class; e.g. expected "TEXT" with an
// integer found gives "mismatched types: expected TEXT, found INTEGER".
std::string mismatch(std::string_view expected, const Value& found) {
    std::string cause = "mismatched types: expected ";
    cause += expected;
    cause += ", found ";
    cause += storage_class_name(found);
    return cause;
}

// Declared but never defined, so only the specializations below can be used.
template <class T>
[[nodiscard]] std::expected<T, std::string> decode(const Value& value);

template <>
[[nodiscard]] std::expected<std::string, std::string> decode(const Value& value) {
    // NULL reads as empty text here, so a caller of this reader cannot tell NULL from ""; the
    // optional reader below keeps them apart.
    if (std::holds_alternative<std::monostate>(value))
        return std::string();
    if (const auto* text = std::get_if<std::string>(&value))
        return *text;
    return std::unexpected(mismatch("TEXT", value));
}

template <>
[[nodiscard]] std::expected<std::optional<std::string>, std::string> decode(const Value& value) {
    // NULL gives nullopt, while "" gives an engaged empty string.
    if (std::holds_alternative<std::monostate>(value))
        return std::optional<std::string>();
    if (const auto* text = std::get_if<std::string>(&value))
        return std::optional<std::string>(*text);
    return std::unexpected(mismatch("TEXT", value));
}

template <>
[[nodiscard]] std::expected<std::int64_t, std::string> decode(const Value& value) {
    if (std::holds_alternative<std::monostate>(value))
        return std::int64_t{0};
    if (const auto* number = std::get_if<std::int64_t>(&value))
        return *number;
    return std::unexpected(mismatch("INTEGER", value));
}

template <>
[[nodiscard]] std::expected<std::int32_t, std::string> decode(const Value& value) {
    // NULL reads as 0, as for the 64-bit reader.
    if (std::holds_alternative<std::monostate>(value))
        return std::int32_t{0};
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
        // Truncating would hand on a different number than the one stored.
        if (*number < std::numeric_limits<std::int32_t>::min() ||
            *number > std::numeric_limits<std::int32_t>::max())
            return std::unexpected(std::string(kOutOfRangeConversion));
        // E.g. 2147483648 fails the test above, while 2147483647 passes and is cast unchanged.
        return static_cast<std::int32_t>(*number);
    }
    // REAL is refused as well, even a whole number such as 3.0, because only the INTEGER
    // alternative is tested.
    return std::unexpected(mismatch("INTEGER", value));
}

template <>
[[nodiscard]] std::expected<bool, std::string> decode(const Value& value) {
    if (std::holds_alternative<std::monostate>(value))
        return false;
    // Any non-zero integer is true, e.g. 2 or -1; TEXT such as "1" or REAL 1.0 is a mismatch
    // reported as expecting BOOLEAN.
    if (const auto* number = std::get_if<std::int64_t>(&value))
        return *number != 0;
    return std::unexpected(mismatch("BOOLEAN", value));
}

template <>
[[nodiscard]] std::expected<Blob, std::string> decode(const Value& value) {
    if (std::holds_alternative<std::monostate>(value))
        return Blob();
    if (const auto* bytes = std::get_if<Blob>(&value))
        return *bytes;
    return std::unexpected(mismatch("BLOB", value));
}

// Prefixes the decode cause with the column label, which get passes quoted and get_at as the bare
// index; e.g. "error occurred while decoding column 3: mismatched types: expected TEXT, found
// REAL".
DbError decoding_error(std::string_view column, std::string_view cause) {
    std::string text = "error occurred while decoding column ";
    text += column;
    text += ": ";
    text += cause;
    return plain_error(std::move(text), DbErrorKind::Column);
}

}  // namespace

Row::Row(std::shared_ptr<const std::vector<std::string>> columns, std::vector<Value> values)
    : columns_(std::move(columns)), values_(std::move(values)) {}

template <ColumnType T>
std::expected<T, DbError> Row::get(std::string_view name) const {
    const auto& names = *columns_;
    // Bounded by both sizes, so a name that sits past the last value is never read; the first
    // matching name wins, and a later column of the same name is never reached.
    for (std::size_t i = 0; i < names.size() && i < values_.size(); ++i) {
        if (names[i] != name)
            continue;
        auto decoded = decode<T>(values_[i]);
        if (!decoded)
            return std::unexpected(decoding_error(util::quoted(name), decoded.error()));
        return std::move(*decoded);
    }
    // Reached both for an unknown name and for a name found only beyond the last value.
    return std::unexpected(
        plain_error("no column found for name: " + std::string(name), DbErrorKind::Column));
}

template <ColumnType T>
std::expected<T, DbError> Row::get_at(std::size_t index) const {
    // E.g. index 5 on a row of 5 values gives "no column at index 5: the row has 5 columns".
    if (index >= values_.size())
        return std::unexpected(plain_error("no column at index " + std::to_string(index) +
                                               ": the row has " + std::to_string(values_.size()) +
                                               " columns",
                                           DbErrorKind::Column));
    auto decoded = decode<T>(values_[index]);
    if (!decoded)
        return std::unexpected(decoding_error(std::to_string(index), decoded.error()));
    return std::move(*decoded);
}

template std::expected<std::string, DbError> Row::get(std::string_view) const;
template std::expected<std::optional<std::string>, DbError> Row::get(std::string_view) const;
template std::expected<std::int64_t, DbError> Row::get(std::string_view) const;
template std::expected<std::int32_t, DbError> Row::get(std::string_view) const;
template std::expected<bool, DbError> Row::get(std::string_view) const;
template std::expected<Blob, DbError> Row::get(std::string_view) const;
template std::expected<std::string, DbError> Row::get_at(std::size_t) const;
template std::expected<std::optional<std::string>, DbError> Row::get_at(std::size_t) const;
template std::expected<std::int64_t, DbError> Row::get_at(std::size_t) const;
template std::expected<std::int32_t, DbError> Row::get_at(std::size_t) const;
template std::expected<bool, DbError> Row::get_at(std::size_t) const;
template std::expected<Blob, DbError> Row::get_at(std::size_t) const;

}  // namespace dovrel::storage
