#include "commands/folder_commands.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "app/app_state.hpp"
#include "engine/cut_off_removal.hpp"
#include "engine/file_status.hpp"
#include "model/date_time.hpp"
#include "model/uuid.hpp"
#include "storage/folders_table.hpp"
#include "util/folder_path.hpp"
#include "util/quoted.hpp"
#include "watcher/folder_watcher.hpp"
#include "watcher/watch_error.hpp"

namespace dovrel::commands {
namespace {

// The watcher's call under its lock, the lock released on every way out.
// A folder that starts being watched gets back the files that a Delete cut off by a kill
// left under private names, now that the watcher sees them come back.
std::expected<void, std::string> change_watch(app::AppState& state, const std::string& path,
                                              bool watch) {
    {
        const auto watcher = state.watcher.lock();
        const auto changed = watch ? watcher::watch_folder(*watcher, std::filesystem::path(path))
                                   : watcher::unwatch_folder(*watcher, std::filesystem::path(path));
        if (!changed)
            return std::unexpected(watcher::display_text(changed.error()));
    }
    if (watch)
        (void)engine::put_back_cut_off_removals(state.db, path, state.removal_mark, state.log);
    return {};
}

// One line, written at once, so that lines of concurrent commands do not interleave.
void report_failed_unwatch(const std::string& path, const std::string& error) {
    const std::string line = "Failed to unwatch folder " + util::quoted(path) + ": " + error + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// The new row: first its id, then its creation time.
std::expected<void, storage::DbError> insert_row(app::AppState& state, const std::string& path) {
    const auto id = model::new_uuid_v4();
    const auto created_at = model::now_utc();
    return storage::insert_folder(state.db, id, path, created_at);
}

// The stored paths of the folder whose one spelling is `form`: one row, or more in a database
// kept from before a folder had one spelling ("W" and "W/"), or none.
std::expected<std::vector<std::string>, std::string> spellings_of(app::AppState& state,
                                                                  std::string_view form) {
    auto paths = storage::list_folder_paths(state.db);
    if (!paths)
        return std::unexpected(std::move(paths.error().message));
    std::vector<std::string> same;
    for (auto& stored : *paths) {
        if (util::folder_form(stored) == form)
            same.push_back(std::move(stored));
    }
    return same;
}

// The names under which the folder may be watched: its one spelling, and each stored one
// that a start watched as it stands.
std::vector<std::string> watch_names(const std::string& path,
                                     const std::vector<std::string>& stored) {
    std::vector<std::string> names{util::folder_form(path)};
    for (const auto& spelling : stored) {
        if (std::find(names.begin(), names.end(), spelling) == names.end())
            names.push_back(spelling);
    }
    return names;
}

// The rows to change: every stored spelling, and the path as sent (which names no row when
// the folder is not listed).
std::vector<std::string> row_names(const std::string& path,
                                   const std::vector<std::string>& stored) {
    std::vector<std::string> names = stored;
    if (std::find(names.begin(), names.end(), path) == names.end())
        names.push_back(path);
    return names;
}

}  // namespace

std::expected<std::vector<model::WatchedFolder>, std::string> get_watched_folders(
    app::AppState& state) {
    auto folders = storage::list_folders(state.db);
    if (!folders)
        return std::unexpected(std::move(folders.error().message));
    return std::move(*folders);
}

std::expected<std::string, std::string> add_watched_folder(app::AppState& state,
                                                           const std::string& given) {
    // Empty names nothing, as before; any other relative path would name another folder after
    // each start from another working folder.
    if (!given.empty() && !util::is_absolute_path(given))
        return std::unexpected(std::string(kFolderNotAbsolute) + util::quoted(given));
    if (!engine::metadata_readable(std::filesystem::path(given)))
        return std::unexpected(std::string(kPathDoesNotExist));
    const std::string path = util::folder_form(given);

    // A listed folder, in this spelling or another, is not watched again, so a paused folder
    // added again stays paused. The insert still runs, with the listed spelling, so that the
    // answer is the database's own refusal of the folder.
    const auto listed = spellings_of(state, path);
    if (!listed)
        return std::unexpected(listed.error());
    const std::string& stored = listed->empty() ? path : listed->front();
    if (listed->empty()) {
        if (auto watched = change_watch(state, path, true); !watched)
            return std::unexpected(std::move(watched.error()));
    }
    // Another call that listed the same path in the meantime shares this watch (the watcher
    // holds a root once), so a refused insert leaves the watch to that call's row.
    if (auto inserted = insert_row(state, stored); !inserted)
        return std::unexpected(std::move(inserted.error().message));
    if (!listed->empty()) {
        // The row went away in between, so this call listed the folder anew: watch it.
        if (auto watched = change_watch(state, path, true); !watched) {
            (void)storage::delete_folder_by_path(state.db, stored);
            return std::unexpected(std::move(watched.error()));
        }
    }
    return "Watching " + stored;
}

std::expected<std::string, std::string> remove_watched_folder(app::AppState& state,
                                                              const std::string& path) {
    // Every spelling of the folder goes: two rows of one folder share its one watch, so a row
    // left behind would stay listed while nothing watches it.
    const auto listed = spellings_of(state, util::folder_form(path));
    if (!listed)
        return std::unexpected(listed.error());
    for (const auto& spelling : watch_names(path, *listed)) {
        if (auto unwatched = change_watch(state, spelling, false); !unwatched)
            report_failed_unwatch(spelling, unwatched.error());
    }
    for (const auto& spelling : row_names(path, *listed)) {
        if (auto deleted = storage::delete_folder_by_path(state.db, spelling); !deleted)
            return std::unexpected(std::move(deleted.error().message));
    }
    return "Stopped watching " + path;
}

std::expected<void, std::string> set_folder_watching_state(app::AppState& state,
                                                           const std::string& path, bool enabled) {
    const auto listed = spellings_of(state, util::folder_form(path));
    if (!listed)
        return std::unexpected(listed.error());
    const auto rows = row_names(path, *listed);
    // Paused at once: once this answers, no action begins on a file of the folder for a
    // change noticed before, and the one in hand has finished.
    const auto resume = [&] {
        for (const auto& spelling : rows)
            state.pauses.resume(spelling);
    };
    if (enabled) {
        if (!util::is_absolute_path(path))
            return std::unexpected(std::string(kFolderNotAbsolute) + util::quoted(path));
        if (auto changed = change_watch(state, util::folder_form(path), true); !changed)
            return std::unexpected(std::move(changed.error()));
        resume();
    } else {
        for (const auto& spelling : rows)
            state.pauses.pause(spelling);
        for (const auto& spelling : watch_names(path, *listed)) {
            if (auto changed = change_watch(state, spelling, false); !changed) {
                resume();
                return std::unexpected(std::move(changed.error()));
            }
        }
    }
    for (const auto& spelling : rows) {
        if (auto stored = storage::set_folder_enabled(state.db, spelling, enabled); !stored)
            return std::unexpected(std::move(stored.error().message));
    }
    return {};
}

}  // namespace dovrel::commands
