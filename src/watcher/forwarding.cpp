#include "watcher/forwarding.hpp"

#include <type_traits>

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

}  // namespace

void forward_fs_event(const ChangeReport& report, EventChannel& events) {
    const FileEventKind kind = event_kind(report.kind);
    for (const auto& path : report.paths)
        (void)events.push(FileEvent{kind, path, report.noticed});
}

void watcher_thread(ReportQueue& reports, EventChannel& events, const util::Log& log) {
    while (auto result = reports.pop()) {
        std::visit(
            [&](const auto& item) {
                using Item = std::decay_t<decltype(item)>;
                if constexpr (std::is_same_v<Item, ChangeReport>) {
                    forward_fs_event(item, events);
                } else if constexpr (std::is_same_v<Item, WatchWarning>) {
                    log.emit(util::LogLevel::Warn, kWatcherTarget, [&] { return item.message; });
                } else {
                    log.emit(util::LogLevel::Error, kWatcherTarget,
                             [&] { return "Watch error: " + debug_text(item); });
                }
            },
            *result);
    }
    events.close();
}

}  // namespace dovrel::watcher
