#pragma once
// DbPool: the shared pool of SQLite connections on the one database file.
//
// Threading contract: every DbPool member is thread-safe; copies of a DbPool are cheap and
// share one pool, which lives while any copy or any borrowed connection does. A borrowed
// connection (PooledConnection) belongs to the borrower: it is used on the borrower's thread,
// one thread at a time, and goes back to the pool when the guard is destroyed. There is no
// thread per connection; statements run on the thread that borrowed. One background thread
// per pool closes idle connections whose idle or lifetime limit has passed.
//
// Limits: at most `max_connections` are open at once, opened only on demand. A borrower that
// finds them all in use waits, in order of arrival, up to `acquire_timeout`, then fails with
// "pool timed out while waiting for an open connection". A connection idle longer than
// `idle_timeout`, or alive longer than `max_lifetime`, is closed instead of handed out (the
// lifetime is checked when it is given back and when it is taken, never while lent out).
// A connection given back with a transaction still open is closed, which rolls it back.
//
// The pool stays on the file it opened: once the path no longer leads to it (removed,
// replaced, moved away; compared by device and inode), acquire fails with the kind FileGone
// and the text "the database \"<path>\" is no longer the file the program opened: it was
// removed or replaced", until the same file is at the path again.
//
// The pool closes its connections when the last copy of the handle and the last borrowed
// connection have gone; what after_last_close was given runs then, on that thread, once
// every connection is closed.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "storage/db_error.hpp"
#include "storage/row.hpp"
#include "storage/sqlite.hpp"

namespace dovrel::storage {

struct PoolOptions {
    std::size_t max_connections = 5;
    std::chrono::milliseconds acquire_timeout{30'000};
    std::chrono::milliseconds idle_timeout{600'000};
    std::chrono::milliseconds max_lifetime{1'800'000};
    // How long each connection waits for a lock another connection holds before its statement
    // fails as busy (Connection::open).
    std::chrono::milliseconds busy_timeout{kBusyTimeoutMs};
};

namespace detail {
struct PoolState;
struct PoolEntry;
}  // namespace detail

// A connection borrowed from the pool; gives it back when destroyed.
class PooledConnection {
  public:
    PooledConnection(PooledConnection&& other) noexcept;
    PooledConnection& operator=(PooledConnection&& other) noexcept;
    PooledConnection(const PooledConnection&) = delete;
    PooledConnection& operator=(const PooledConnection&) = delete;
    ~PooledConnection();

    Connection& operator*() const;
    Connection* operator->() const;

    // Tells this connection from every other that the pool has opened: 1 for the first, one
    // more for each after it, never reused while the pool lives.
    std::uint64_t serial() const;

  private:
    friend class DbPool;
    PooledConnection(std::shared_ptr<detail::PoolState> pool,
                     std::unique_ptr<detail::PoolEntry> entry);
    void give_back();

    std::shared_ptr<detail::PoolState> pool_;
    std::unique_ptr<detail::PoolEntry> entry_;
};

class DbPool {
  public:
    // Creates the pool on `file` and at once opens one connection (creating the file when
    // missing) and puts it in the idle queue, so a file that cannot be opened fails here
    // with SQLite's error.
    [[nodiscard]] static std::expected<DbPool, DbError> open(std::filesystem::path file,
                                                             PoolOptions options);

    // Borrows a connection: an idle one, a newly opened one while fewer than the maximum are
    // open, else the next one given back (first come, first served). Fails with kPoolTimedOut
    // after the acquire time-out, or with SQLite's error when a new connection cannot be
    // opened.
    [[nodiscard]] std::expected<PooledConnection, DbError> acquire() const;

    // One statement on a connection borrowed for just that statement; values are bound to
    // the positional parameters in order.
    template <class... Args>
    [[nodiscard]] std::expected<ExecuteResult, DbError> execute(std::string_view sql,
                                                                const Args&... args) const {
        auto connection = acquire();
        if (!connection)
            return std::unexpected(std::move(connection.error()));
        return (*connection)->execute(sql, args...);
    }
    template <class... Args>
    [[nodiscard]] std::expected<std::vector<Row>, DbError> fetch_all(std::string_view sql,
                                                                     const Args&... args) const {
        auto connection = acquire();
        if (!connection)
            return std::unexpected(std::move(connection.error()));
        return (*connection)->fetch_all(sql, args...);
    }

    // Observations for tests and diagnostics; each is a snapshot that may be stale at once.
    std::size_t size() const;         // connections open or being opened
    std::size_t num_idle() const;     // open and waiting in the idle queue
    std::size_t num_waiting() const;  // borrowers waiting for a connection

    // `step` runs once the pool has closed its last connection (replacing an earlier step).
    // Thread-safe.
    void after_last_close(std::function<void()> step) const;

  private:
    explicit DbPool(std::shared_ptr<detail::PoolState> state);

    std::shared_ptr<detail::PoolState> state_;
};

}  // namespace dovrel::storage
