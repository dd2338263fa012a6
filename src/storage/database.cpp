#include "storage/database.hpp"

#include <cstdlib>
#include <system_error>

#include "storage/clean_end.hpp"
#include "storage/data_folder_lock.hpp"
#include "storage/database_check.hpp"
#include "storage/migrations.hpp"
#include "storage/private_files.hpp"
#include "storage/read_indexes.hpp"
#include "storage/statements_internal.hpp"
#include "storage/writable.hpp"
#include "util/environment.hpp"
#include "util/os_error.hpp"
#include "util/quoted.hpp"

namespace dovrel::storage {

namespace {

bool usable_base(const std::optional<std::string>& value) {
    return value && !value->empty() && value->front() == '/';
}

}  // namespace

DataDirEnvironment process_data_dir_environment() {
    return DataDirEnvironment{util::environment_value("XDG_DATA_HOME"),
                              util::environment_value("HOME")};
}

std::expected<std::filesystem::path, DbError> app_data_dir(const DataDirEnvironment& environment,
                                                           std::string_view identifier) {
    if (usable_base(environment.xdg_data_home))
        return std::filesystem::path(*environment.xdg_data_home) / identifier;
    if (usable_base(environment.home))
        return std::filesystem::path(*environment.home) / ".local" / "share" / identifier;
    return std::unexpected(plain_error("unknown path"));
}

std::expected<void, std::error_code> make_data_dir(const std::filesystem::path& data_dir) {
    std::error_code ec;
    const auto status = std::filesystem::status(data_dir, ec);
    if (ec || status.type() == std::filesystem::file_type::not_found) {
        auto made = make_private_folder(data_dir);
        // Another start may have made it meanwhile.
        if (!made && made.error() != std::errc::file_exists)
            return std::unexpected(made.error());
    }
    return {};
}

std::vector<std::string> data_file_names() {
    const std::string database(kDatabaseFileName);
    return {database,          database + "-journal",      database + "-wal",
            database + "-shm", std::string(kLockFileName), std::string(kCleanEndFileName)};
}

std::expected<OpenedDatabase, DbError> open_database(const std::filesystem::path& data_dir,
                                                     PoolOptions options) {
    if (auto made = make_data_dir(data_dir); !made)
        return std::unexpected(plain_error(util::os_error_text(made.error())));
    keep_private(data_dir, data_file_names());

    const auto file = data_dir / kDatabaseFileName;
    const bool clean_end = ended_cleanly(data_dir, file);
    if (!clean_end) {
        // A mark that names another version of the file, or one with a write under way, will
        // never be of use again.
        (void)remove_clean_end_mark(data_dir);
        if (auto sound = check_database_file(file); !sound)
            return std::unexpected(std::move(sound.error()));
    }
    // Made here, private, rather than by SQLite with the umask's mode; where it cannot be
    // made, SQLite's own open says why.
    (void)make_private_file(file);
    if (auto writable = check_writable(data_dir, file); !writable)
        return std::unexpected(with_prefix("cannot write to " + util::quoted(file.native()) + ": ",
                                           std::move(writable.error())));
    auto pool = DbPool::open(file, options);
    if (!pool)
        return std::unexpected(std::move(pool.error()));
    {
        auto connection = pool->acquire();
        if (!connection)
            return std::unexpected(std::move(connection.error()));
        // After a clean end, on the pool's own connection: no journal is beside the file for
        // its opening to roll back, and a connection of the look's own would cost as much as
        // the whole look.
        if (clean_end) {
            if (auto sound = check_header_and_schema(**connection, file); !sound)
                return std::unexpected(std::move(sound.error()));
        }
        if (auto migrated = run_migrations(**connection); !migrated)
            return std::unexpected(std::move(migrated.error()));
        // Only a schema that the migrations accepted gets the indexes, so a refused database
        // stays as it was. An index that cannot be made costs speed, not answers: the
        // program starts without it and the next start tries again.
        (void)ensure_read_indexes(**connection);
    }
    pool->after_last_close([data_dir, file] { write_clean_end_mark(data_dir, file); });
    return OpenedDatabase{std::move(*pool), !clean_end};
}

std::expected<DbPool, DbError> init_database(const std::filesystem::path& data_dir,
                                             PoolOptions options) {
    auto opened = open_database(data_dir, options);
    if (!opened)
        return std::unexpected(std::move(opened.error()));
    return std::move(opened->pool);
}

std::expected<DbPool, DbError> init_database(PoolOptions options) {
    auto data_dir = app_data_dir(process_data_dir_environment());
    if (!data_dir)
        return std::unexpected(std::move(data_dir.error()));
    return init_database(*data_dir, options);
}

}  // namespace dovrel::storage
