/*
 * Wraps the SQLite C API in Connection and Statement objects that give DbError values instead of
 * result codes. A Connection owns a ConnectionState that holds the sqlite3 handle, a
 * most-recently-used list of idle prepared statements and a counter fed by the update hook.
 * Connection::prepare takes a statement from that list or prepares a new one. When a Statement is
 * destroyed, it returns its statement to the list, reset and with its bindings cleared; statements
 * run by execute_script have no owner and are finalised instead. Results leave SQLite as Row
 * values copied column by column, so they outlive the statement.
 */
#include "storage/sqlite.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <list>
#include <utility>

namespace dovrel::storage {

namespace detail {

struct ConnectionState {
    sqlite3* db = nullptr;
    // Rows of the tables the engine keeps between files that this connection has changed.
    std::uint64_t kept_table_writes = 0;
    // Prepared statements not in use, the most recently used first.
    std::list<std::pair<std::string, sqlite3_stmt*>> cache;

    ConnectionState() = default;
    ConnectionState(const ConnectionState&) = delete;
    ConnectionState& operator=(const ConnectionState&) = delete;
    // The cached statements are finalised before the handle is closed, because sqlite3_close
    // refuses a handle that still has unfinalised statements.
    ~ConnectionState() {
        for (auto& entry : cache)
            sqlite3_finalize(entry.second);
        sqlite3_close(db);
    }

    // After the reset and the cleared bindings, the next user starts before the first row with
    // every parameter NULL. The entry goes to the front, and once the list holds more than
    // kStatementCacheCapacity entries, the least recently used one at the back is finalised.
    void give_back(sqlite3_stmt* stmt, std::string sql) {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        cache.emplace_front(std::move(sql), stmt);
        if (cache.size() > kStatementCacheCapacity) {
            sqlite3_finalize(cache.back().second);
            cache.pop_back();
        }
    }

    // The entry is removed while its statement is out, so two Statements never share one
    // sqlite3_stmt; the same text prepared twice at once gets a fresh statement the second time,
    // and both return to the list later.
    sqlite3_stmt* take(std::string_view sql) {
        for (auto it = cache.begin(); it != cache.end(); ++it) {
            if (it->first == sql) {
                sqlite3_stmt* stmt = it->second;
                cache.erase(it);
                return stmt;
            }
        }
        return nullptr;
    }
};

}  // namespace detail

namespace {

// SQLite's update hook: called on the writing thread for every row that a statement of this
// connection inserts, updates or deletes, before the change is committed.
void count_kept_table_write(void* state, int, const char* database, const char* table,
                            sqlite3_int64) {
    // Changes to attached or temporary databases are not counted; only the main database's kept
    // tables are.
    if (std::string_view(database) != "main")
        return;
    for (const std::string_view kept : kKeptTables) {
        // kept is a string_view and table a C string, so this compares the text, not the pointers.
        if (kept == table) {
            ++static_cast<detail::ConnectionState*>(state)->kept_table_writes;
            return;
        }
    }
}

// Reads the connection's latest error, so each caller calls it right after the failing call,
// before anything else runs on the handle.
DbError error_of(sqlite3* db) {
    return database_error(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

// Tells whether prepare's tail holds more; any non-whitespace counts, so a statement followed by a
// comment is refused as holding more than one statement.
bool only_blank(const char* begin, const char* end) {
    for (const char* p = begin; p != end; ++p) {
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != '\f' && *p != '\v')
            return false;
    }
    return true;
}

// Copies the value out of SQLite's buffers, which last only until the next step or reset, so a Row
// holds no pointer into the statement; NULL and any other type become monostate.
Value column_value(sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER:
            return Value(static_cast<std::int64_t>(sqlite3_column_int64(stmt, i)));
        case SQLITE_FLOAT:
            return Value(sqlite3_column_double(stmt, i));
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            // The size is asked for after the text pointer, so it is the size of the text as
            // converted, and the string keeps any NUL bytes inside it.
            const int size = sqlite3_column_bytes(stmt, i);
            return Value(std::string(text, static_cast<std::size_t>(size)));
        }
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, i));
            const int size = sqlite3_column_bytes(stmt, i);
            // An empty blob can come back as a null pointer with size 0, which still gives an
            // empty Blob.
            return Value(Blob(bytes, bytes + size));
        }
        default:
            return Value(std::monostate{});
    }
}

}  // namespace

