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
                if constexpr (std::is_same_v<std::decay_t<decltype(item)>, ChangeReport>) {
                    forward_fs_event(item, events);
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
