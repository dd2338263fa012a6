#pragma once
// What the change notifier reports, before it becomes FileEvents: a change with the paths it
// concerns, or an error that arose while watching. The notifier sends them, in the order it
// saw the changes, into a report queue that the forwarding thread drains.

#include <chrono>
#include <filesystem>
#include <variant>
#include <vector>

#include "util/blocking_queue.hpp"
#include "watcher/watch_error.hpp"

namespace dovrel::watcher {

enum class ChangeKind { Create, Modify, Remove };

struct ChangeReport {
    ChangeKind kind = ChangeKind::Modify;
    // Usually one path; a rename within one folder is one Modify report with the old path
    // first and the new one second.
    std::vector<std::filesystem::path> paths;
    std::chrono::steady_clock::time_point noticed;
    friend bool operator==(const ChangeReport&, const ChangeReport&) = default;
};

using NotifierResult = std::variant<ChangeReport, WatchError>;
using ReportQueue = util::BlockingQueue<NotifierResult>;

}  // namespace dovrel::watcher
