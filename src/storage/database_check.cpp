#include "storage/database_check.hpp"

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
constexpr std::string_view kJournalMode = "PRAGMA journal_mode";
constexpr std::string_view kPageCount = "PRAGMA page_count";
constexpr std::string_view kPageSize = "PRAGMA page_size";
constexpr std::string_view kHasBookkeeping =
    "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_migrations'";
constexpr std::string_view kRecordedVersions = "SELECT version FROM schema_migrations";
constexpr std::string_view kColumnsOf = "SELECT name FROM pragma_table_info(?)";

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
    auto has = connection.fetch_all(kHasBookkeeping);
    if (!has)
        return std::unexpected(std::move(has.error()));
    if (has->empty() || has->front().value_at(0) == Value(std::int64_t{0}))
        return recorded;
    auto rows = connection.fetch_all(kRecordedVersions);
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
            auto rows = connection.fetch_all(kColumnsOf, part.table);
            if (!rows)
                return unread_or_damage(std::move(rows.error()));
            if (rows->empty())
                return Damage{"the table " + std::string(part.table) + " is missing"};
            for (const std::string_view column : part.columns) {
                bool there = false;
                for (const Row& row : *rows)
                    there = there || row.value_at(0) == Value(std::string(column));
                if (!there)
                    return Damage{"the column " + std::string(column) + " of the table " +
                                  std::string(part.table) + " is missing"};
            }
        }
    }
    return Sound{};
}

std::optional<std::int64_t> integer_of(Connection& connection, std::string_view pragma) {
    auto rows = connection.fetch_all(pragma);
    if (!rows || rows->empty())
        return std::nullopt;
    const auto* value = std::get_if<std::int64_t>(&rows->front().value_at(0));
    return value != nullptr ? std::optional(*value) : std::nullopt;
}

// A file cut short whose missing pages quick_check does not reach reads them as zeros; the
// size that the header gives tells. (With a write-ahead log the file may lawfully be
// shorter: its newest pages are in the log.)
Finding look_at_size(Connection& connection, const fs::path& file) {
    auto mode = connection.fetch_all(kJournalMode);
    if (!mode || mode->empty())
        return Sound{};
    const auto* name = std::get_if<std::string>(&mode->front().value_at(0));
    if (name == nullptr || *name == "wal")
        return Sound{};
    const auto pages = integer_of(connection, kPageCount);
    const auto page_size = integer_of(connection, kPageSize);
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (!pages || !page_size || ec)
        return Sound{};
    const auto expected = static_cast<std::uintmax_t>(*pages * *page_size);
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

Finding look_at(Connection& connection, const fs::path& file, CheckDepth depth) {
    if (depth == CheckDepth::EveryPage) {
        if (Finding pages = look_at_pages(connection); !std::holds_alternative<Sound>(pages))
            return pages;
    }
    if (Finding size = look_at_size(connection, file); !std::holds_alternative<Sound>(size))
        return size;
    return look_at_schema(connection);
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
Finding look_at_rolled_back_copy(const fs::path& file, CheckDepth depth) {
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
    const Finding found = look_at(*connection, copy, depth);
    if (std::holds_alternative<Unread>(found))
        return Sound{};
    return found;
}

DbError damaged(const fs::path& file, std::string cause) {
    return plain_error(util::quoted(file.native()) + " is damaged: " + std::move(cause));
}

}  // namespace

std::expected<void, DbError> check_database_file(const fs::path& file, CheckDepth depth) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec || size == 0)
        return {};
    Finding found = Sound{};
    {
        auto connection = Connection::open_read_only(file);
        if (!connection)
            return {};
        found = look_at(*connection, file, depth);
    }
    if (const auto* unread = std::get_if<Unread>(&found);
        unread != nullptr && unread->error.code == kReadOnlyRollbackCode)
        found = look_at_rolled_back_copy(file, depth);
    if (auto* damage = std::get_if<Damage>(&found))
        return std::unexpected(damaged(file, std::move(damage->cause)));
    return {};
}

std::expected<void, DbError> check_every_page(Connection& connection, const fs::path& file) {
    Finding found = look_at_pages(connection);
    if (auto* damage = std::get_if<Damage>(&found))
        return std::unexpected(damaged(file, std::move(damage->cause)));
    if (auto* unread = std::get_if<Unread>(&found))
        return std::unexpected(std::move(unread->error));
    return {};
}

}  // namespace dovrel::storage
