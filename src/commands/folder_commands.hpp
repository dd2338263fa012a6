#pragma once
// The watched-folder commands: list, add, remove, pause and resume. The three that change
// something keep the folder's row and its live watch in step; a folder is named by its path
// text exactly as the page sent it.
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

// Every folder row (id, path, enabled) in the table's order; fails with the SQL layer's text.
[[nodiscard]] std::expected<std::vector<model::WatchedFolder>, std::string> get_watched_folders(
    app::AppState& state);

// Watches `path` with all its sub-folders and adds its row; answers "Watching " + path.
// Fails with "Path does not exist" when nothing can be read at the path, with the watcher's
// text when the watch fails (no row then), and with the SQL layer's text when the insert
// fails. A path that is already listed is not watched a second time: the answer is the
// database's UNIQUE failure and the folder's watch and row stay as they were.
[[nodiscard]] std::expected<std::string, std::string> add_watched_folder(app::AppState& state,
                                                                         const std::string& path);

// Stops the watch of `path` and deletes its row; answers "Stopped watching " + path, also
// when no row had that path. A failed unwatch does not fail the command: the line "Failed to
// unwatch folder " + the quoted path + ": " + the watcher's text goes to the standard error
// stream and the row is deleted all the same. Fails with the SQL layer's text.
[[nodiscard]] std::expected<std::string, std::string> remove_watched_folder(
    app::AppState& state, const std::string& path);

// Watches (`enabled`) or stops watching `path`, then stores the flag. A pause first waits for
// the action in hand on a file of the folder, if any, to finish: once it answers, no action
// begins on a file of the folder for a change noticed before (state.pauses); a manual run
// still runs there. Fails with the watcher's text (the row keeps its flag, the folder is not
// paused) or the SQL layer's (the watch change and the pause stay).
[[nodiscard]] std::expected<void, std::string> set_folder_watching_state(app::AppState& state,
                                                                         const std::string& path,
                                                                         bool enabled);

}  // namespace dovrel::commands
