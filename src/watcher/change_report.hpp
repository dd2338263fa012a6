#pragma once
// What the change notifier reports, before it becomes FileEvents: a change with the paths it
// concerns, an error that arose while watching, or a warning about what it cannot watch. The
// notifier sends them, in the order it saw the changes, into a report queue that the forwarding
// thread drains.

#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "util/blocking_queue.hpp"
#include "watcher/watch_error.hpp"

namespace dovrel::watcher {

enum class ChangeKind { Create, Modify, Remove };

struct ChangeReport {
    ChangeKind kind = ChangeKind::Modify;
    // Usually one path; a rename within one folder is one Modify report with the old path
    // first and the new one second. The paths' text: a std::filesystem::path would carry a list
    // of its components besides, built for every report of a burst and read by no one.
    std::vector<std::string> paths;
    std::chrono::steady_clock::time_point noticed;
    friend bool operator==(const ChangeReport&, const ChangeReport&) = default;
};

// Something the notifier passes over and says so, e.g. a folder it may not read; the whole
// text, naming the path.
struct WatchWarning {
    std::string message;
    friend bool operator==(const WatchWarning&, const WatchWarning&) = default;
};

using NotifierResult = std::variant<ChangeReport, WatchError, WatchWarning>;
using ReportQueue = util::BlockingQueue<NotifierResult>;

}  // namespace dovrel::watcher
