#pragma once
// The data folder and the database are the user's alone: the log names the paths of the
// user's files, so no other local user may read it. The folder is made 0700 and the
// database's files 0600 when they are made, and put back to those modes at each start when
// something (an earlier build, a copy, a umask) left them open.
//
// SQLite makes a journal (and a write-ahead log and its index) with the mode of the database
// file, so a private database keeps its journals private too.
//
// Threading contract: blocking calls on the calling thread; any thread. Nothing is locked.

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace dovrel::storage {

// Makes the folder `path` with mode 0700 (its missing parents as the umask says, as any
// folder); fails with the system's error. An existing folder is an error (EEXIST).
[[nodiscard]] std::expected<void, std::error_code> make_private_folder(
    const std::filesystem::path& path);

// Makes the empty file `path` with mode 0600 when nothing is there; something there already
// is left as it is. Fails with the system's error (not for EEXIST).
[[nodiscard]] std::expected<void, std::error_code> make_private_file(
    const std::filesystem::path& path);

// Takes the group's and others' rights from `data_dir` (a folder, to 0700) and from each of
// the files `names` in it that exists (to 0600) where they have any. Files and folders that
// are not the user's, or that refuse the change, are left as they are: a start does not fail
// for them.
void keep_private(const std::filesystem::path& data_dir, const std::vector<std::string>& names);

}  // namespace dovrel::storage
