#pragma once
// The lock that keeps a data folder to one back end: an exclusive flock on "dovrel.lock"
// beside "dovrel.db", taken before the database is opened and held for the back end's whole
// life. A second back end on the same folder would handle every new file a second time.
//
// The lock belongs to the open file, so it goes with the process: a crash or a kill leaves
// nothing to clear away. The file is opened close-on-exec, so no child process (the web
// view's, a program that opens a link) keeps the folder locked after the back end has gone.
//
// Threading contract: lock_data_folder may be called from any thread. A DataFolderLock is a
// plain owner, used by one thread at a time; the lock is released when it is destroyed.

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <variant>

#include "util/unique_fd.hpp"

namespace dovrel::storage {

inline constexpr std::string_view kLockFileName = "dovrel.lock";

class DataFolderLock {
  public:
    explicit DataFolderLock(util::UniqueFd file) : file_(std::move(file)) {}

  private:
    util::UniqueFd file_;
};

// Another process holds the lock: a back end is running on the folder.
struct LockHeld {};
// The lock file could not be opened or locked (the folder cannot be made, is read-only, is
// not a folder...): the system's error.
struct LockUnavailable {
    std::error_code error;
};
using LockError = std::variant<LockHeld, LockUnavailable>;

// Makes `data_dir` with its missing parents when nothing is there, opens its lock file
// (made when missing; opened for reading only where the folder takes no new file) and takes
// the lock without waiting.
[[nodiscard]] std::expected<DataFolderLock, LockError> lock_data_folder(
    const std::filesystem::path& data_dir);

}  // namespace dovrel::storage
