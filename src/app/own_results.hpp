#pragma once
// OwnResults: the paths where the program itself has just put files, so that the change
// events of its own work are not taken for new files.
//
// Whatever the engine moves, copies or groups into a watched folder comes back from the
// watcher as a change; processed again, it would be moved on or copied once more, without end
// when two folders' rules send files to each other. Each path that the program produces (the
// landing path of a move, a copy or a group-by; a path that undo restores) is remembered with
// the moment it was produced, and an event for exactly that path, noticed within `window` of
// that moment, is passed over. A file that the user puts in is still processed: its path was
// not produced by the program, or not within the window.
//
// The window is measured against the moment the watcher noticed the change, not against when
// the event loop gets to it, so a long queue of events does not make the program forget its
// own results.
//
// What no event can match any more is forgotten: as each event goes by (is_own, or
// forget_before for an event that needs no check), and by time once the watcher has had
// nothing to hand on for a while (the event loop calls forget_before then), so that a run
// whose own events are all removals, or that raised none, does not leave its paths behind.
//
// Threading contract: every member may be called from any thread at once.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>

#include "util/recent_paths.hpp"
#include "watcher/file_event.hpp"

namespace dovrel::app {

class OwnResults {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kDefaultWindow = std::chrono::seconds(5);

    explicit OwnResults(Clock::duration window = kDefaultWindow) : window_(window) {}

    // The program has just put a file at `path` (now).
    void remember(const std::filesystem::path& path);

    // True when `event` is for a path remembered within the window around the moment the
    // event was noticed. Also forgets what no later event can match: events are noticed in
    // the order they are taken, so an entry older than this event's moment minus the window
    // cannot match again.
    bool is_own(const watcher::FileEvent& event);

    // Every event still to come was noticed at `noticed` or later: forgets each path that
    // none of them can match (produced more than the window before `noticed`). Gives the
    // number of paths forgotten.
    std::size_t forget_before(Clock::time_point noticed);

    // The moment of the latest production still remembered, if any: forget_before(noticed)
    // forgets everything once `noticed` is more than the window after it.
    std::optional<Clock::time_point> newest();

    Clock::duration window() const { return window_; }

  private:
    const Clock::duration window_;
    std::mutex mutex_;
    util::RecentPaths<Clock::time_point> produced_;  // each path's last production
};

}  // namespace dovrel::app