// For callers with only a code and no connection: the message is SQLite's general text for that
// code, not a connection's detailed message.
DbError sqlite_error(int extended_code) {
    return database_error(extended_code, sqlite3_errstr(extended_code));
}

// ---- Statement ----

Statement::Statement(sqlite3_stmt* stmt, detail::ConnectionState* owner, std::string sql)
    : stmt_(stmt), owner_(owner), sql_(std::move(sql)) {}

// The moved-from Statement is left with null pointers, so its destructor does nothing.
Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)),
      owner_(std::exchange(other.owner_, nullptr)),
      sql_(std::move(other.sql_)),
      columns_(std::move(other.columns_)) {}

// Swapping hands this object's previous statement to other, whose destructor later returns it or
// finalises it.
Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        std::swap(stmt_, other.stmt_);
        std::swap(owner_, other.owner_);
        std::swap(sql_, other.sql_);
        std::swap(columns_, other.columns_);
    }
    return *this;
}

// Owned statements go back to their connection's cache; owner-less ones, from execute_script, are
// finalised.
Statement::~Statement() {
    if (stmt_ == nullptr)
        return;
    if (owner_ != nullptr)
        owner_->give_back(stmt_, std::move(sql_));
    else
        sqlite3_finalize(stmt_);
}

namespace {

[[nodiscard]] std::expected<void, DbError> bind_result(sqlite3_stmt* stmt, int rc) {
    if (rc == SQLITE_OK)
        return {};
    return std::unexpected(error_of(sqlite3_db_handle(stmt)));
}

}  // namespace

std::expected<void, DbError> Statement::bind(int index, std::nullptr_t) {
    return bind_result(stmt_, sqlite3_bind_null(stmt_, index));
}

std::expected<void, DbError> Statement::bind(int index, std::int64_t value) {
    return bind_result(stmt_, sqlite3_bind_int64(stmt_, index, value));
}

std::expected<void, DbError> Statement::bind(int index, double value) {
    return bind_result(stmt_, sqlite3_bind_double(stmt_, index, value));
}

std::expected<void, DbError> Statement::bind(int index, std::string_view text) {
    // A null data pointer (an empty default view) would bind NULL rather than empty text.
    const char* data = text.data() != nullptr ? text.data() : "";
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may end as soon as bind returns.
    return bind_result(
        stmt_, sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

std::expected<void, DbError> Statement::bind(int index, const std::optional<std::string>& text) {
    // An absent text binds NULL, and a present empty one binds empty text.
    if (!text)
        return bind(index, nullptr);
    return bind(index, std::string_view(*text));
}

std::expected<void, DbError> Statement::bind(int index, std::span<const std::uint8_t> bytes) {
    // A null data pointer would bind NULL rather than an empty blob.
    static constexpr std::uint8_t kEmpty = 0;
    const void* data = bytes.empty() ? &kEmpty : bytes.data();
    return bind_result(stmt_,
                       sqlite3_bind_blob64(stmt_, index, data, bytes.size(), SQLITE_TRANSIENT));
}

namespace {

// Built once per result and shared by every Row of it, so a result of a thousand rows holds one
// list of names; a column without a name gets "".
std::shared_ptr<const std::vector<std::string>> column_names(sqlite3_stmt* stmt) {
    auto names = std::make_shared<std::vector<std::string>>();
    const int count = sqlite3_column_count(stmt);
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(stmt, i);
        names->emplace_back(name != nullptr ? name : "");
    }
    return names;
}

// The row the statement stands on.
Row current_row(sqlite3_stmt* stmt, std::shared_ptr<const std::vector<std::string>> columns) {
    const int count = sqlite3_column_count(stmt);
    std::vector<Value> values;
    values.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        values.push_back(column_value(stmt, i));
    return Row(std::move(columns), std::move(values));
}

}  // namespace

// The first reset lets a statement left partway through by next_row start over. The names are read
// at the first row only, so a query without rows gives an empty list without reading them.
std::expected<std::vector<Row>, DbError> Statement::fetch_all() {
    sqlite3_reset(stmt_);
    std::vector<Row> rows;
    std::shared_ptr<const std::vector<std::string>> columns;
    for (;;) {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW) {
            DbError error = error_of(sqlite3_db_handle(stmt_));
            // The error is taken before the reset, and the reset leaves the statement ready to run
            // again from the start.
            sqlite3_reset(stmt_);
            return std::unexpected(std::move(error));
        }
        if (!columns)
            columns = column_names(stmt_);
        rows.push_back(current_row(stmt_, columns));
    }
    sqlite3_reset(stmt_);
    return rows;
}

