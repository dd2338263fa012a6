#pragma once
// The watched-folder commands: list, add, remove, pause and resume. The three that change
// something keep the folder's row and its live watch in step. A folder is added in its one
// spelling (util::folder_form: no trailing separator, no empty or "." components), so "W" and
// "W/" are one folder; the others find it by any spelling, and so also reach the rows of a
// database kept from before, which may hold one folder under two spellings. Stored rows are
// never rewritten.
//
// Blocking: statements on the pool and the watcher's calls on the calling thread (a
// command's worker). The watcher's lock is held only across one watch_folder or
// unwatch_folder call, never across a statement; the list never takes it.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.hpp"

namespace dovrel::app {
struct AppState;
}

namespace dovrel::commands {

inline constexpr std::string_view kPathDoesNotExist = "Path does not exist";
inline constexpr std::string_view kFolderNotAbsolute =
    "A watched folder must be an absolute path, not ";

// Every folder row (id, path, enabled) in the table's order; fails with the SQL layer's text.
[[nodiscard]] std::expected<std::vector<model::WatchedFolder>, std::string> get_watched_folders(
    app::AppState& state);

// Watches `path` with all its sub-folders and adds its row, both in the path's one spelling;
// answers "Watching " + that spelling. Fails with kFolderNotAbsolute + the quoted path for a
// relative path, with "Path does not exist" when nothing can be read at the path (the empty
// path included), with the watcher's text when the watch fails (no row then), and with the
// SQL layer's text when the insert fails. A folder that is already listed, in any spelling,
// is not watched a second time: the answer is the database's UNIQUE failure and the
// folder's watch and row stay as they were.
[[nodiscard]] std::expected<std::string, std::string> add_watched_folder(app::AppState& state,
                                                                         const std::string& path);

// Stops the watch of the folder at `path` and deletes its rows, in every spelling; answers
// "Stopped watching " + path, also when no row had that path. A failed unwatch does not fail
// the command: the line "Failed to unwatch folder " + the quoted path + ": " + the watcher's
// text goes to the standard error stream and the rows are deleted all the same. Fails with
// the SQL layer's text.
[[nodiscard]] std::expected<std::string, std::string> remove_watched_folder(
    app::AppState& state, const std::string& path);

// Watches (`enabled`) or stops watching the folder at `path`, then stores the flag in each
// of its rows, whatever their spelling. A pause first waits for the action in hand on a file
// of the folder, if any, to finish: once it answers, no action begins on a file of the folder
// for a change noticed before (state.pauses); a manual run still runs there. Fails with
// kFolderNotAbsolute + the quoted path when a relative path is to be watched, with the
// watcher's text (the rows keep their flag, the folder is not paused) or the SQL layer's (the
// watch change and the pause stay).
[[nodiscard]] std::expected<void, std::string> set_folder_watching_state(app::AppState& state,
                                                                         const std::string& path,
                                                                         bool enabled);

}  // namespace dovrel::commands
