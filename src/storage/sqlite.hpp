#pragma once
// A thin RAII layer over SQLite's C API: one connection, its prepared statements, positional
// binding and the copying of result rows.
//
// Threading: a Connection and the Statements it prepared are used by one thread at a time
// (they may move between threads in between, as the pool hands them out); the connection is
// opened in SQLite's multi-thread mode, so nothing else serialises its calls.
//
// Every failure is a DbError whose text reads "error returned from database: (code: N) M"
// with SQLite's extended result code N and its message M.

#include <chrono>
#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/db_error.hpp"
#include "storage/row.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace dovrel::storage {

// Settings of every connection (apart from these, SQLite's defaults apply: rollback journal,
// synchronous FULL, the build's page size).
inline constexpr int kBusyTimeoutMs = 5'000;
inline constexpr std::size_t kStatementCacheCapacity = 100;

// The tables whose contents the engine keeps between files: every connection counts the rows
// it changes in them (Connection::kept_table_writes).
inline constexpr std::string_view kKeptTables[] = {"rules", "watched_folders"};

// The error SQLite gives for the result code `extended_code`, with its own text for it (e.g.
// "error returned from database: (code: 13) database or disk is full"): for a failure found
// without a statement, the one that a statement meeting it would give.
DbError sqlite_error(int extended_code);

// What a statement that returns no rows did.
struct ExecuteResult {
    std::int64_t rows_affected = 0;
    std::int64_t last_insert_rowid = 0;
};

namespace detail {
struct ConnectionState;
}

// A prepared statement. Parameters are 1-based, as in SQL's "?" order. A statement prepared
// through Connection::prepare goes back to its connection's cache when destroyed (reset, its
// bindings cleared), so it must not outlive that connection.
class Statement {
  public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    [[nodiscard]] std::expected<void, DbError> bind(int index, std::nullptr_t);
    [[nodiscard]] std::expected<void, DbError> bind(int index, std::int64_t value);
    [[nodiscard]] std::expected<void, DbError> bind(int index, int value) {
        return bind(index, static_cast<std::int64_t>(value));
    }
    // Stored as 1 or 0. Only a real bool chooses this overload (no pointer-to-bool decay).
    template <std::same_as<bool> B>
    [[nodiscard]] std::expected<void, DbError> bind(int index, B value) {
        return bind(index, static_cast<std::int64_t>(value ? 1 : 0));
    }
    [[nodiscard]] std::expected<void, DbError> bind(int index, double value);
    [[nodiscard]] std::expected<void, DbError> bind(int index, std::string_view text);
    [[nodiscard]] std::expected<void, DbError> bind(int index, const char* text) {
        return bind(index, std::string_view(text));
    }
    [[nodiscard]] std::expected<void, DbError> bind(int index, const std::string& text) {
        return bind(index, std::string_view(text));
    }
    // NULL when empty.
    [[nodiscard]] std::expected<void, DbError> bind(int index,
                                                    const std::optional<std::string>& text);
    [[nodiscard]] std::expected<void, DbError> bind(int index, std::span<const std::uint8_t> bytes);
    [[nodiscard]] std::expected<void, DbError> bind(int index, const Blob& bytes) {
        return bind(index, std::span<const std::uint8_t>(bytes));
    }

    // Binds the values to the parameters 1, 2, ... in order; stops at the first failure.
    template <class... Args>
    [[nodiscard]] std::expected<void, DbError> bind_all(const Args&... args) {
        std::expected<void, DbError> result;
        if constexpr (sizeof...(Args) > 0) {
            int index = 0;
            (void)((result = bind(++index, args), result.has_value()) && ...);
        }
        return result;
    }

    // Runs the statement to its end and copies every row out.
    [[nodiscard]] std::expected<std::vector<Row>, DbError> fetch_all();
    // Steps the statement once and copies that row out; nullopt once it has no more. Rows
    // are read one at a time, so a reader that stops early reads nothing beyond. The first
    // call starts the statement with the values bound before; it then stays at its row, and
    // holds its read of the database, until the next call, fetch_all, execute, or its return
    // to the cache. After nullopt or a failure it is reset: a further call starts it anew.
    [[nodiscard]] std::expected<std::optional<Row>, DbError> next_row();
    // Runs the statement to its end, discarding rows; reports the changes it made.
    [[nodiscard]] std::expected<ExecuteResult, DbError> execute();

  private:
    friend class Connection;
    Statement(sqlite3_stmt* stmt, detail::ConnectionState* owner, std::string sql);