// Steps once, without a reset beforehand, so successive calls walk through one result; the end or
// an error resets the statement, and the call after that starts the query over.
std::expected<std::optional<Row>, DbError> Statement::next_row() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_DONE) {
        sqlite3_reset(stmt_);
        return std::nullopt;
    }
    if (rc != SQLITE_ROW) {
        DbError error = error_of(sqlite3_db_handle(stmt_));
        sqlite3_reset(stmt_);
        return std::unexpected(std::move(error));
    }
    if (!columns_)
        columns_ = column_names(stmt_);
    return current_row(stmt_, columns_);
}

// Any rows a statement gives are stepped through and dropped, so it runs to completion; the counts
// are read before the final reset.
std::expected<ExecuteResult, DbError> Statement::execute() {
    sqlite3_reset(stmt_);
    sqlite3* db = sqlite3_db_handle(stmt_);
    for (;;) {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW) {
            DbError error = error_of(db);
            sqlite3_reset(stmt_);
            return std::unexpected(std::move(error));
        }
    }
    // sqlite3_changes64 counts the rows that the latest finished insert, update or delete changed,
    // e.g. 1 for deleting one row; the last rowid is the connection's latest insert, which can
    // belong to an earlier statement.
    ExecuteResult result{sqlite3_changes64(db), sqlite3_last_insert_rowid(db)};
    sqlite3_reset(stmt_);
    return result;
}

// ---- Connection ----

Connection::Connection(std::unique_ptr<detail::ConnectionState> state) : state_(std::move(state)) {}
Connection::Connection(Connection&& other) noexcept = default;
Connection& Connection::operator=(Connection&& other) noexcept = default;
Connection::~Connection() = default;

std::uint64_t Connection::kept_table_writes() const {
    return state_->kept_table_writes;
}

namespace {

// Opens `path` with `flags` (besides no mutex and extended result codes), never as a URI:
// SQLite's build here reads names that begin with "file:" as URIs even without
// SQLITE_OPEN_URI; a name that begins with "/" or "./" never does.
std::expected<std::unique_ptr<detail::ConnectionState>, DbError> open_state(
    const std::filesystem::path& path, int flags) {
    // E.g. the relative name "file:x.db" becomes "./file:x.db", and an empty path becomes "./".
    std::string name = path.native();
    if (name.empty() || name.front() != '/')
        name.insert(0, "./");
    auto state = std::make_unique<detail::ConnectionState>();
    const int rc = sqlite3_open_v2(name.c_str(), &state->db,
                                   flags | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually makes a handle even when opening fails, and that handle carries the
        // detailed message; state is destroyed on return, which closes that handle.
        if (state->db == nullptr)
            return std::unexpected(database_error(rc, sqlite3_errstr(rc)));
        return std::unexpected(error_of(state->db));
    }
    sqlite3_extended_result_codes(state->db, 1);
    return state;
}

}  // namespace

