#pragma once
// Start-up of the back end, without the window: the event channel, the folder watcher, the
// database, the watches of the enabled folders, the shared state and the event loop, in this
// order.
//
//   start_app   the steps, with their failures as values, so that a test can start the back
//               end with a data folder of its own and look at what went wrong;
//   setup_app   the same for the program: its log events of level WARN and ERROR go to the
//               standard error stream (util/log_lines.hpp) unless a collector is given, and
//               on failure it writes the message there and ends the process with exit code
//               101.
//
// Threading contract: call either from one thread (the main thread in the program). The App
// they give owns the state and the event loop's thread; its members may be called from the
// thread that owns it.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/app_state.hpp"
#include "storage/data_folder_lock.hpp"
#include "storage/pool.hpp"
#include "util/log.hpp"
#include "watcher/file_event.hpp"
#include "watcher/folder_watcher.hpp"

namespace dovrel::app {

inline constexpr int kFatalExitCode = 101;
inline constexpr std::string_view kStorageTarget = "dovrel_lib::storage";

struct AppOptions {
    // Where "dovrel.db" lives; when unset, the application-data folder that the process
    // environment gives (storage::app_data_dir).
    std::optional<std::filesystem::path> data_dir;
    // Receives the diagnostic events of the watcher, the event loop and the engine. When it
    // has no collector, start_app drops them and setup_app sends WARN and ERROR to the
    // standard error stream.
    util::Log log;
    // The limits of the database's connection pool.
    storage::PoolOptions pool{};
    // The lock on the data folder, when the caller has taken it already (the shell does, to
    // know before it opens a window whether a back end runs there); else start_app takes it.
    std::optional<storage::DataFolderLock> data_lock{};
};

// The one line of a start that finds a back end running on its data folder already:
// "Dovrel is already running with the data folder " + the folder quoted.
[[nodiscard]] std::string already_running_message(const std::filesystem::path& data_dir);

// The message of a failed start, the whole line that goes to the standard error stream:
// "Failed to initialize watcher: " + the watcher error's debug text, "failed to spawn
// thread: " + the system's error when a thread of the watcher or the event loop cannot
// start, already_running_message when another back end holds the data folder's lock,
// "Failed to initialize database: " + the database error's text, or "Failed to lock the
// data folder " + the folder quoted + ": " + the system's error.
struct StartupError {
    std::string message;
};

// The message of a watcher that could not be made: "failed to spawn thread: " + the system's
// error when one of its threads could not start, else "Failed to initialize watcher: " + the
// notifier error's debug text.
[[nodiscard]] std::string watcher_start_failure(const watcher::WatcherStartError& error);

// The running back end: the lock on its data folder, the shared state and the event loop's
// thread.
class App {
  public:
    App(App&&) noexcept = default;
    App& operator=(App&&) = delete;
    ~App();  // stop()

    AppState& state() const { return *state_; }

    // Ends the event loop: the file in hand is finished, events still queued are dropped,
    // and no more are taken. The watcher keeps running until the App goes (its later
    // events are refused by the closed channel). Idempotent.
    void stop();

  private:
    friend std::expected<App, StartupError> start_app(AppOptions options);
    App(std::optional<storage::DataFolderLock> data_lock,
        std::shared_ptr<watcher::EventChannel> events, std::unique_ptr<AppState> state)
        : data_lock_(std::move(data_lock)), events_(std::move(events)), state_(std::move(state)) {}

    std::optional<storage::DataFolderLock> data_lock_;  // first: released after all else
    std::shared_ptr<watcher::EventChannel> events_;
    std::unique_ptr<AppState> state_;
    std::jthread start_tasks_;  // joined before the state goes
    std::jthread loop_;         // last: joined before the state goes
};

// The start-up steps:
//   1. the event channel (unbounded);
//   2. the folder watcher, sending into it; else "Failed to initialize watcher: ..." (or
//      "failed to spawn thread: ..." for one of its threads), and the database is not
//      touched;
//   3. the data folder's lock (storage/data_folder_lock.hpp), unless the options bring it;
//      when another back end holds it, already_running_message and nothing is written. A
//      folder that cannot take the lock file is left to step 4 to report, and a database
//      that opens there all the same is closed again with "Failed to lock the data folder";
//   4. storage::open_database, blocking; else "Failed to initialize database: ...". When the
//      last end was clean and the start trusted it, every page is read on a thread of its
//      own while the back end runs (storage::check_every_page); damage found there is the
//      WARN "\"<file>\" is damaged: " + the cause (target dovrel_lib::storage), and the mark
//      of the clean end is then taken away, so the next start refuses the file;
//   5. "SELECT path FROM watched_folders WHERE enabled = 1": each listed path that exists is
//      watched, in row order. An unreadable row is passed over. A path that is missing or
//      whose watch is refused (the watch limit, no permission) is passed over with the WARN
//      "Cannot watch \"<path>\": " + the cause (the system's text, or the watch error's
//      text without its paths, e.g. "OS file watch limit reached."), and the rest are
//      watched all the same; a failed query gives the WARN "Cannot read the watched
//      folders: " + the database's error, and no folder is watched;
//   6. the AppState;
//   7. file_event_loop on its own thread. Changes seen since step 5 wait in the channel;
//   8. on a thread of its own, the files that a Delete cut off by a kill left under private
//      names in the watched folders are put back (engine/cut_off_removal.hpp), and then
//      every page is read when step 4 left that for later.
// Files that were already in the folders are not looked at: only changes are.
[[nodiscard]] std::expected<App, StartupError> start_app(AppOptions options = {});

// start_app with the program's log (util::standard_error_log) when `options` gives none, or
// the message on the standard error stream and the end of the process with kFatalExitCode.
App setup_app(AppOptions options = {});

}  // namespace dovrel::app
