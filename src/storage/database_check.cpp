#include "storage/database_check.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "storage/migrations.hpp"
#include "storage/sqlite.hpp"
#include "util/quoted.hpp"

namespace dovrel::storage {
namespace {

namespace fs = std::filesystem;

constexpr int kCorruptCode = 11;            // SQLITE_CORRUPT, the primary code of every kind
constexpr int kReadOnlyRollbackCode = 776;  // SQLITE_READONLY_ROLLBACK: a hot journal
constexpr std::string_view kJournalSuffix = "-journal";

constexpr std::string_view kQuickCheck = "PRAGMA quick_check(1)";
constexpr std::string_view kBeginRead = "BEGIN";
constexpr std::string_view kEndRead = "COMMIT";

struct Sound {};
struct Damage {
    std::string cause;
};
// The file could not be looked at; whoever opens it next meets the same error.
struct Unread {
    DbError error;
};
using Finding = std::variant<Sound, Damage, Unread>;

Finding unread_or_damage(DbError error) {
    if (error.kind == DbErrorKind::Database && (error.code & 0xff) == kCorruptCode)
        return Damage{std::move(error.message)};
    return Unread{std::move(error)};
}

// quick_check's finding as one line: without the heading that names the schema, its lines
// joined by "; ".
std::string one_line(std::string_view finding) {
    constexpr std::string_view kHeading = "*** in database main ***\n";
    if (finding.starts_with(kHeading))
        finding.remove_prefix(kHeading.size());
    std::string line;
    for (const char c : finding) {
        if (c == '\n')
            line += "; ";
        else if (c != '\r')
            line += c;
    }
    return line;
}

// The built-in migrations that the file records as applied; nothing when it keeps no record.
// A record that cannot be read is the migration runner's to refuse, with its own text.
std::expected<std::vector<const Migration*>, DbError> recorded_migrations(Connection& connection) {
    std::vector<const Migration*> recorded;
    auto has = connection.has_column(kBookkeepingTable);
    if (!has)
        return std::unexpected(std::move(has.error()));
    if (!*has)
        return recorded;
    auto rows = connection.fetch_all(kSelectAppliedMigrations);
    if (!rows)
        return std::unexpected(std::move(rows.error()));
    for (const Migration& migration : MIGRATIONS) {
        for (const Row& row : *rows) {
            if (row.value_at(0) == Value(migration.version)) {
                recorded.push_back(&migration);
                break;
            }
        }
    }
    return recorded;
}

Finding look_at_schema(Connection& connection) {
    auto recorded = recorded_migrations(connection);
    if (!recorded)
        return unread_or_damage(std::move(recorded.error()));
    for (const Migration* migration : *recorded) {
        for (const SchemaPart& part : migration->makes) {
            auto table = connection.has_column(part.table);
            if (!table)
                return unread_or_damage(std::move(table.error()));
            if (!*table)
                return Damage{"the table " + std::string(part.table) + " is missing"};
            for (const std::string_view column : part.columns) {
                auto there = connection.has_column(part.table, column);
                if (!there)
                    return unread_or_damage(std::move(there.error()));
                if (!*there)
                    return Damage{"the column " + std::string(column) + " of the table " +
                                  std::string(part.table) + " is missing"};
            }
        }
    }
    return Sound{};
}

// What SQLite's file header (its first 100 bytes) says of the file's length.
struct Header {
    bool write_ahead = false;            // kept in a write-ahead log (file format 2)
    std::optional<std::uint64_t> pages;  // the database's size in pages, where it is valid
    std::uint32_t page_size = 0;
};

std::uint32_t big_endian(const unsigned char* bytes, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// What a file's first bytes say as SQLite's header; none when they are none (too few, not a
// database, no page size).
std::optional<Header> header_of(std::string_view bytes) {
    constexpr std::string_view kMagic{"SQLite format 3\0", 16};
    if (bytes.size() < 100 || !bytes.starts_with(kMagic))
        return std::nullopt;
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    Header header;
    header.write_ahead = at[18] == 2 || at[19] == 2;
    const std::uint32_t size_field = big_endian(at + 16, 2);
    header.page_size = size_field == 1 ? 65536 : size_field;
    // Any other is no page size: SQLite refuses the file itself.
    if (header.page_size < 512 || (header.page_size & (header.page_size - 1)) != 0)
        return std::nullopt;
    // The size in pages is valid only where the change counter it was written with is still
    // the file's (SQLite versions before 3.7.0 left it behind).
    const std::uint32_t pages = big_endian(at + 28, 4);
    if (pages != 0 && std::equal(at + 24, at + 28, at + 92))
        header.pages = pages;
    return header;
}

// A file cut short whose missing pages quick_check does not reach reads them as zeros; the
// size that the header gives tells. (With a write-ahead log the file may lawfully be
// shorter: its newest pages are in the log.) Read from the file itself: the header is there
// however SQLite's cache stands, and no statement has to be compiled for it.
Finding look_at_size(Connection& connection) {
    const auto start = connection.file_start(100);
    if (!start)
        return Sound{};
    const auto header = header_of(start->bytes);
    if (!header || header->write_ahead || !header->pages)
        return Sound{};
    const auto size = static_cast<std::uint64_t>(start->size);
    const auto expected = *header->pages * header->page_size;
    if (size >= expected)
        return Sound{};
    return Damage{"the file is cut short: " + std::to_string(size) + " bytes of " +
                  std::to_string(expected)};
}

Finding look_at_pages(Connection& connection) {
    auto checked = connection.fetch_all(kQuickCheck);
    if (!checked)
        return unread_or_damage(std::move(checked.error()));
    if (!checked->empty()) {
        const auto* finding = std::get_if<std::string>(&checked->front().value_at(0));
        if (finding != nullptr && *finding != "ok")
            return Damage{one_line(*finding)};
    }
    return Sound{};
}

Finding look_at_header_and_schema(Connection& connection) {
    if (Finding size = look_at_size(connection); !std::holds_alternative<Sound>(size))
        return size;
    return look_at_schema(connection);
}

Finding look_at(Connection& connection) {
    if (Finding pages = look_at_pages(connection); !std::holds_alternative<Sound>(pages))
        return pages;
    return look_at_header_and_schema(connection);
}

// A fresh folder in the system's temporary folder, removed with what it holds.
class ScratchFolder {
  public:
    static std::optional<ScratchFolder> make() {
        std::error_code ec;
        const fs::path base = fs::temp_directory_path(ec);
        if (ec)
            return std::nullopt;
        std::random_device random;
        for (int attempt = 0; attempt < 16; ++attempt) {
            fs::path path = base / ("dovrel-check-" + std::to_string(random()));
            if (fs::create_directory(path, ec))
                return ScratchFolder(std::move(path));
        }
        return std::nullopt;
    }
    ScratchFolder(ScratchFolder&& other) noexcept : path_(std::move(other.path_)) {
        other.path_.clear();
    }
    ScratchFolder& operator=(ScratchFolder&&) = delete;
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    explicit ScratchFolder(fs::path path) : path_(std::move(path)) {}
    fs::path path_;
};

// Rolls a copy of `file` and its hot journal back and looks at the result. A copy that
// cannot be made, or read, leaves the file unlooked at.
Finding look_at_rolled_back_copy(const fs::path& file) {
    auto scratch = ScratchFolder::make();
    if (!scratch)
        return Sound{};
    const fs::path copy = scratch->path() / file.filename();
    std::error_code ec;
    fs::copy_file(file, copy, ec);
    if (!ec)
        fs::copy_file(file.native() + std::string(kJournalSuffix),
                      copy.native() + std::string(kJournalSuffix), ec);
    if (ec)
        return Sound{};
    auto connection = Connection::open(copy);
    if (!connection)
        return Sound{};
    const Finding found = look_at(*connection);
    if (std::holds_alternative<Unread>(found))
        return Sound{};
    return found;
}

DbError damaged(const fs::path& file, std::string cause) {
    return plain_error(util::quoted(file.native()) + " is damaged: " + std::move(cause));
}

DbError as_error(const fs::path& file, Finding found) {
    if (auto* damage = std::get_if<Damage>(&found))
        return damaged(file, std::move(damage->cause));
    return std::move(std::get<Unread>(found).error);
}

}  // namespace

std::expected<void, DbError> check_database_file(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec || size == 0)
        return {};
    Finding found = Sound{};
    {
        auto connection = Connection::open_read_only(file);
        if (!connection)
            return {};
        found = look_at(*connection);
    }
    if (const auto* unread = std::get_if<Unread>(&found);
        unread != nullptr && unread->error.code == kReadOnlyRollbackCode)
        found = look_at_rolled_back_copy(file);
    if (std::holds_alternative<Damage>(found))
        return std::unexpected(as_error(file, std::move(found)));
    return {};
}

std::expected<void, DbError> check_header_and_schema(Connection& connection, const fs::path& file) {
    // One read of the file for the whole look, its lock taken and dropped once rather than for
    // each statement. A look that cannot begin it meets the same failure in its statements.
    const bool in_one_read = connection.execute(kBeginRead).has_value();
    Finding found = look_at_header_and_schema(connection);
    if (in_one_read && connection.in_transaction())
        (void)connection.execute(kEndRead);
    if (std::holds_alternative<Damage>(found))
        return std::unexpected(as_error(file, std::move(found)));
    return {};
}

std::expected<void, DbError> check_every_page(Connection& connection, const fs::path& file) {
    Finding found = look_at_pages(connection);
    if (std::holds_alternative<Sound>(found))
        return {};
    return std::unexpected(as_error(file, std::move(found)));
}

}  // namespace dovrel::storage