std::expected<Connection, DbError> Connection::open_read_only(
    const std::filesystem::path& path, std::chrono::milliseconds busy_timeout) {
    auto state = open_state(path, SQLITE_OPEN_READONLY);
    if (!state)
        return std::unexpected(std::move(state.error()));
    // Closing this read-only connection then does not try to checkpoint the write-ahead log.
    sqlite3_db_config((*state)->db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_busy_timeout((*state)->db, static_cast<int>(busy_timeout.count()));
    return Connection(std::move(*state));
}

std::expected<Connection, DbError> Connection::open(const std::filesystem::path& path,
                                                    std::chrono::milliseconds busy_timeout) {
    auto opened = open_state(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!opened)
        return std::unexpected(std::move(opened.error()));
    auto state = std::move(*opened);
    sqlite3_busy_timeout(state->db, static_cast<int>(busy_timeout.count()));
    // The hook gets the raw ConnectionState, which the unique_ptr keeps at one address however
    // often the Connection moves.
    sqlite3_update_hook(state->db, &count_kept_table_write, state.get());
    Connection connection(std::move(state));
    if (auto on = connection.execute_script("PRAGMA foreign_keys = ON"); !on)
        return std::unexpected(std::move(on.error()));
    return connection;
}

// Cached statements are matched by exact text, so the same SQL with different spacing is prepared
// and cached separately.
std::expected<Statement, DbError> Connection::prepare(std::string_view sql) {
    if (sqlite3_stmt* cached = state_->take(sql))
        return Statement(cached, state_.get(), std::string(sql));
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    // SQLITE_PREPARE_PERSISTENT tells SQLite that the statement is kept for reuse, as the cache
    // does.
    const int rc = sqlite3_prepare_v3(state_->db, sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
    if (rc != SQLITE_OK)
        return std::unexpected(error_of(state_->db));
    // Text holding only blanks or comments prepares to no statement and is refused.
    if (stmt == nullptr)
        return std::unexpected(plain_error("the statement text holds no statement"));
    if (!only_blank(tail, sql.data() + sql.size())) {
        // Not cached: the text must keep failing the same way.
        sqlite3_finalize(stmt);
        return std::unexpected(plain_error("the statement text holds more than one statement"));
    }
    return Statement(stmt, state_.get(), std::string(sql));
}

// Runs each statement in turn, prepared fresh and finalised afterwards, and stops at the first
// failure, leaving in place what the earlier statements did.
std::expected<void, DbError> Connection::execute_script(std::string_view sql) {
    const char* pos = sql.data();
    const char* const end = sql.data() + sql.size();
    while (pos != end) {
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        const int rc =
            sqlite3_prepare_v2(state_->db, pos, static_cast<int>(end - pos), &stmt, &tail);
        if (rc != SQLITE_OK)
            return std::unexpected(error_of(state_->db));
        // Each tail becomes the next start; e.g. "A; B" runs A, then B from just after the
        // semicolon.
        pos = tail;
        if (stmt == nullptr)  // only blanks or comments were left
            continue;
        Statement statement(stmt, nullptr, std::string());
        if (auto done = statement.execute(); !done)
            return std::unexpected(std::move(done.error()));
    }
    return {};
}

std::expected<bool, DbError> Connection::has_column(std::string_view table,
                                                    std::optional<std::string_view> column) {
    // The copies give the C call NUL-terminated names; without a column, the call only asks
    // whether the table exists.
    const std::string table_name(table);
    const std::optional<std::string> column_name =
        column ? std::optional<std::string>(*column) : std::nullopt;
    const int rc = sqlite3_table_column_metadata(state_->db, "main", table_name.c_str(),
                                                 column_name ? column_name->c_str() : nullptr,
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        return true;
    // SQLite's answer for a table or column that is not there; any other is a schema that
    // could not be read.
    if (rc == SQLITE_ERROR)
        return false;
    return std::unexpected(error_of(state_->db));
}

// Reads up to count bytes from the start of the main database file through SQLite's own file
// handle, together with the file's size; e.g. count 100 on a 40-byte file reads 40, and an empty
// file reads nothing. Any failed step gives nullopt.
std::optional<Connection::FileStart> Connection::file_start(std::size_t count) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(state_->db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        file == nullptr || file->pMethods == nullptr)
        return std::nullopt;
    FileStart start;
    sqlite3_int64 size = 0;
    if (file->pMethods->xFileSize(file, &size) != SQLITE_OK)
        return std::nullopt;
    start.size = size;
    start.bytes.resize(static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(count), start.size)));
    if (!start.bytes.empty() &&
        file->pMethods->xRead(file, start.bytes.data(), static_cast<int>(start.bytes.size()), 0) !=
            SQLITE_OK)
        return std::nullopt;
    return start;
}

bool Connection::in_transaction() const {
    // Autocommit is off exactly while an explicit transaction is open, so zero means one is in
    // progress.
    return sqlite3_get_autocommit(state_->db) == 0;
}

// Gives whatever SQLite last recorded for this connection, which is a success code if nothing has
// failed since.
DbError Connection::last_error() const {
    return error_of(state_->db);
}

}  // namespace dovrel::storage
