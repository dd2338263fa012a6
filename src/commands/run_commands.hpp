#pragma once
// Acting on one folder at once: trying a rule against its folder's files without changing
// anything, and running the engine by hand over a folder's files.
//
// Both look at the regular files at the top level of the folder only (links to files count,
// sub-folders are not entered), in the order the file system lists them. Metadata reads and
// the listing are blocking calls on the calling thread (a command's worker).

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "commands/quiet_files.hpp"
#include "engine/batch_pace.hpp"
#include "engine/file_batch.hpp"

namespace dovrel::commands {

inline constexpr std::string_view kFolderDoesNotExist = "Folder does not exist";

// Reads `rule_json` as one Rule and answers the names of the regular files at the top of
// its folder (folder_id) that its conditions match, in listing order, each name made valid
// UTF-8 (ill-formed bytes as U+FFFD). Only folder_id and conditions count; nothing on disk
// or in the database changes. Fails with the reader's message; with "Folder not found: " and
// the quoted folder path when the folder's metadata cannot be read; with the system's text
// ("Not a directory (os error 20)") when it cannot be listed.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> test_rule(
    std::string_view rule_json);

// Lists the regular files at the top of `folder` first, then hands each to `process` (the
// engine's processing of one file) in turn, so files that the run itself puts into the folder are
// neither processed again nor counted. A file changed within the quiet time of the moment its
// turn comes, or with a download companion beside it, is still being written
// (quiet_files.hpp):
//   - when `left_to_watcher` says so (the watcher holds that very file, to report it once
//     whole): it is passed over and not counted, left to the watcher;
//   - otherwise (written before its folder was watched, in a folder not watched or paused):
//     it is handed over only once it has been quiet that long, after the other files,
//     waiting for such files at most 10 s in all; one still changing then is passed over and
//     not counted.
// Answers "Processed N files in FOLDER" with N the number of files handed over (matched or not)
// and the folder text as given. Fails with "Folder does not exist" when the folder's metadata
// cannot be read, and with the system's text when it cannot be listed; the engine's failed
// actions are its log rows, never the answer. When `process` fails (the database could not be
// read, or a row could not be written), the run stops there and fails with "Stopped after N
// files: " and `process`'s text, N the files handled before that one: a file passed over so is
// never counted. Once `stop` is requested (the program is closing), no further file is begun,
// and the wait for files still being written ends: the run fails with "Stopped after N files:
// the program is shutting down". `left_to_watcher` is called on the calling thread, only for
// files still being written.
using ProcessFile = std::function<std::expected<void, std::string>(const std::filesystem::path&)>;
using LeftToWatcher = std::function<bool(const std::filesystem::path&)>;
[[nodiscard]] std::expected<std::string, std::string> run_rules_on_folder(
    const std::string& folder, const ProcessFile& process, std::stop_token stop = {},
    const LeftToWatcher& left_to_watcher = {});

// The same run, handing the files on in batches (as many as the run's engine::BatchPace allows,
// or what kRunBatchGather gathers after a batch's first file) so that the engine commits each
// batch's rows together. Each file comes with the status read when it was found quiet, the
// engine's one look at it. `process` is given the run's pace, to be told what each batch took,
// and answers, when it fails, how many of the batch's files were handled before it stopped and
// why; the answer and the stop are as above.
inline constexpr std::chrono::milliseconds kRunBatchGather{20};
struct BatchStop {
    std::size_t handled = 0;
    std::string text;
};
using ProcessFiles =
    std::function<std::expected<void, BatchStop>(std::span<engine::FileWork>, engine::BatchPace&)>;
[[nodiscard]] std::expected<std::string, std::string> run_rules_on_folder_in_batches(
    const std::string& folder, const ProcessFiles& process, std::stop_token stop = {},
    const LeftToWatcher& left_to_watcher = {});

// The paths of the regular files at the top of `folder` (links followed), in listing order;
// an entry that cannot be read ends the listing there. Fails with the system's error when
// the folder cannot be opened.
[[nodiscard]] std::expected<std::vector<std::filesystem::path>, std::error_code> list_regular_files(
    const std::filesystem::path& folder);

// The same listing, with the files among them that had a download companion in it.
struct FolderListing {
    std::vector<std::filesystem::path> files;
    ListedDownloads downloads;
};
[[nodiscard]] std::expected<FolderListing, std::error_code> list_folder_files(
    const std::filesystem::path& folder);

}  // namespace dovrel::commands
