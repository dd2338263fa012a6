#pragma once
// The platform's change notifier behind FolderWatcher (one implementation per platform, in a
// suffixed file). Not for use outside the watcher module.
//
// The notifier runs one thread of its own that reads the system's change notifications and
// sends ChangeReports, runtime WatchErrors and WatchWarnings into the report queue, which it
// closes when it is destroyed. watch and unwatch may be called from any thread, one call at a
// time or concurrently; each returns once the system has started or refused the watch. The
// folders are walked by that thread, which goes on reading the system's notifications between
// two folders, so adding a large tree never leaves the other watched folders unread.
//
// What it reports (one report per change). A path is handed on once what is known of it has
// held still: a file written in place only once it has been quiet for kQuietTime
// (file_event.hpp): its writer's last close seen, and no write, close or attribute change
// since. A writer that closes the file and opens it again to write more within that time (an
// appending logger, a download tool, a `>>` loop) so gives one report, after its last close.
// A writer is known by its open of the new file, so one that waits before its first write is
// waited for too.
//   - a new regular file made in place by a writer: Create once quiet after that writer's
//     close; a new regular file that no open shows a writer of (a hard link, whatever its
//     other name became, an unnamed temporary given its name, a file made by mknod): Create at
//     once when it has contents, once quiet when it is empty; a file moved in from outside
//     the watched folders, a symbolic link, any other new entry and a new folder: Create at
//     once;
//   - a file with a download companion beside it ("NAME.part", "NAME.crdownload";
//     download_companion.hpp): not reported while the companion is there; when the
//     companion is renamed over it, the whole file is reported as any file renamed in; when
//     the companion goes otherwise (a cancelled download), the file is reported once quiet;
//   - a new file renamed within the watched folders before it was reported (written under a
//     temporary name and renamed when whole, as browsers do): Create for its new name at
//     once, unless its writer still has it open, when it is reported under its new name
//     once quiet; its temporary name is not reported;
//   - a later write to a file: one Modify once quiet; an attribute change alone: one Modify
//     once quiet;
//   - a rename within one folder of a file reported before: Modify for the new path at once
//     (a write to it still waiting for quiet then ends, but while its writer has it open,
//     when it is reported as modified under its new name once quiet), and Modify for the old
//     path once quiet, unless a new file is made under the old name meanwhile (an editor
//     that moves the old version aside and writes the new one in place), which is then
//     reported instead, as a new file, once it is whole; a move between two watched
//     folders: Remove, then Create;
//   - a deletion, or a move out of the watched folders: Remove (nothing for a file that was
//     never reported).
// notifier_holds tells whether a path is held so, to be reported later.
// Folders are watched with all their sub-folders; a sub-folder that appears is watched at
// once and what was already in it is reported as created: a folder at once, a file once it
// has been quiet for kQuietTime since it was found (one written to meanwhile, once quiet after
// its writer's close). Roots may nest; every change is
// reported once however many roots hold it. A file, too, may be watched as a root. A
// sub-folder that cannot be watched or listed (no permission, a path longer than PATH_MAX) is
// passed over with one WatchWarning naming it: "Cannot watch \"<path>\": <system's text>".
//
// Changes the system dropped (its queue overflowed): the notifier raises a WatchWarning and
// walks every root again. A folder not watched yet is watched and what it holds reported as
// created; in the folders watched already, a file is reported as created when its status
// changed (ctime) since one second before the system's queue was last seen drained, or when
// it was waiting for a notification (its close, or the end of its quiet time) that may have
// been lost. A file reported after its last change is not reported again. What is reported
// waits, as files found do, until it is quiet. The roots are walked so once more when every
// notification queued before the first walk's listings has been read: the system's one notice
// of an overflow can be followed by notifications older than that walk, with gaps of their
// own (recovery.hpp).
//
// A root that goes (removed, renamed or moved away, its file system unmounted) stays a root:
// its watches end and the nearest existing folder above it is watched, and the mounts, until
// it is there again; it is then watched and walked as a folder that appeared. Unwatching it
// ends the wait.
//
// Limits of the system's notifications that this cannot see past:
//   - the system does not tell whether an open is for writing, nor which close ends which
//     open: a new file opened (by its writer or a reader) before it is reported waits for a
//     close; a writer that closes a file and then waits longer than kQuietTime before its
//     next write gives a report once quiet after each close (Create, then Modify);
//   - a new file with contents is taken as whole when no open of it was queued by the time
//     it was looked at; a writer that writes through a descriptor it opened under another
//     name (a hard link made while it still writes) is not seen;
//   - a file found in a new folder whose writer opened it before the folder's watch and then
//     pauses longer than kQuietTime is reported then, and as modified once quiet after its
//     close;
//   - after an overflow, a removal or a move out that was lost is not reported, nor a change
//     that leaves a file's status-change time older than the bound above (every write, rename
//     and link sets it; only a clock set back could);
//   - a file in a sub-folder of a root being added that is made before the walk reaches the
//     sub-folder is not reported (it was there before the watch, as far as the walk can tell);
//   - a root whose enclosing folder is renamed is not seen to go (no notification of its own).

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>

#include "watcher/change_report.hpp"
#include "watcher/file_event.hpp"

namespace dovrel::watcher::detail {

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
// MaxFilesWatch; the notifier's thread having ended (after a runtime error) Generic "Error
// sending to internal channel"; anything else Io with the system's text; each about [path]. A
// failed watch leaves no watch of its own behind.
[[nodiscard]] std::expected<void, WatchError> notifier_watch(Notifier& notifier,
                                                             const std::filesystem::path& path);

// Stops the watch of `path` (a root is held once, however often it was watched), also while
// it is gone; succeeds when `path` is not watched.
[[nodiscard]] std::expected<void, WatchError> notifier_unwatch(Notifier& notifier,
                                                               const std::filesystem::path& path);

// Whether the notifier holds the file at `path` (its folder's path joined with its name, as a
// listing gives it; "." and repeated separators do not count) to report it later: being
// written, waiting for its quiet time, a writer or a download companion. Every notification
// the system queued before the call is read first, so a change made before the call is
// known. False for a path not watched, and once the reading thread has ended. Any thread;
// blocks until the reading thread has read so far.
[[nodiscard]] bool notifier_holds(Notifier& notifier, const std::filesystem::path& path);

// The seam through which tests make the system lose changes, as its queue does when it
// overflows, without changing the system's limits. `true`: once every change queued so far
// is handled, the notifications read are dropped. `false`: those queued until then are dropped
// too, and the notifier recovers as from an overflow. Returns once the reading thread has done
// so.
void notifier_lose_changes(Notifier& notifier, bool losing);

// The seam through which tests let the system's queue fill: `reads` more reads that take
// notifications, and then none, until called again (nullopt: reads as usual). Returns once the
// reading thread waits for the next call, or has ended. While it waits, nothing is reported or
// walked, and watch, notifier_holds and notifier_lose_changes wait too. A call with 0 while
// the thread reads lets that read end.
void notifier_gate_reads(Notifier& notifier, std::optional<std::size_t> reads);

}  // namespace dovrel::watcher::detail