    sqlite3_stmt* stmt_ = nullptr;
    detail::ConnectionState* owner_ = nullptr;
    std::string sql_;  // the cache key
    // The column names, shared by the rows that next_row copies out.
    std::shared_ptr<const std::vector<std::string>> columns_;
};

class Connection {
  public:
    // Opens the database file at `path` for reading and writing, creating it when missing, by
    // the path itself (never as a "file:" URI, whatever SQLite's build defaults: a "%" or "?"
    // in the path names just that file), then turns on extended result codes, sets the busy
    // time-out (`busy_timeout`) and runs "PRAGMA foreign_keys = ON". Fails with SQLite's
    // error, e.g. code 14 "unable to open database file".
    [[nodiscard]] static std::expected<Connection, DbError> open(
        const std::filesystem::path& path,
        std::chrono::milliseconds busy_timeout = std::chrono::milliseconds(kBusyTimeoutMs));

    // Opens the existing file at `path` for reading only, to look at it without changing it:
    // SQLite writes nothing to the file through this connection, not even the rollback of a
    // hot journal (a read then fails with code 776, SQLITE_READONLY_ROLLBACK) or a checkpoint
    // of a write-ahead log when it closes. Extended result codes and the busy time-out, as
    // in open.
    [[nodiscard]] static std::expected<Connection, DbError> open_read_only(
        const std::filesystem::path& path,
        std::chrono::milliseconds busy_timeout = std::chrono::milliseconds(kBusyTimeoutMs));

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // A statement from this connection's cache of up to 100, compiled on first use. `sql` is
    // one statement; text after it is refused.
    [[nodiscard]] std::expected<Statement, DbError> prepare(std::string_view sql);

    // Runs every statement of a script in order (comments and blank text allowed), discarding
    // rows; stops at the first failure. Script statements bypass the cache.
    [[nodiscard]] std::expected<void, DbError> execute_script(std::string_view sql);

    // prepare + bind_all + execute / fetch_all.
    template <class... Args>
    [[nodiscard]] std::expected<ExecuteResult, DbError> execute(std::string_view sql,
                                                                const Args&... args) {
        auto statement = prepare(sql);
        if (!statement)
            return std::unexpected(std::move(statement.error()));
        if (auto bound = statement->bind_all(args...); !bound)
            return std::unexpected(std::move(bound.error()));
        return statement->execute();
    }
    template <class... Args>
    [[nodiscard]] std::expected<std::vector<Row>, DbError> fetch_all(std::string_view sql,
                                                                     const Args&... args) {
        auto statement = prepare(sql);
        if (!statement)
            return std::unexpected(std::move(statement.error()));
        if (auto bound = statement->bind_all(args...); !bound)
            return std::unexpected(std::move(bound.error()));
        return statement->fetch_all();
    }

    // Whether the main schema has the table `table` and, when `column` is given, that column
    // in it: answered from the schema that SQLite has read (reading it first when it has not),
    // without a statement to compile. Fails with SQLite's error when the schema cannot be read
    // (e.g. code 11 for a damaged one, 26 for a file that is not a database).
    [[nodiscard]] std::expected<bool, DbError> has_column(
        std::string_view table, std::optional<std::string_view> column = std::nullopt);

    // The first bytes of the database file (up to `count`) and the file's size, read through
    // the file the connection holds open, past its cache and its locks: for a look at SQLite's
    // own header. nullopt when they cannot be read.
    struct FileStart {
        std::string bytes;
        std::int64_t size = 0;
    };
    [[nodiscard]] std::optional<FileStart> file_start(std::size_t count);

    // True while a transaction is open (SQLite is not in autocommit mode).
    bool in_transaction() const;

    // How many rows of the kKeptTables this connection has inserted, updated or deleted
    // since it was opened, counted as each statement changes them (a change later rolled back
    // counts too). SQLite's update hook does the counting, so what it does not report is not
    // counted: the rows that a DELETE without WHERE erases at once from a table that no
    // foreign key points at (of the two, only watched_folders; nothing in the program does
    // that). Together with "PRAGMA data_version", which tells of the commits of every other
    // connection, it says whether those tables may have changed since an earlier look.
    std::uint64_t kept_table_writes() const;

    // The connection's latest error as a DbError.
    DbError last_error() const;

  private:
    explicit Connection(std::unique_ptr<detail::ConnectionState> state);

    std::unique_ptr<detail::ConnectionState> state_;
};

}  // namespace dovrel::storage
