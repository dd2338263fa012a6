#pragma once
// What the notifier knows of each file between the steps that make one change, and when that
// change is done: the rules that turn the system's raw steps for one file (created, written,
// closed, attributes, the halves of a rename) into one report. Not for use outside the
// watcher module.
//
// Pure code: the notifier hands in each step with the moment it read it and the facts it
// looked up (what a new entry is), and gets back what to report; only the notifier reports.
// A file written in place is done once it has been quiet for the quiet time after its
// writer's last close; a new file that no writer opened is done at once, unless it is empty;
// a file with a download companion beside it is done once the companion has gone
// (notifier.hpp states the whole of what is reported).
//
// Threading contract: none of its own; the notifier calls it under its one lock.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "watcher/change_report.hpp"
#include "watcher/file_event.hpp"

namespace dovrel::watcher::detail {

// A folder's watch and a name in it; the name is empty for a file watched by itself.
using FileKey = std::pair<int, std::string>;

// How a rename within the watched folders of a file is reported.
enum class RenameReport {
    Later,      // still being written: reported under its new name once quiet
    AsCreated,  // never reported under its old name, and whole now: Create for the new name
    AsRenamed,  // reported before: as renamed (Modify for both names, or Remove then Create)
};

class FileStates {
  public:
    using Clock = std::chrono::steady_clock;

    explicit FileStates(Clock::duration quiet = kQuietTime) : quiet_(quiet) {}

    // A new regular file with one name, made in place or linked in: until it is settled
    // (fresh(), then appeared_whole or settled_quiet), an open of it shows that a writer made
    // it. (A new entry that is whole as it appears, a folder, a link or a second name, is
    // reported by the notifier at once, after arrived().)
    void created(const FileKey& key);
    // A file that arrived whole (moved or linked in): whatever was known under its name goes.
    void arrived(const FileKey& key);
    // It was opened: a new file whose writer is not known yet (not settled, or settled empty)
    // waits for that opener's close.
    void opened(const FileKey& key);
    // Its contents were written: it waits for its writer's close.
    void written(const FileKey& key);
    // Its attributes changed: part of a write under way or not reported yet, or else a change
    // of its own; either is reported once quiet from `now`.
    void attributes(const FileKey& key, Clock::time_point now);
    // A descriptor of it was closed: quiet from `now`, unless nothing was known of it (closed
    // without a write). A close of a descriptor not open for writing (`wrote` false) ends
    // only the wait for an opener that has not written.
    void closed(const FileKey& key, Clock::time_point now, bool wrote = true);
    // It was deleted, or moved out of the watched folders: true when it was reported before
    // (its removal is reported); a file never reported goes unreported.
    [[nodiscard]] bool removed(const FileKey& key);
    // It was renamed from `from` to `to` within the watched folders at `now`; whatever was at
    // `to` is replaced. A file reported before renamed within its folder leaves its old name
    // to be reported as modified once quiet, unless a new file is made under it meanwhile,
    // which is reported instead once it is whole.
    [[nodiscard]] RenameReport renamed(const FileKey& from, const FileKey& to,
                                       Clock::time_point now);
    // Already there when its folder was walked: reported as created once quiet from `now` (a
    // folder at once, having no writer) and once `settles_at` bytes of notifications have been
    // read. Nothing changes for a file already known.
    void found(const FileKey& key, bool is_folder, std::uint64_t settles_at, Clock::time_point now);

    // The new files not settled yet: whether a writer made them is still open.
    [[nodiscard]] std::vector<FileKey> fresh() const;
    // A fresh file seen whole with no writer: it is reported at once, and forgotten here.
    void appeared_whole(const FileKey& key);
    // A fresh file that may still be written (empty, or not to be looked at): reported once
    // quiet from `now`, unless an opener shows meanwhile.
    void settled_quiet(const FileKey& key, Clock::time_point now);

    // A file done but for a download companion beside it (`kind` what it was to be reported
    // as): held until the companion goes.
    void await_companion(const FileKey& key, ChangeKind kind);
    // The download companion of `key` went (removed, or renamed away): quiet from `now`.
    void companion_gone(const FileKey& key, Clock::time_point now);

    // Whether the file under `key` is held: being written, or waiting for its quiet time, a
    // writer or a download companion, to be reported then.
    [[nodiscard]] bool holds(const FileKey& key) const;

    // An unnamed temporary (O_TMPFILE) of a folder, under its "#inode" name: remembered until
    // its last descriptor closes (`closed`), so that a name linked to it is known as whole.
    void unnamed(const FileKey& key, bool closed);
    // Forgets the unnamed temporary under `key`; true when there was one.
    [[nodiscard]] bool take_unnamed(const FileKey& key);

    // After lost changes: true when the file waited for a step that may have been lost (its
    // close, or the end of its quiet time); it is forgotten, to be found again.
    [[nodiscard]] bool take_waiting(const FileKey& key);
    // After lost changes, a file looked at again: found (as found() says) when it `changed`
    // unseen or waited for a step that may have been lost.
    void look_again(const FileKey& key, bool changed, std::uint64_t settles_at,
                    Clock::time_point now);
    // Forgets everything known of the files of folder watch `wd`.
    void forget_watch(int wd);
    // Forgets the file under `key`.
    void forget(const FileKey& key);

    // The files done at `now` with `bytes_read` bytes of notifications read, in the order
    // their quiet time ended, with what to report each as; they are forgotten. One that still
    // waits for notifications holds back those after it.
    [[nodiscard]] std::vector<std::pair<FileKey, ChangeKind>> take_done(Clock::time_point now,
                                                                        std::uint64_t bytes_read);
    // The end of the first quiet time still running, if any.
    [[nodiscard]] std::optional<Clock::time_point> next_done() const;

  private:
    enum class Pending {
        Fresh,      // new, made in place or linked in: waits to be settled (see fresh())
        Opened,     // new and opened, nothing written yet: waits for that opener's close
        Open,       // written to and its writer's close not seen yet: waits for the close
        Quiet,      // closed, its attributes changed, or found: reported once quiet until
                    // `quiet_until` and `settles_at` bytes have been read; a write makes it
                    // Open again, a close or an attribute change starts its quiet time again
        Companion,  // done but for a download companion beside it: waits for it to go
        Unnamed,    // an unnamed temporary: no file of the folder until linked in under a name
    };
    struct State {
        Pending pending = Pending::Open;
        // Create for a file not reported yet (new, or found), Modify for one reported before.
        ChangeKind kind = ChangeKind::Create;
        std::uint64_t settles_at = 0;
        Clock::time_point quiet_until{};
        // Settled empty with no writer seen: an open still shows one.
        bool awaits_opener = false;
    };

    void set(const FileKey& key, State state);
    std::optional<State> take(const FileKey& key);
    State quiet_from(const State& state, Clock::time_point now) const;
    const State* find(const FileKey& key) const;

    Clock::duration quiet_;
    std::map<FileKey, State> files_;
    // The files that are Quiet, by the end of their quiet time.
    std::set<std::pair<Clock::time_point, FileKey>> due_;
    // The files that are Fresh.
    std::set<FileKey> fresh_;
};

}  // namespace dovrel::watcher::detail
