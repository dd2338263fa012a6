#pragma once
// The walk of folders, one folder at a time: the steps still to walk, the callers of watch()
// waiting for theirs, and the listing of one folder. Not for use outside the watcher module.
//
// The notifier takes one step at a time between two reads of the system's queue, watches and
// lists its folder, and queues its sub-folders as steps of their own; this keeps the queue
// and the accounts of the jobs waiting on it, and returns when a job is done, for the
// notifier to wake its caller.
//
// Threading contract: none of its own; the notifier calls it under its one lock.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "watcher/watch_error.hpp"

namespace dovrel::watcher::detail {

// A caller of watch() waiting for its root's walk.
struct WalkJob {
    std::size_t steps = 0;  // steps of the walk still queued or running
    bool done = false;
    std::optional<WatchError> failed{};
};

enum class WalkMode {
    Quiet,    // a root the user asked for: only later changes are reported
    Found,    // a folder that appeared: what it holds is reported as found
    Recover,  // after lost changes, a folder already watched: what changed since is reported
};

// One folder to watch and list; its sub-folders become steps of their own.
struct WalkStep {
    std::string folder{};
    WalkMode mode = WalkMode::Quiet;
    std::string root{};  // the root whose own folder this is, when `top`
    bool top = false;    // followed when a link; its watch becomes the root's top_wd
    std::uint64_t generation = 0;
    std::shared_ptr<WalkJob> job{};
    // In a recovery from lost changes: a file whose status changed before this moment,
    // or that was reported after its last change, was seen already.
    std::optional<std::chrono::system_clock::time_point> since{};
};

class WalkQueue {
  public:
    // A root's own folder goes last, so walks of roots follow one another in the order asked
    // for (a watch() returns once the walks asked for before it are done too); any other
    // folder goes first, so that a folder that appears is watched at once, and a walk goes
    // depth first.
    void push(WalkStep step);
    [[nodiscard]] std::optional<WalkStep> pop();
    [[nodiscard]] bool empty() const { return steps_.empty(); }
    // Whether a step of a recovery from lost changes (one with `since`) is queued.
    [[nodiscard]] bool recovering() const { return recovering_ > 0; }

    // `step` is walked (or dropped): true when that was the last step of its job, which is
    // done.
    [[nodiscard]] bool finish(const WalkStep& step);
    // Drops the queued steps for which `drop` holds, finishing their jobs' accounts; true when
    // a job is done.
    template <class Predicate>
    [[nodiscard]] bool drop_if(Predicate drop) {
        bool done = false;
        for (auto at = steps_.begin(); at != steps_.end();) {
            if (!drop(*at)) {
                ++at;
                continue;
            }
            const WalkStep step = std::move(*at);
            at = steps_.erase(at);
            if (step.since)
                --recovering_;
            done = finish(step) || done;
        }
        return done;
    }
    // The job fails with `error`: its steps still queued are dropped. True when it is done.
    [[nodiscard]] bool fail(const std::shared_ptr<WalkJob>& job, WatchError error);
    // Every job still waiting fails with `error` unless it failed already, and every step is
    // dropped (nothing more will be walked). True when a job is done.
    [[nodiscard]] bool fail_all(const WatchError& error);
    // The steps of folders at `old_top` and below it (but roots' own) are now at `new_top`.
    void rename(const std::string& old_top, const std::string& new_top);

  private:
    std::deque<WalkStep> steps_;
    std::size_t recovering_ = 0;  // the steps queued with `since`
};

// One entry of a folder, as listed.
struct FolderEntry {
    std::string name;
    bool is_folder = false;
    // When its status changed (ctime), where it was read: for an entry of unknown type, and
    // for every entry but a folder when `with_times`.
    std::optional<std::chrono::system_clock::time_point> status_changed{};
};

// The entries of `folder` ("." and ".." left out), in the order the system lists them; the
// folder is not followed when it is a link, but for the top of a watch, which may be one.
// Fails with the system's error number.
[[nodiscard]] std::expected<std::vector<FolderEntry>, int> list_folder_entries(
    const std::string& folder, bool with_times);

}  // namespace dovrel::watcher::detail
