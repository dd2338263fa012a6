#pragma once
// Opening the program's database: where "dovrel.db" lives, and init_database, which opens the
// pool on it and brings its schema up to date. Called once at start-up.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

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

// Makes `data_dir` with its missing parents when nothing can be found there; something that
// exists there is left as it is, even when it is not a folder. Fails with the system's error.
[[nodiscard]] std::expected<void, std::error_code> make_data_dir(
    const std::filesystem::path& data_dir);

// Opens the database "dovrel.db" in `data_dir` and runs the migrations:
//   1. when nothing can be found at `data_dir`, it is created with its missing parents
//      (failing with the system's text, e.g. "Permission denied (os error 13)"); something
//      that exists there is left as it is, even when it is not a folder;
//   2. an existing file is looked at before anything is written to it, and a damaged one
//      refused with the file as it was: "\"<file>\" is damaged: " + the cause
//      (storage/database_check.hpp);
//   3. the pool is opened, which opens the first connection and creates the file when
//      missing (failing with SQLite's error, e.g. code 14 "unable to open database file");
//   4. the migrations run on one borrowed connection, all pending ones in one transaction
//      (failing with the runner's texts, see storage/migrations.hpp); on failure the pool is
//      closed again and the file is as it was;
//   5. on the same connection, a write that is rolled back at once shows that the database
//      can be written (no action may happen that its row cannot record): else
//      "cannot write to " + the file's path quoted + ": " + SQLite's error, e.g. "(code: 8)
//      attempt to write a readonly database" for a read-only folder or file.
//   6. the indexes of storage/read_indexes.hpp are made when missing; failing to make one
//      does not fail the start.
// Never deletes, moves or repairs an existing file. Blocks the calling thread until done.
[[nodiscard]] std::expected<DbPool, DbError> init_database(const std::filesystem::path& data_dir,
                                                           PoolOptions options = {});

// The same in the folder that app_data_dir gives for the process environment.
[[nodiscard]] std::expected<DbPool, DbError> init_database(PoolOptions options = {});

}  // namespace dovrel::storage
