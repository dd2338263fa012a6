/*
 * Builds a FolderWatcher from a notifier and a forwarding thread that share one report queue. The
 * notifier pushes reports into the queue, and the forwarding thread, running watcher_thread, turns
 * them into events on the caller's channel. Watching and unwatching log first, then hand the call
 * to the notifier, as do the test hooks. Teardown must destroy the notifier before joining the
 * forwarder, because the forwarder ends only once the queue is closed.
 */
#include "watcher/folder_watcher.hpp"

#include <system_error>

#include "util/os_error.hpp"
#include "util/quoted.hpp"
#include "watcher/forwarding.hpp"

namespace dovrel::watcher {

FolderWatcher::FolderWatcher(util::Log log, detail::NotifierPtr notifier, std::jthread forwarder)
    : log_(std::move(log)), notifier_(std::move(notifier)), forwarder_(std::move(forwarder)) {}

FolderWatcher::~FolderWatcher() {
    // The notifier closes the report queue as it goes; the forwarding thread then drains it,
    // closes the event channel and ends.
    notifier_.reset();
    if (forwarder_.joinable())
        forwarder_.join();
}

std::expected<FolderWatcher, WatcherStartError> create_folder_watcher(
    std::shared_ptr<EventChannel> events, util::Log log) {
    auto reports = std::make_shared<ReportQueue>();
    auto notifier = detail::make_notifier(reports);
    if (!notifier) {
        // Closed on each failure path, since no forwarder exists that would close it.
        events->close();
        return std::unexpected(std::move(notifier.error()));
    }
    try {
        // The lambda copies the shared pointers, keeping the queue and channel alive as long as
        // the thread. It also copies log before log is moved into the watcher below.
        std::jthread forwarder([reports, events, log] { watcher_thread(*reports, *events, log); });
        return FolderWatcher(std::move(log), std::move(*notifier), std::move(forwarder));
    } catch (const std::system_error& error) {
        events->close();
        return std::unexpected(ThreadNotSpawned{error.code()});
    }
}

std::expected<void, WatchError> watch_folder(FolderWatcher& watcher,
                                             const std::filesystem::path& path) {
    watcher.log_.emit(util::LogLevel::Info, kWatcherTarget,
                      [&] { return "Starting watch on: " + util::quoted(path.native()); });
    return detail::notifier_watch(*watcher.notifier_, path);
}

std::expected<void, WatchError> unwatch_folder(FolderWatcher& watcher,
                                               const std::filesystem::path& path) {
    watcher.log_.emit(util::LogLevel::Info, kWatcherTarget,
                      [&] { return "Stopping watch on: " + util::quoted(path.native()); });
    return detail::notifier_unwatch(*watcher.notifier_, path);
}

bool holds_until_quiet(FolderWatcher& watcher, const std::filesystem::path& file) {
    return detail::notifier_holds(*watcher.notifier_, file);
}

void lose_changes(FolderWatcher& watcher, bool losing) {
    detail::notifier_lose_changes(*watcher.notifier_, losing);
}

void gate_reads(FolderWatcher& watcher, std::optional<std::size_t> reads) {
    detail::notifier_gate_reads(*watcher.notifier_, reads);
}

}  // namespace dovrel::watcher
