#pragma once
// ReadSnapshot: several reads that see the database as it stood at one moment, made on one
// borrowed connection inside one read transaction. Besides the consistent view, a run of
// reads pays for taking and dropping the file's shared lock once instead of once each.
//
// The transaction is deferred ("BEGIN"): it takes the shared lock at the first read and
// writes nothing; ending it ("COMMIT") drops the lock. Hold a snapshot only around reads that
// belong together, never across a write of one's own (it would wait on itself) or any other
// wait: a writer's commit waits while the lock is held.
//
// Threading: like the connection it holds, used by one thread at a time.

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>

#include "storage/db_error.hpp"
#include "storage/pool.hpp"
#include "storage/sqlite.hpp"

namespace dovrel::storage {

// Where the kept tables (sqlite.hpp, kKeptTables) stood when a snapshot looked: the pooled
// connection it read on, SQLite's "PRAGMA data_version" on it (changed by every commit of
// any other connection, in this process or another) and the rows of those tables that the
// connection itself had changed. Two marks of one pool that are equal were taken with no
// change to those tables in between; unequal marks say nothing (any commit of another
// connection, of any table, changes the data version).
struct ChangeMark {
    std::uint64_t connection = 0;  // PooledConnection::serial, never 0
    std::int64_t data_version = 0;
    std::uint64_t own_writes = 0;
    friend bool operator==(const ChangeMark&, const ChangeMark&) = default;
};

class ReadSnapshot {
  public:
    // Borrows a connection and begins the transaction; fails with the pool's error (e.g. its
    // time-out) or SQLite's.
    [[nodiscard]] static std::expected<ReadSnapshot, DbError> begin(const DbPool& pool);

    ReadSnapshot(ReadSnapshot&& other) noexcept
        : connection_(std::exchange(other.connection_, std::nullopt)) {}
    ReadSnapshot& operator=(ReadSnapshot&&) = delete;
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;
    // Ends the snapshot if end() was not called.
    ~ReadSnapshot();

    // The connection to read on, until end().
    Connection& connection() { return **connection_; }

    // The mark of what this snapshot sees; when it is the snapshot's first read, the
    // snapshot's view starts with it. Fails with SQLite's error.
    [[nodiscard]] std::expected<ChangeMark, DbError> change_mark();

    // Ends the transaction and gives the connection back. A transaction that cannot be ended
    // is rolled back by the pool, which closes a connection given back inside one.
    void end();

  private:
    explicit ReadSnapshot(PooledConnection connection) : connection_(std::move(connection)) {}

    std::optional<PooledConnection> connection_;
};

}  // namespace dovrel::storage
