#include "commands/folder_commands.hpp"

#include <cstdio>
#include <filesystem>
#include <utility>

#include "app/app_state.hpp"
#include "engine/file_status.hpp"
#include "model/date_time.hpp"
#include "model/uuid.hpp"
#include "storage/folders_table.hpp"
#include "util/quoted.hpp"
#include "watcher/folder_watcher.hpp"
#include "watcher/watch_error.hpp"

namespace dovrel::commands {
namespace {

// The watcher's call under its lock, the lock released on every way out.
std::expected<void, std::string> change_watch(app::AppState& state, const std::string& path,
                                              bool watch) {
    const auto watcher = state.watcher.lock();
    const auto changed = watch ? watcher::watch_folder(*watcher, std::filesystem::path(path))
                               : watcher::unwatch_folder(*watcher, std::filesystem::path(path));
    if (!changed)
        return std::unexpected(watcher::display_text(changed.error()));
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

}  // namespace

std::expected<std::vector<model::WatchedFolder>, std::string> get_watched_folders(
    app::AppState& state) {
    auto folders = storage::list_folders(state.db);
    if (!folders)
        return std::unexpected(std::move(folders.error().message));
    return std::move(*folders);
}

std::expected<std::string, std::string> add_watched_folder(app::AppState& state,
                                                           const std::string& path) {
    if (!engine::metadata_readable(std::filesystem::path(path)))
        return std::unexpected(std::string(kPathDoesNotExist));

    // A listed path is not watched again, so a paused folder added again stays paused. The
    // insert still runs, so that the answer is the database's own refusal of the path.
    const auto listed = storage::find_folder_by_path(state.db, path);
    if (!listed)
        return std::unexpected(listed.error().message);
    if (!*listed) {
        if (auto watched = change_watch(state, path, true); !watched)
            return std::unexpected(std::move(watched.error()));
    }
    // Another call that listed the same path in the meantime shares this watch (the watcher
    // holds a root once), so a refused insert leaves the watch to that call's row.
    if (auto inserted = insert_row(state, path); !inserted)
        return std::unexpected(std::move(inserted.error().message));
    if (*listed) {
        // The row went away in between, so this call listed the folder anew: watch it.
        if (auto watched = change_watch(state, path, true); !watched) {
            (void)storage::delete_folder_by_path(state.db, path);
            return std::unexpected(std::move(watched.error()));
        }
    }
    return "Watching " + path;
}

std::expected<std::string, std::string> remove_watched_folder(app::AppState& state,
                                                              const std::string& path) {
    if (auto unwatched = change_watch(state, path, false); !unwatched)
        report_failed_unwatch(path, unwatched.error());
    if (auto deleted = storage::delete_folder_by_path(state.db, path); !deleted)
        return std::unexpected(std::move(deleted.error().message));
    return "Stopped watching " + path;
}

std::expected<void, std::string> set_folder_watching_state(app::AppState& state,
                                                           const std::string& path, bool enabled) {
    // Paused at once: once this answers, no action begins on a file of the folder for a
    // change noticed before, and the one in hand has finished.
    if (!enabled)
        state.pauses.pause(path);
    const auto resume_unless_paused = [&] {
        if (!enabled)
            state.pauses.resume(path);
    };
    if (auto changed = change_watch(state, path, enabled); !changed) {
        resume_unless_paused();
        return std::unexpected(std::move(changed.error()));
    }
    if (enabled)
        state.pauses.resume(path);
    if (auto stored = storage::set_folder_enabled(state.db, path, enabled); !stored)
        return std::unexpected(std::move(stored.error().message));
    return {};
}

}  // namespace dovrel::commands
