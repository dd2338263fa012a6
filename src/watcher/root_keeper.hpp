#pragma once
// The roots the notifier watches, each held once however often it is asked for, and what
// keeps a root that has gone (removed, renamed or moved away, its file system unmounted)
// waited for: the watch on the nearest existing folder above it, and the mounts. Not for use
// outside the watcher module.
//
// It calls no system watch itself: it returns decisions (the watches to drop, the folder above
// a gone root to watch, the roots that are back), which the notifier carries out in order, and
// it is told the watch each decision came to; the notifier watches, walks and reports.
//
// Threading contract: none of its own; the notifier calls it under its one lock.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "watcher/folder_walk.hpp"
#include "watcher/inotify_events.hpp"
#include "watcher/reported.hpp"
#include "watcher/watch_table.hpp"

namespace dovrel::watcher::detail {

// A watched root.
struct Root {
    std::uint64_t generation = 0;  // tells a root's walk from the walk of an earlier watch
    bool is_folder = true;
    int top_wd = -1;       // the watch of the root's own folder (or file), once set
    bool gone = false;     // not there any more: waiting for it to come back
    int ancestor_wd = -1;  // gone: the watch on the nearest folder above it
};

// What the notifier is to do for the roots, in the order given:
// A watch of the tables inside a root that has gone or was let go, which no other root covers:
// dropped as any watch of the tables is.
struct UnwatchBelow {
    int wd;
};
// A system watch above gone roots that none waits on any more and the tables do not hold.
struct UnwatchAbove {
    int wd;
};
// Gone root `root` waits for its return on `above`, the nearest existing folder over it: the
// notifier adds the watch (added to any it has) and tells watching_above what it came to.
struct WatchAbove {
    std::string root;
    std::string above;
    int round = 0;  // the rounds of the search so far, each one folder nearer
};
// A root's own folder to walk (queued): one come back, or every one after lost changes.
struct WalkRoot {
    WalkStep step;
};
// Gone file root `root` is there again, of a new generation: watched and reported as created.
struct WatchFileRoot {
    std::string root;
};
// File root `root` (its own watch `wd`) is looked at again after lost changes: found, to be
// reported as created once quiet, when it `changed` or was waiting for a notification that
// may have been lost.
struct FindFileRoot {
    std::string root;
    int wd = -1;
    bool changed = false;
};
using RootAction =
    std::variant<UnwatchBelow, UnwatchAbove, WatchAbove, WalkRoot, WatchFileRoot, FindFileRoot>;

// The one spelling of a root the notifier is asked about: without trailing separators.
[[nodiscard]] std::string root_spelling(std::string path);
// Whether `root` can be watched as a folder (true) or a file (false): nullopt when neither is
// there, or when it names nothing (empty, or with a NUL byte in it, which would name another).
[[nodiscard]] std::optional<bool> root_kind(const std::string& root);

class RootKeeper {
  public:
    // `watches` are the notifier's, borrowed for the keeper's life: a watch above a gone root
    // that is also a watch of the tables is not removed with it.
    explicit RootKeeper(const WatchTable& watches) : watches_(watches) {}

    [[nodiscard]] bool holds(const std::string& path) const { return roots_.contains(path); }
    // Holds `path` as a root (its own watch `top_wd`, once set); gives its generation.
    std::uint64_t add(const std::string& path, bool is_folder, int top_wd = -1);
    // Lets `path` go; a gone root stops being waited for.
    [[nodiscard]] std::vector<RootAction> release(const std::string& path);
    [[nodiscard]] Root* find(const std::string& path);
    [[nodiscard]] const std::map<std::string, Root>& roots() const { return roots_; }
    // The walk of root `path`'s own folder, of its present generation.
    [[nodiscard]] WalkStep top_step(const std::string& path, WalkMode mode) const;
    // True when a root that is there holds `path`.
    [[nodiscard]] bool covered(const std::string& path) const;
    // True when `wd` watches a folder above a gone root.
    [[nodiscard]] bool above_gone_root(int wd) const { return ancestors_.contains(wd); }

    // The roots that are there whose own watch `event` says has gone.
    [[nodiscard]] std::vector<std::string> gone_with(const RawEvent& event) const;
    // The gone roots that a change of a folder above them may have brought back.
    [[nodiscard]] std::vector<std::string> brought_back_by(const RawEvent& event);
    // The roots that are there whose path leads to another folder now that a file system came
    // or went (a mount over it, or the end of one): `watch_now` gives the watch a folder's path
    // comes to now (the same one while it leads to the same folder), or -1.
    [[nodiscard]] std::vector<std::string> moved_by_mounts(
        const std::function<int(const std::string&)>& watch_now) const;
    // The roots that are gone.
    [[nodiscard]] std::vector<std::string> gone() const;

    // `path` is gone: its own watch is over, the watches inside it that no other root covers
    // go, and it is looked for (seek).
    [[nodiscard]] std::vector<RootAction> go(const std::string& path);
    // Looks for gone root `path`: back when something it can be is there again; else the
    // nearest existing folder above it is to be watched for its return.
    [[nodiscard]] std::vector<RootAction> seek(const std::string& path);
    // The watch of `asked` was added as `wd`: what came back while it was being set up is not
    // reported by it, so the search goes on one folder nearer when the next one is there.
    [[nodiscard]] std::vector<RootAction> watching_above(const WatchAbove& asked, int wd);
    // Changes were lost: each root that is there is looked through again, a folder walked (a
    // file whose status changed at or after `since` and not reported after its change is
    // found), a file root looked at (changed on the same terms), unless a watched folder holds
    // it, whose walk looks at it.
    [[nodiscard]] std::vector<RootAction> recover(Reported::WallClock::time_point since,
                                                  const Reported& reported) const;

  private:
    void seek_round(const std::string& path, int round, std::vector<RootAction>& actions);
    void drop_ancestor(const std::string& path, Root& root, std::vector<RootAction>& actions);
    void drop_uncovered(const std::string& path, std::vector<RootAction>& actions) const;

    const WatchTable& watches_;
    std::map<std::string, Root> roots_;
    std::uint64_t generations_ = 0;
    std::map<int, std::set<std::string>> ancestors_;  // watch above gone roots -> those roots
};

}  // namespace dovrel::watcher::detail
