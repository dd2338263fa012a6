#pragma once
// One result row of a query, copied out of SQLite, and the typed reading of its columns.
//
// A column is read by name (the first column of that name, compared exactly) or by position
// (0-based). Each reader accepts only the storage classes that fit its type and decodes NULL
// as the type's empty value, except the optional text, which gives nullopt:
//
//   type                        accepts           NULL gives
//   std::string                 TEXT              ""
//   std::optional<std::string>  TEXT              nullopt
//   std::int64_t                INTEGER           0
//   std::int32_t                INTEGER in range  0
//   bool                        INTEGER (non-zero is true)  false
//   Blob                        BLOB              empty
//
// A missing name fails with "no column found for name: NAME"; a value of another storage
// class (or an integer out of the 32-bit range) with
// "error occurred while decoding column \"NAME\": CAUSE" (by position, the index stands for
// the quoted name), the cause of an integer out of range being kOutOfRangeConversion.
// Rows are plain values: any thread, no connection held.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "storage/db_error.hpp"

namespace dovrel::storage {

using Blob = std::vector<std::uint8_t>;

inline constexpr std::string_view kOutOfRangeConversion =
    "out of range integral type conversion attempted";

// A value as SQLite stored it: NULL, INTEGER, REAL, TEXT or BLOB.
using Value = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

template <class T>
concept ColumnType = std::same_as<T, std::string> || std::same_as<T, std::optional<std::string>> ||
    std::same_as<T, std::int64_t> || std::same_as<T, std::int32_t> || std::same_as<T, bool> ||
    std::same_as<T, Blob>;

class Row {
  public:
    Row(std::shared_ptr<const std::vector<std::string>> columns, std::vector<Value> values);

    std::size_t size() const { return values_.size(); }
    const std::vector<std::string>& column_names() const { return *columns_; }
    const Value& value_at(std::size_t index) const { return values_.at(index); }

    template <ColumnType T>
    [[nodiscard]] std::expected<T, DbError> get(std::string_view name) const;

    template <ColumnType T>
    [[nodiscard]] std::expected<T, DbError> get_at(std::size_t index) const;

  private:
    std::shared_ptr<const std::vector<std::string>> columns_;
    std::vector<Value> values_;
};

// Reads the column `name` into `field` unless an earlier read has failed; a failure is kept
// in `failure`. A record reader calls it once per field and reports the first failure.
template <ColumnType T>
void read_column(const Row& row, std::string_view name, T& field, std::optional<DbError>& failure) {
    if (failure)
        return;
    auto value = row.get<T>(name);
    if (value)
        field = std::move(*value);
    else
        failure = std::move(value.error());
}

// The same by position, for a reader of a selection whose columns it knows by place.
template <ColumnType T>
void read_column_at(const Row& row, std::size_t index, T& field, std::optional<DbError>& failure) {
    if (failure)
        return;
    auto value = row.get_at<T>(index);
    if (value)
        field = std::move(*value);
    else
        failure = std::move(value.error());
}

}  // namespace dovrel::storage
