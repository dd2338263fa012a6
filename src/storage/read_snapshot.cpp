/*
 * Holds one pooled connection inside a read transaction: begin borrows it and runs BEGIN,
 * change_mark reads the data version and own-write count on it, and end commits and gives it back,
 * as the destructor does.
 */
#include "storage/read_snapshot.hpp"

#include <utility>
#include <variant>

#include "storage/statements_internal.hpp"

namespace dovrel::storage {

std::expected<ReadSnapshot, DbError> ReadSnapshot::begin(const DbPool& pool) {
    auto connection = pool.acquire();
    if (!connection)
        return std::unexpected(std::move(connection.error()));
    // On a failed BEGIN, `connection` is destroyed here and the borrowed connection goes back to
    // the pool.
    if (auto begun = (*connection)->execute(kBeginRead); !begun)
        return std::unexpected(std::move(begun.error()));
    return ReadSnapshot(std::move(*connection));
}

std::expected<ChangeMark, DbError> ReadSnapshot::change_mark() {
    auto rows = (*connection_)->fetch_all(kDataVersion);
    if (!rows)
        return std::unexpected(std::move(rows.error()));
    // Exactly one row of one column is expected; anything else counts as no version.
    if (rows->size() != 1 || rows->front().size() != 1)
        return std::unexpected(plain_error("PRAGMA data_version gave no version"));
    const Value& version = rows->front().value_at(0);
    const auto* number = std::get_if<std::int64_t>(&version);
    if (number == nullptr)
        return std::unexpected(plain_error("PRAGMA data_version gave no version"));
    return ChangeMark{
        .connection = connection_->serial(),
        .data_version = *number,
        .own_writes = (*connection_)->kept_table_writes(),
    };
}

ReadSnapshot::~ReadSnapshot() {
    end();
}

void ReadSnapshot::end() {
    // A moved-from or already ended snapshot has no connection, so calling end twice is harmless.
    if (!connection_)
        return;
    if ((*connection_)->in_transaction())
        (void)(*connection_)->execute(kEndRead);
    connection_.reset();
}

}  // namespace dovrel::storage
