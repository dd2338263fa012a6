#include "watcher/forwarding.hpp"

#include <type_traits>
#include <utility>
#include <vector>

#include "watcher/result_batch.hpp"

namespace dovrel::watcher {
namespace {

FileEventKind event_kind(ChangeKind kind) {
    switch (kind) {
        case ChangeKind::Create:
            return FileEventKind::Created;
        case ChangeKind::Modify:
            return FileEventKind::Modified;
        case ChangeKind::Remove:
            break;
    }
    return FileEventKind::Removed;
}

// The events of `report`, appended to `out`; its paths are taken.
void add_events(ChangeReport& report, std::vector<FileEvent>& out) {
    const FileEventKind kind = event_kind(report.kind);
    for (auto& path : report.paths)
        out.push_back(FileEvent{kind, std::move(path), report.noticed});
}

}  // namespace

void forward_fs_event(const ChangeReport& report, EventChannel& events) {
    ChangeReport copy = report;
    std::vector<FileEvent> forwarded;
    add_events(copy, forwarded);
    (void)events.push_all(forwarded);
}

void watcher_thread(ReportQueue& reports, EventChannel& events, const util::Log& log) {
    // The notifier hands on the results of a read together; they are taken together and their
    // events go into the channel together, so that a burst costs the channel's lock (and the
    // event loop a wake) once for each run of results rather than once for each file. A run is
    // a few of the notifier's hand-ons at most, so what it holds stays small however far the
    // notifier is ahead.
    constexpr std::size_t kRun = 4 * ResultBatch::kAtOnce;
    std::vector<NotifierResult> results;
    std::vector<FileEvent> forwarded;
    while (reports.pop_some(results, kRun)) {
        for (auto& result : results) {
            std::visit(
                [&](auto& item) {
                    using Item = std::decay_t<decltype(item)>;
                    if constexpr (std::is_same_v<Item, ChangeReport>) {
                        add_events(item, forwarded);
                    } else if constexpr (std::is_same_v<Item, WatchWarning>) {
                        // What was reported before it is in the channel by the time it is said.
                        (void)events.push_all(forwarded);
                        log.emit(util::LogLevel::Warn, kWatcherTarget,
                                 [&] { return item.message; });
                    } else {
                        (void)events.push_all(forwarded);
                        log.emit(util::LogLevel::Error, kWatcherTarget,
                                 [&] { return "Watch error: " + debug_text(item); });
                    }
                },
                result);
        }
        (void)events.push_all(forwarded);
        results.clear();
    }
    events.close();
}

}  // namespace dovrel::watcher
