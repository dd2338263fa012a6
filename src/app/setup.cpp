#include "app/setup.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include "app/file_event_loop.hpp"
#include "engine/cut_off_removal.hpp"
#include "storage/clean_end.hpp"
#include "storage/database.hpp"
#include "storage/database_check.hpp"
#include "storage/folders_table.hpp"
#include "util/folder_path.hpp"
#include "util/log_lines.hpp"
#include "util/os_error.hpp"
#include "util/quoted.hpp"
#include "watcher/folder_watcher.hpp"
#include "watcher/forwarding.hpp"

namespace dovrel::app {
namespace {

std::string cannot_watch(const std::filesystem::path& path, std::string_view cause) {
    return "Cannot watch " + util::quoted(path.native()) + ": " + std::string(cause);
}

// Watches every enabled folder that exists, in its one spelling (util::folder_form), as the
// folder commands do. A folder that cannot be watched is passed over with a warning that
// names it and the cause; the others are watched all the same. A relative path, kept from
// before such paths were refused, is one of them: it would mean another folder after each
// start from another working folder. Answers the folders watched.
std::vector<std::filesystem::path> watch_enabled_folders(const storage::DbPool& pool,
                                                         watcher::FolderWatcher& folder_watcher,
                                                         const util::Log& log) {
    std::vector<std::filesystem::path> watched_paths;
    const auto paths = storage::list_enabled_folder_paths(pool);
    if (!paths) {
        log.warn(watcher::kWatcherTarget,
                 "Cannot read the watched folders: " + paths.error().message);
        return watched_paths;
    }
    for (const auto& stored : *paths) {
        if (!util::is_absolute_path(stored)) {
            log.warn(watcher::kWatcherTarget, cannot_watch(stored, "not an absolute path"));
            continue;
        }
        const std::string path = util::folder_form(stored);
        std::error_code missing;
        (void)std::filesystem::status(path, missing);
        if (missing) {
            log.warn(watcher::kWatcherTarget, cannot_watch(stored, util::os_error_text(missing)));
            continue;
        }
        const auto watched = watcher::watch_folder(folder_watcher, path);
        if (!watched) {
            // The error's own text, without the list of paths that repeats the folder.
            const watcher::WatchError cause{watched.error().kind, watched.error().detail, {}};
            log.warn(watcher::kWatcherTarget, cannot_watch(stored, watcher::display_text(cause)));
            continue;
        }
        watched_paths.emplace_back(path);
    }
    return watched_paths;
}

// The data folder of the start: the options' or, when they name none, the environment's;
// nullopt when neither gives one (init_database then says why).
std::optional<std::filesystem::path> data_folder(const AppOptions& options) {
    if (options.data_dir)
        return options.data_dir;
    auto found = storage::app_data_dir(storage::process_data_dir_environment());
    if (!found)
        return std::nullopt;
    return *found;
}

// The look at every page that a start after a clean end left for later. Damage found is
// named once, and the mark of the last clean end is taken away (and the end not marked clean
// again), so the next start looks at every page and refuses the file as it refuses any
// damaged one.
void check_pages_later(const storage::DbPool& pool, const std::filesystem::path& file,
                       const util::Log& log) {
    auto connection = pool.acquire();
    if (!connection)
        return;
    auto sound = storage::check_every_page(**connection, file);
    if (sound || sound.error().kind != storage::DbErrorKind::Other)
        return;
    pool.after_last_close(nullptr);
    (void)storage::remove_clean_end_mark(file.parent_path());
    log.warn(kStorageTarget, sound.error().message);
}

}  // namespace

std::string already_running_message(const std::filesystem::path& data_dir) {
    return "Dovrel is already running with the data folder " + util::quoted(data_dir.native());
}

App::~App() {
    stop();
}

void App::stop() {
    if (events_)
        events_->close();
    if (loop_.joinable()) {
        loop_.request_stop();
        loop_.join();
    }
    if (start_tasks_.joinable())
        start_tasks_.join();
}

std::string watcher_start_failure(const watcher::WatcherStartError& error) {
    if (const auto* spawn = std::get_if<watcher::ThreadNotSpawned>(&error))
        return "failed to spawn thread: " + util::os_error_text(spawn->error);
    return "Failed to initialize watcher: " +
           watcher::debug_text(std::get<watcher::WatchError>(error));
}

std::expected<App, StartupError> start_app(AppOptions options) {
    auto events = std::make_shared<watcher::EventChannel>();
    auto folder_watcher = watcher::create_folder_watcher(events, options.log);
    if (!folder_watcher)
        return std::unexpected(StartupError{watcher_start_failure(folder_watcher.error())});
    const auto data_dir = data_folder(options);
    std::optional<std::error_code> unlocked;
    if (!options.data_lock && data_dir) {
        auto lock = storage::lock_data_folder(*data_dir);
        if (lock)
            options.data_lock = std::move(*lock);
        else if (std::holds_alternative<storage::LockHeld>(lock.error()))
            return std::unexpected(StartupError{already_running_message(*data_dir)});
        else
            unlocked = std::get<storage::LockUnavailable>(lock.error()).error;
    }
    // A folder that cannot take the lock file can hardly take the database; its own error
    // says more.
    auto opened = data_dir ? storage::open_database(*data_dir, options.pool) : [&] {
        auto found = storage::app_data_dir(storage::process_data_dir_environment());
        return found ? storage::open_database(*found, options.pool)
                     : std::expected<storage::OpenedDatabase, storage::DbError>(
                           std::unexpect, std::move(found.error()));
    }();
    if (!opened)
        return std::unexpected(
            StartupError{"Failed to initialize database: " + opened.error().message});
    auto* pool = &opened->pool;
    if (unlocked)
        return std::unexpected(StartupError{"Failed to lock the data folder " +
                                            util::quoted(data_dir->native()) + ": " +
                                            util::os_error_text(*unlocked)});
    auto watched = watch_enabled_folders(*pool, *folder_watcher, options.log);

    App app(std::move(options.data_lock), events,
            std::make_unique<AppState>(std::move(*pool), std::move(*folder_watcher),
                                       std::move(options.log)));
    try {
        const auto file = opened->pages_checked
                              ? std::optional<std::filesystem::path>()
                              : std::optional(data_dir.value_or(std::filesystem::path()) /
                                              storage::kDatabaseFileName);
        // Off the start's path: the window need not wait for either. The files put back are
        // renamed in under watches already made, so the event loop judges them again.
        app.start_tasks_ = std::jthread([&state = *app.state_, file, folders = std::move(watched)] {
            for (const auto& folder : folders)
                (void)engine::put_back_cut_off_removals(state.db, folder, state.removal_mark,
                                                        state.log);
            if (file)
                check_pages_later(state.db, *file, state.log);
        });
        app.loop_ = std::jthread([&state = *app.state_, events](std::stop_token stop) {
            file_event_loop(state, *events, stop);
        });
    } catch (const std::system_error& error) {
        return std::unexpected(
            StartupError{"failed to spawn thread: " + util::os_error_text(error.code())});
    }
    return app;
}

App setup_app(AppOptions options) {
    if (!options.log.enabled())
        options.log = util::standard_error_log();
    auto app = start_app(std::move(options));
    if (!app) {
        std::fprintf(stderr, "%s\n", app.error().message.c_str());
        std::exit(kFatalExitCode);
    }
    return std::move(*app);
}

}  // namespace dovrel::app
