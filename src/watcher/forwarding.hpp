#pragma once
// The way from the notifier's reports to the event channel.

#include "util/log.hpp"
#include "watcher/change_report.hpp"
#include "watcher/file_event.hpp"

namespace dovrel::watcher {

inline constexpr std::string_view kWatcherTarget = "dovrel_lib::watcher";

// Sends one FileEvent per path of `report`, in the report's order: Create gives Created,
// Modify gives Modified, Remove gives Removed, each with the report's `noticed` time. A
// message that the closed channel refuses is dropped and the next is tried. Never fails.
void forward_fs_event(const ChangeReport& report, EventChannel& events);

// The body of the forwarding thread: takes the notifier's results one by one until the report
// queue is closed and drained; forwards each report, raises each error as the ERROR event
// "Watch error: " + its debug text and each warning as a WARN event with its text (target
// dovrel_lib::watcher). Closes `events` when it ends,
// being the channel's one sender.
void watcher_thread(ReportQueue& reports, EventChannel& events, const util::Log& log);

}  // namespace dovrel::watcher
