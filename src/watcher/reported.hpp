#pragma once
// What a recovery from lost changes asks of the past: the last moment the system's queue was
// seen drained (every change before it was read), and when each path was last reported, kept
// for as long as a recovery could ask. Not for use outside the watcher module.
//
// Threading contract: none of its own; the notifier calls it under its one lock.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "util/recent_paths.hpp"

namespace dovrel::watcher::detail {

class Reported {
  public:
    using WallClock = std::chrono::system_clock;  // the clock of the files' status-change times

    // A file counts as changed since the last drain when its status-change time is no earlier
    // than this before it: the system stamps the time from a coarse clock, a little before
    // the change's notification.
    static constexpr auto kMargin = std::chrono::seconds(1);

    explicit Reported(WallClock::time_point now) : drained_at_(now) {}

    // The system's queue was seen empty at `at` (read before it was found so); what no
    // recovery can ask about any more is forgotten.
    void drained(WallClock::time_point at);
    // After lost changes: a file whose status changed at or after this may have changed unseen.
    [[nodiscard]] WallClock::time_point changed_since() const { return drained_at_ - kMargin; }

    // `paths` were reported (created or modified) at `now`; what no recovery can ask about any
    // more is forgotten.
    void remember(const std::vector<std::string>& paths, WallClock::time_point now);
    // True when `path` was reported at or after `changed`.
    [[nodiscard]] bool reported_after(const std::string& path, WallClock::time_point changed) const;

    // When a drain seen from then on lets the oldest report be forgotten, with a margin's
    // slack so that one drain forgets a whole margin of reports; nullopt when nothing is kept.
    // A burst of reports is otherwise kept until the next change is read.
    [[nodiscard]] std::optional<WallClock::time_point> forget_due() const;

  private:
    void forget_unaskable();

    WallClock::time_point drained_at_;
    util::RecentPaths<WallClock::time_point> reported_;  // each path's last report
};

}  // namespace dovrel::watcher::detail
