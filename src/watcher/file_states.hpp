#pragma once
// What the notifier knows of each file between the steps that make one change, and when that
// change is done: the rules that turn the system's raw steps for one file (created, written,
// closed, attributes, the halves of a rename) into one report. Not for use outside the
// watcher module.
//
// Pure code: the notifier hands in each step with the moment it read it and the facts it
// looked up (what a new entry is), and gets back what to report; only the notifier reports.
// A file written in place is done once it has been quiet for the quiet time after its
// writer's last close (notifier.hpp states the whole of what is reported).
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

    // A new regular file made in place: waits for its writer. (A new entry that is whole as it
    // appears, a folder, a link or a second name, is reported by the notifier at once, after
    // arrived().)
    void created(const FileKey& key);
    // A file that arrived whole (moved or linked in): whatever was known under its name goes.
    void arrived(const FileKey& key);
    // Its contents were written: it waits for its writer's close.
    void written(const FileKey& key);
    // Its attributes changed: part of a write under way or not reported yet, or else a change
    // of its own; either is reported once quiet from `now`.
    void attributes(const FileKey& key, Clock::time_point now);
    // Its writer closed it (after writing, or at any rate opened for writing): quiet from
    // `now`, unless nothing was known of it (closed without a write).
    void closed(const FileKey& key, Clock::time_point now);
    // It was deleted, or moved out of the watched folders: true when it was reported before
    // (its removal is reported); a file never reported goes unreported.
    [[nodiscard]] bool removed(const FileKey& key);
    // It was renamed from `from` to `to` within the watched folders; whatever was at `to` is
    // replaced.
    [[nodiscard]] RenameReport renamed(const FileKey& from, const FileKey& to);
    // Already there when its folder was walked: reported as created once quiet from `now` (a
    // folder at once, having no writer) and once `settles_at` bytes of notifications have been
    // read. Nothing changes for a file already known.
    void found(const FileKey& key, bool is_folder, std::uint64_t settles_at, Clock::time_point now);

    // An unnamed temporary (O_TMPFILE) of a folder, under its "#inode" name: remembered until
    // its last descriptor closes (`closed`), so that a name linked to it is known as whole.
    void unnamed(const FileKey& key, bool closed);
    // Forgets the unnamed temporary under `key`; true when there was one.
    [[nodiscard]] bool take_unnamed(const FileKey& key);

    // After lost changes: true when the file waited for a step that may have been lost (its
    // close, or the end of its quiet time); it is forgotten, to be found again.
    [[nodiscard]] bool take_waiting(const FileKey& key);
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
        Open,     // written to and its writer's close not seen yet: waits for the close
        Quiet,    // closed, its attributes changed, or found: reported once quiet until
                  // `quiet_until` and `settles_at` bytes have been read; a write makes it
                  // Open again, a close or an attribute change starts its quiet time again
        Unnamed,  // an unnamed temporary: no file of the folder until linked in under a name
    };
    struct State {
        Pending pending = Pending::Open;
        // Create for a file not reported yet (new, or found), Modify for one reported before.
        ChangeKind kind = ChangeKind::Create;
        std::uint64_t settles_at = 0;
        Clock::time_point quiet_until{};
    };

    void set(const FileKey& key, State state);
    std::optional<State> take(const FileKey& key);
    State quiet_from(const State& state, Clock::time_point now) const;

    Clock::duration quiet_;
    std::map<FileKey, State> files_;
    // The files that are Quiet, by the end of their quiet time.
    std::set<std::pair<Clock::time_point, FileKey>> due_;
};

}  // namespace dovrel::watcher::detail
