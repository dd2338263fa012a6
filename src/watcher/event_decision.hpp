#pragma once
// What one of the system's events comes to (after a rename's halves are paired), decided from
// what the pieces know: the reports to queue and the changes to the watches and walks, in the
// order the notifier is to carry them out. Not for use outside the watcher module.
//
// The decision keeps what is known of the event's file up to date in FileStates (whose rules
// it applies); it sets no watch, walks nothing and reports nothing: only the notifier does. It
// asks what an entry on disk is through a lookup, so its rules are tested as a table without a
// kernel.
//
// Threading contract: none of its own; the notifier calls it under its one lock.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "watcher/change_report.hpp"
#include "watcher/file_states.hpp"
#include "watcher/inotify_events.hpp"
#include "watcher/watch_table.hpp"

namespace dovrel::watcher::detail {

// What is at a path, looked at without following a link.
struct EntryStatus {
    enum class Found {
        There,
        Missing,     // nothing at the path
        Unreadable,  // the system would not say (no permission, a path too long)
    };
    Found found = Found::Missing;
    bool regular = false;
    std::uint64_t links = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
};
using LookUpEntry = std::function<EntryStatus(const std::string& path)>;

// The system's lookup, for the notifier.
[[nodiscard]] EntryStatus look_up_entry(const std::string& path);

// A change to report.
struct Emit {
    ChangeKind kind = ChangeKind::Modify;
    std::vector<std::string> paths;
};
// A folder that appeared: walked (watched, and what it holds found).
struct WalkNewFolder {
    std::string path;
};
// The watches and walks of a folder that was renamed within the watched folders follow it.
struct RenameTree {
    std::string from;
    std::string to;
};
// A folder that went out of the watched folders: its watches and walks end.
struct RemoveTree {
    std::string top;
};
// A watch to end: out of the tables, and out of the system unless still needed there.
struct DropWatch {
    int wd = -1;
};
// A watch the system ended: out of the tables.
struct ForgetWatch {
    int wd = -1;
};
// The system dropped changes: recover from lost changes.
struct RecoverLost {};

using EventAction =
    std::variant<Emit, WalkNewFolder, RenameTree, RemoveTree, DropWatch, ForgetWatch, RecoverLost>;

// What `event`, read at `now`, comes to, given the watches known; `files` is brought up to
// date. An event of a watch not known comes to nothing.
[[nodiscard]] std::vector<EventAction> decide_event(const Paired& event, const WatchTable& watches,
                                                    FileStates& files,
                                                    std::chrono::steady_clock::time_point now,
                                                    const LookUpEntry& look_up);

// The key under which `path` (no trailing separator, "." or repeated separators) is known:
// its own watch's for a file watched by itself, else its folder's watch and its name; none
// when neither is watched.
[[nodiscard]] std::optional<FileKey> key_of(const WatchTable& watches, const std::string& path);

// The files whose quiet time is over at `now` with `bytes_read` bytes of notifications read,
// reported in the order it ended (one that still waits for notifications queued before its
// folder was listed holds back those after it); one that `downloading` says has a download
// companion beside it is held in `files` until the companion goes, instead.
[[nodiscard]] std::vector<EventAction> decide_done(
    const WatchTable& watches, FileStates& files, std::chrono::steady_clock::time_point now,
    std::uint64_t bytes_read, const std::function<bool(const std::string&)>& downloading);

// Settles the new files that no open has shown a writer of yet (FileStates::fresh): one with
// contents is whole (linked in, or given its name when written) and reported at once; an
// empty one, or one not to be looked at, is reported once quiet, unless an opener shows
// meanwhile. Nothing is settled while `nothing_queued` says notifications wait to be read,
// asked after the files were looked at: a writer's open may be among them.
[[nodiscard]] std::vector<EventAction> settle_fresh(const WatchTable& watches, FileStates& files,
                                                    std::chrono::steady_clock::time_point now,
                                                    const LookUpEntry& look_up,
                                                    const std::function<bool()>& nothing_queued);

}  // namespace dovrel::watcher::detail
