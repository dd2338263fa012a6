#pragma once
// Undoing one run of the activity log: moved and grouped files go back where they were,
// copies are removed, renames reversed; deletions are beyond undo. Answers a summary text;
// what fails for one entry is listed in it and never stops the others.
//
// Never destroys a file: files are put back with a rename that refuses an occupied name, a
// copy is removed only when it is a regular file other than the original, the original is
// still there and the copy still holds its bytes, and entries already undone are not acted on
// again. No entry is marked undone before its file is back: the marks are committed in
// batches, each once its files are back, so a hard kill leaves at most one batch of files
// back with their entries unmarked, which a later undo answers as files not in the expected
// state, touching nothing.
//
// Blocking: statements on the pool and file operations on the calling thread (a command's
// worker). Undos are carried out one at a time (AppState::undo_turn): a second undo waits for
// the one under way and then reads the log as it left it. It does not pause the watcher.

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace dovrel::app {
struct AppState;
}

namespace dovrel::commands {

inline constexpr std::string_view kInvalidRunId = "Invalid run ID format";

// The two parts of a run id: the rule part ("manual" or a rule id) and the timestamp text.
struct RunId {
    std::string rule_part;
    std::string timestamp_part;
    friend bool operator==(const RunId&, const RunId&) = default;
};

// Takes a run id apart: no hyphen fails with "Invalid run ID format". The rule part is
// "manual" when the text before the first hyphen is "manual"; else the first 36 characters
// when the text is longer than 36 and its 37th character is a hyphen; else the text before
// the first hyphen. The timestamp part is everything after the hyphen that ends the rule
// part, and may be empty.
[[nodiscard]] std::expected<RunId, std::string> split_run_id(std::string_view run_id);

// The marks of undone entries are committed together once this many files are back, or once
// the first of them has waited kMarkWait, whichever comes first, and at the end.
inline constexpr std::size_t kMarkBatch = 100;
inline constexpr std::chrono::milliseconds kMarkWait{50};

// Undoes the entries of the run `run_id` that are not yet undone, highest id first, and marks
// each one undone that it reversed (a mark that cannot be committed is tried again with the
// next batch, and at the end ignored; the entry still counts). The run is exactly the run
// the Activity Log view groups under that id (run_chain.hpp), followed back through the whole
// log however long it went on. Each path a file is put back at is remembered in
// `state.own_results` just before.
//   move, groupby  the file at `details` goes back to `file_path` (its missing folders made
//                  first) when `details` exists and `file_path` does not; else "Cannot undo
//                  move: files not in expected state for FILE_PATH"; a failed rename,
//                  an occupied name included, "Failed to undo move FILE_PATH: OS TEXT";
//   copy           the copy at `details` is removed (remove_copy); gone already counts as
//                  undone; a failure "Failed to undo copy DETAILS: OS TEXT"; a copy that
//                  is the original is left alone and not counted; a copy whose original
//                  is gone is the file's last copy and stays, and so does a copy that is
//                  no longer byte for byte the file at `file_path` (edited, or replaced):
//                  "Cannot undo copy: files not in expected state for FILE_PATH";
//   rename         the file at `details` goes back to `file_path` (no folder made) when
//                  `details` exists and `file_path` does not; else "Cannot undo rename:
//                  files not in expected state for FILE_PATH"; a failed rename "Failed to
//                  undo rename FILE_PATH: OS TEXT";
//   delete         "Cannot undo delete: FILE_PATH".
// Entries that did not succeed, that have no or empty `details` (but deletions), or of any
// other kind are passed over. Answers "Successfully undid N operations" without errors, else
// "Undid N operations with E errors. Errors: " and the errors in order, joined by "; ".
// Fails with "Invalid run ID format" or the SQL layer's text of the selection (nothing
// changed then).
[[nodiscard]] std::expected<std::string, std::string> undo_run(app::AppState& state,
                                                               std::string_view run_id);

}  // namespace dovrel::commands
