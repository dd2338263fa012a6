#include "storage/read_snapshot.hpp"

#include <utility>

#include "storage/statements_internal.hpp"

namespace dovrel::storage {

std::expected<ReadSnapshot, DbError> ReadSnapshot::begin(const DbPool& pool) {
    auto connection = pool.acquire();
    if (!connection)
        return std::unexpected(std::move(connection.error()));
    if (auto begun = (*connection)->execute(kBeginRead); !begun)
        return std::unexpected(std::move(begun.error()));
    return ReadSnapshot(std::move(*connection));
}

ReadSnapshot::~ReadSnapshot() {
    end();
}

void ReadSnapshot::end() {
    if (!connection_)
        return;
    if ((*connection_)->in_transaction())
        (void)(*connection_)->execute(kEndRead);
    connection_.reset();
}

}  // namespace dovrel::storage
