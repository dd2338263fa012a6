#pragma once
// Opening the program's database: where "dovrel.db" lives, and init_database, which opens the
// pool on it and brings its schema up to date. Called once at start-up.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "config/app_config.hpp"
#include "storage/db_error.hpp"
#include "storage/pool.hpp"

namespace dovrel::storage {

inline constexpr std::string_view kDatabaseFileName = "dovrel.db";

// The environment values that decide the data folder; nullopt for an unset variable.
struct DataDirEnvironment {
    std::optional<std::string> xdg_data_home;
    std::optional<std::string> home;
};

// Reads XDG_DATA_HOME and HOME from the process environment. Not safe against a concurrent
// setenv; call it from the start-up thread.
DataDirEnvironment process_data_dir_environment();

// The application-data folder of the application `identifier` (config::kIdentifier,
// "com.dovrel.app"): XDG_DATA_HOME/IDENTIFIER when XDG_DATA_HOME is an absolute path, else
// HOME/.local/share/IDENTIFIER (an empty or relative XDG_DATA_HOME is ignored, as the XDG
// base-directory rules say). Fails with "unknown path" when HOME is needed but unset, empty
// or relative. Pure: touches no file.
[[nodiscard]] std::expected<std::filesystem::path, DbError> app_data_dir(
    const DataDirEnvironment& environment, std::string_view identifier = config::kIdentifier);

// Makes `data_dir` with its missing parents when nothing can be found there, the folder itself
// private (0700, storage/private_files.hpp); something that exists there is left as it is,
// even when it is not a folder. Fails with the system's error.
[[nodiscard]] std::expected<void, std::error_code> make_data_dir(
    const std::filesystem::path& data_dir);

// The files of a data folder that hold the database, its journals, the lock and the mark of
// a clean end: the ones that are kept private.
std::vector<std::string> data_file_names();

// Opens the database "dovrel.db" in `data_dir` and runs the migrations:
//   1. when nothing can be found at `data_dir`, it is created with its missing parents
//      (failing with the system's text, e.g. "Permission denied (os error 13)"); something
//      that exists there is left as it is, even when it is not a folder. The folder and the
//      files of data_file_names are made private (0700, 0600) where they are not;
//   2. after any end but a clean one (storage/clean_end.hpp; a mark that does not name the
//      file goes), an existing file is looked at before anything is written to it, every page
//      read, and a damaged one refused with the file as it was: "\"<file>\" is damaged: " +
//      the cause (storage/database_check.hpp);
//   3. the file is made, empty and private, when missing; the system is asked whether it can
//      be written (no action may happen that its row cannot record): else "cannot write to "
//      + the file's path quoted + ": " + SQLite's error for it, e.g. "(code: 8) attempt to
//      write a readonly database" for a read-only file or file system (storage/writable.hpp);
//   4. the pool is opened, which opens the first connection (failing with SQLite's error,
//      e.g. code 14 "unable to open database file"). After a clean end, the header and the
//      schema are looked at on it, refused as in 2, and the pages are left for the caller to
//      read once it is up (check_every_page);
//   5. the migrations run on that connection, all pending ones in one transaction (failing
//      with the runner's texts, see storage/migrations.hpp); on failure the pool is closed
//      again and the file is as it was;
//   6. the indexes of storage/read_indexes.hpp are made when missing; failing to make one
//      does not fail the start.
//   7. once the last connection of the pool has closed, the mark of a clean end is written.
// Never deletes, moves or repairs an existing database file. Blocks the calling thread until
// done.
struct OpenedDatabase {
    DbPool pool;
    // Whether step 2 read every page; when false, check_every_page is still to be run.
    bool pages_checked = true;
};
[[nodiscard]] std::expected<OpenedDatabase, DbError> open_database(
    const std::filesystem::path& data_dir, PoolOptions options = {});

// open_database's pool, for callers that need not know how far the look went.
[[nodiscard]] std::expected<DbPool, DbError> init_database(const std::filesystem::path& data_dir,
                                                           PoolOptions options = {});

// The same in the folder that app_data_dir gives for the process environment.
[[nodiscard]] std::expected<DbPool, DbError> init_database(PoolOptions options = {});

}  // namespace dovrel::storage
