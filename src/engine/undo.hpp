#pragma once
// The reversal of what the activity log recorded: the entries of one run, read from the log,
// the undoing of one entry, and the marks of the entries undone.
//
// Never destroys a file: files are put back with a rename that refuses an occupied name, and
// a copy is removed only when it is a regular file other than the original, the original is
// still there and the copy still holds its bytes (undo_steps.hpp). No entry is marked undone
// before its file is back.
//
// Blocking: statements on the pool and file operations on the calling thread (never the
// window's). Any thread; an UndoneMarks is used by one thread at a time.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/activity_table.hpp"
#include "storage/db_error.hpp"
#include "storage/pool.hpp"

namespace dovrel::engine {

// The entries of the run whose rule part is `rule_part` and whose newest entry's timestamp
// text is `newest` (the two parts of its run id), not yet undone, highest id first: exactly
// the run the Activity Log view groups under that id (run_chain.hpp), followed back through
// the whole log however long it went on. Entries already undone are passed over, not ended
// at. The log is walked back on its timestamp index and no row is read past the one that
// ends the run. Fails with the SQL layer's error; nothing has been changed then.
[[nodiscard]] std::expected<std::vector<storage::RunEntry>, storage::DbError> read_run(
    const storage::DbPool& pool, std::string_view rule_part, std::string_view newest);

// Told each path that an undo is about to put a file back at, just before it does.
using RestoringPath = std::function<void(const std::filesystem::path&)>;

// What undoing one entry came to: passed over (nothing to do, nothing counted), undone, or
// failed with the error text of the run's summary.
enum class UndoOutcome { PassedOver, Undone, Failed };

struct EntryUndo {
    UndoOutcome outcome = UndoOutcome::PassedOver;
    std::string error;
    friend bool operator==(const EntryUndo&, const EntryUndo&) = default;
};

// Undoes one entry:
//   move, groupby  the file at `details` goes back to `file_path` (its missing folders made
//                  first) when `details` exists and `file_path` does not; else "Cannot undo
//                  move: files not in expected state for FILE_PATH"; a failed rename,
//                  an occupied name included, "Failed to undo move FILE_PATH: OS TEXT";
//   copy           the copy at `details` is removed (remove_copy); gone already counts as
//                  undone; a failure "Failed to undo copy DETAILS: OS TEXT"; a copy that
//                  is the original is left alone and not counted; a copy whose original
//                  is gone is the file's last copy and stays, and so does a copy that is
//                  no longer byte for byte the file at `file_path` (edited, or replaced):
//                  "Cannot undo copy: files not in expected state for FILE_PATH";
//   rename         the file at `details` goes back to `file_path` (no folder made) when
//                  `details` exists and `file_path` does not; else "Cannot undo rename:
//                  files not in expected state for FILE_PATH"; a failed rename "Failed to
//                  undo rename FILE_PATH: OS TEXT";
//   delete         "Cannot undo delete: FILE_PATH".
// An entry of a move, groupby, copy or rename whose `file_path` or `details` is not an
// absolute path touches nothing: "Cannot undo TYPE: the recorded paths are not absolute for
// FILE_PATH". Entries that did not succeed, that have no or empty `details` (but deletions),
// or of any other kind are passed over. `restoring` is told each path a file is put back at.
[[nodiscard]] EntryUndo undo_entry(const storage::RunEntry& entry, const RestoringPath& restoring);

// The marks of undone entries are committed together once this many files are back, or once
// the first of them has waited kMarkWait, whichever comes first, and at the end.
inline constexpr std::size_t kMarkBatch = 100;
inline constexpr std::chrono::milliseconds kMarkWait{50};

// The entries whose files are back but whose marks could not be written, and why.
struct UnmarkedEntries {
    std::size_t count = 0;
    storage::DbError error;
    friend bool operator==(const UnmarkedEntries&, const UnmarkedEntries&) = default;
};

// The marks of entries whose files are back, committed in batches (kMarkBatch, kMarkWait),
// each in one transaction once all its files are back, and tried again after each of
// kBusyPauses while the database is busy (busy_retry.hpp, as the engine's rows): while the database
// takes them, a hard kill leaves at most one batch of files back with their entries unmarked, which
// a later undo answers as files not in the expected state, touching nothing. A batch that cannot be
// committed even so stays, and so do the marks after it, to be tried once more together at
// the end (so that a database that stays refused does not hold up every batch).
class UndoneMarks {
  public:
    explicit UndoneMarks(const storage::DbPool& pool) : pool_(pool) {}
    UndoneMarks(const UndoneMarks&) = delete;
    UndoneMarks& operator=(const UndoneMarks&) = delete;

    // The entry `id`, once its file is back; commits the batch when it is due.
    void add(std::int64_t id);

    // Commits what is left, tried again while the database is busy. Fails with the number of
    // entries left unmarked and the error of the last attempt; the marks committed before
    // stay.
    [[nodiscard]] std::expected<void, UnmarkedEntries> commit();

  private:
    std::expected<void, storage::DbError> commit_pending();

    const storage::DbPool& pool_;
    std::vector<std::int64_t> ids_;
    std::chrono::steady_clock::time_point first_added_;
    bool held_to_the_end_ = false;
};

}  // namespace dovrel::engine
