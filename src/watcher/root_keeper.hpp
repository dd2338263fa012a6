#pragma once
// The roots the notifier watches, each held once however often it is asked for, and what
// keeps a root that has gone (removed, renamed or moved away, its file system unmounted)
// waited for: the watch on the nearest existing folder above it, and the mounts. Not for use
// outside the watcher module.
//
// It sets and removes the watches above gone roots itself, on the notifier's inotify
// instance; everything else it returns as a decision (which roots have gone, which are back),
// and the notifier watches, walks and reports.
//
// Threading contract: none of its own; the notifier calls it under its one lock.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "watcher/inotify_events.hpp"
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

// What looking for a gone root came to.
struct Sought {
    bool back = false;  // it is there again (no longer gone, of a new generation)
    // A folder above it that could not be watched, with the system's error number.
    std::optional<std::pair<std::string, int>> unwatchable{};
};

class RootKeeper {
  public:
    // `inotify` and `watches` are the notifier's, borrowed for the keeper's life: a watch above
    // a gone root that is also a watch of the tables is not removed with it.
    RootKeeper(int inotify, const WatchTable& watches) : inotify_(inotify), watches_(watches) {}

    [[nodiscard]] bool holds(const std::string& path) const { return roots_.contains(path); }
    // Holds `path` as a root (its own watch `top_wd`, once set); gives its generation.
    std::uint64_t add(const std::string& path, bool is_folder, int top_wd = -1);
    // Lets `path` go; a gone root stops being waited for.
    void release(const std::string& path);
    [[nodiscard]] Root* find(const std::string& path);
    [[nodiscard]] const std::map<std::string, Root>& roots() const { return roots_; }
    // True when a root that is there holds `path`.
    [[nodiscard]] bool covered(const std::string& path) const;
    // True when `wd` watches a folder above a gone root.
    [[nodiscard]] bool above_gone_root(int wd) const { return ancestors_.contains(wd); }

    // The roots that are there whose own watch `event` says has gone.
    [[nodiscard]] std::vector<std::string> gone_with(const RawEvent& event) const;
    // The gone roots that a change of a folder above them may have brought back.
    [[nodiscard]] std::vector<std::string> brought_back_by(const RawEvent& event);
    // The roots that are there whose path leads to another folder now that a file system came
    // or went (a mount over it, or the end of one).
    [[nodiscard]] std::vector<std::string> moved_by_mounts() const;
    // The roots that are gone.
    [[nodiscard]] std::vector<std::string> gone() const;

    // `path` is gone: its own watch is over.
    void mark_gone(const std::string& path);
    // Looks for gone root `path`: back when something it can be is there again; else the
    // nearest existing folder above it is watched for its return.
    [[nodiscard]] Sought seek(const std::string& path);

  private:
    void drop_ancestor(const std::string& path, Root& root);

    const int inotify_;
    const WatchTable& watches_;
    std::map<std::string, Root> roots_;
    std::uint64_t generations_ = 0;
    std::map<int, std::set<std::string>> ancestors_;  // watch above gone roots -> those roots
};

}  // namespace dovrel::watcher::detail
