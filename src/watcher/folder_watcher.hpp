#pragma once
// FolderWatcher: watches folders, each with all its sub-folders, and sends every change in
// them as a FileEvent into the event channel.
//
// Changes are coalesced so that one change gives one event (see notifier.hpp for the rules):
// a file written in place, new or not, is reported once it has been quiet for kQuietTime
// (file_event.hpp) after its writer's last close, however many blocks, opens and closes the
// writing took (a writer that waits before its first write included); a file moved or renamed
// in, or linked in with contents, is reported at once; a file with a download companion beside
// it ("NAME.part") only once the companion has gone.
//
// Threads: the notifier's own thread reads the system's notifications into a report queue;
// a forwarding thread (watcher_thread) turns the reports into FileEvents. Both end when the
// FolderWatcher is destroyed, after which the event channel is closed.
//
// Threading contract: a FolderWatcher is used by one thread at a time (the program keeps it
// under its one mutex); watch_folder and unwatch_folder block until the system has answered,
// holds_until_quiet until the notifier's thread has read what the system queued.
// The watcher keeps no list of roots for anyone else: the database's folder table is the list.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "util/log.hpp"
#include "watcher/file_event.hpp"
#include "watcher/notifier.hpp"
#include "watcher/watch_error.hpp"

namespace dovrel::watcher {

class FolderWatcher {
  public:
    FolderWatcher(FolderWatcher&&) noexcept = default;
    FolderWatcher& operator=(FolderWatcher&&) noexcept = default;
    ~FolderWatcher();

  private:
    friend std::expected<FolderWatcher, WatcherStartError> create_folder_watcher(
        std::shared_ptr<EventChannel> events, util::Log log);
    friend std::expected<void, WatchError> watch_folder(FolderWatcher& watcher,
                                                        const std::filesystem::path& path);
    friend std::expected<void, WatchError> unwatch_folder(FolderWatcher& watcher,
                                                          const std::filesystem::path& path);
    friend void lose_changes(FolderWatcher& watcher, bool losing);
    friend void gate_reads(FolderWatcher& watcher, std::optional<std::size_t> reads);
    friend bool holds_until_quiet(FolderWatcher& watcher, const std::filesystem::path& file);

    FolderWatcher(util::Log log, detail::NotifierPtr notifier, std::jthread forwarder);

    util::Log log_;
    detail::NotifierPtr notifier_;
    std::jthread forwarder_;
};

// Creates the notifier and starts the forwarding thread, which sends into `events` and closes
// it when the watcher goes. Fails with a WatchError when the system cannot give a notifier
// (e.g. "Too many open files (os error 24)" as Io, "Failed to create wakeup semaphore." when
// its wake-up signal cannot be made), or with ThreadNotSpawned when the notifier's thread or
// the forwarding thread cannot start; `events` is then closed. `log` receives the watcher's
// events (target dovrel_lib::watcher).
[[nodiscard]] std::expected<FolderWatcher, WatcherStartError> create_folder_watcher(
    std::shared_ptr<EventChannel> events, util::Log log = {});

// Watches `path` (a folder with all its sub-folders, or a single file). Raises INFO
// "Starting watch on: " + the quoted path first, whatever the outcome. Files already there
// are not reported; only changes are. Errors: notifier.hpp's notifier_watch; their
// display_text is what the folder commands answer, e.g. for a missing path:
// "Input watch path is neither a file nor a directory. about [\"/x\"]".
[[nodiscard]] std::expected<void, WatchError> watch_folder(FolderWatcher& watcher,
                                                           const std::filesystem::path& path);

// Stops watching `path`. Raises INFO "Stopping watch on: " + the quoted path first.
// Succeeds when `path` is not watched. Changes read before the watch stopped still arrive.
// A watched folder that has gone is waited for until it is unwatched (notifier.hpp).
[[nodiscard]] std::expected<void, WatchError> unwatch_folder(FolderWatcher& watcher,
                                                             const std::filesystem::path& path);

// Whether the watcher holds `file` to report it once it is whole: a change of it is known (every
// notification queued before the call is read first) and it is still being written, waiting
// for its quiet time or a writer's close, or for its download companion to go. A file it does
// not hold, changed or not, it will not report without a further change. Blocks until the
// notifier's thread has read so far (notifier.hpp's notifier_holds).
[[nodiscard]] bool holds_until_quiet(FolderWatcher& watcher, const std::filesystem::path& file);

// For tests: the system loses changes from now on (`true`) until `false`, which the watcher
// then recovers from as from an overflow of the system's queue (notifier.hpp).
void lose_changes(FolderWatcher& watcher, bool losing);

// For tests: the system's queue is read `reads` more times, then not until called again
// (nullopt: as usual), so that a burst can fill it up and overflow it (notifier.hpp).
void gate_reads(FolderWatcher& watcher, std::optional<std::size_t> reads);

}  // namespace dovrel::watcher
