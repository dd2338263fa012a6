#pragma once
// The platform's change notifier behind FolderWatcher (one implementation per platform, in a
// suffixed file). Not for use outside the watcher module.
//
// The notifier runs one thread of its own that reads the system's change notifications and
// sends ChangeReports and runtime WatchErrors into the report queue, which it closes when it
// is destroyed. watch and unwatch may be called from any thread, one call at a time or
// concurrently; each returns once the system has started or refused the watch.
//
// What it reports (one report per change):
//   - a new regular file: Create once its writer closes it; a file moved or hard-linked in,
//     a symbolic link, any other new entry and a new folder: Create at once;
//   - a file written as an unnamed temporary (O_TMPFILE) whose permission bits or times were
//     set through it, as the program's own copies are, and then linked in under a name:
//     Create for that name at once; the temporary itself is not reported;
//   - a later write to a file: one Modify at the writer's close; an attribute change: Modify;
//   - a rename within one folder: Modify for the old path and the new path, in that order;
//     a move between two watched folders: Remove, then Create;
//   - a deletion, or a move out of the watched folders: Remove.
// Folders are watched with all their sub-folders; a sub-folder that appears is watched at
// once and what was already in it is reported as created. Roots may nest; every change is
// reported once however many roots hold it. A file, too, may be watched as a root.
//
// Limits of the system's notifications that this cannot see past:
//   - a new regular file that no writer closes (one created without being opened for
//     writing, a second name whose first was removed before it was looked at, or an unnamed
//     temporary linked in without a change of its attributes before) is reported only at its
//     next change;
//   - a file found in a new folder whose writer opened it before the folder's watch and then
//     pauses longer than kFoundQuietTime is reported then, and as modified at its close;
//   - when the system's queue of notifications overflows, the changes it dropped are lost
//     (raised as a runtime WatchError);
//   - a root that is itself renamed or removed is not followed.

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>

#include "watcher/change_report.hpp"

namespace dovrel::watcher::detail {

// A file found in a folder that was just made or moved in may still be being written by
// someone who opened it before the folder's watch began. Any write of theirs shows within
// this time, and the file is then reported at its writer's close; a file that stays quiet
// this long is reported as created.
inline constexpr std::chrono::milliseconds kFoundQuietTime{500};

class Notifier;
struct NotifierDeleter {
    void operator()(Notifier* notifier) const;
};
using NotifierPtr = std::unique_ptr<Notifier, NotifierDeleter>;

// The notifier with its own thread running; fails with a WatchError when the system gives no
// inotify instance or wake-up signal, or ThreadNotSpawned when its thread cannot start.
[[nodiscard]] std::expected<NotifierPtr, WatcherStartError> make_notifier(
    std::shared_ptr<ReportQueue> reports);

// Errors: nothing at `path` (or neither a folder nor a file) gives Generic
// kNeitherFileNorFolder; the system refusing the path gives PathNotFound; the watch limit
// MaxFilesWatch; anything else Io with the system's text; each about [path]. A failed watch
// leaves no watch of its own behind.
[[nodiscard]] std::expected<void, WatchError> notifier_watch(Notifier& notifier,
                                                             const std::filesystem::path& path);

// Stops the watch of `path` (a root is held once, however often it was watched);
// succeeds when `path` is not watched.
[[nodiscard]] std::expected<void, WatchError> notifier_unwatch(Notifier& notifier,
                                                               const std::filesystem::path& path);

}  // namespace dovrel::watcher::detail
