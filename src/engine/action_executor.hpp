#pragma once
// Carrying out the actions of the rule that matched a file, one activity-log row each.
//
// No action without its row, even when the process is killed at any moment: each row is
// written and committed before its action touches a file (storage/activity_write.hpp). A
// move or copy's row is a success that names the path the file is about to get, put right
// before a next numbered name is tried and after a failure; a removal's row is a success with
// empty details, put right when the removal fails. A hard kill between a row and its action
// leaves a row of an action that did not happen, which undo refuses without harm; never a
// file moved, copied, grouped or deleted without its row.
// When a row cannot be written (after the retries a busy database gets), its action and the
// ones after it are not carried out and the caller is told why.
//
// Blocking: the file operations and the statements run on the calling thread (a worker, never
// the window's thread), strictly one after another. Nothing of the program's own is locked:
// two callers may act on the same file at once and each writes its own rows; no database lock
// is held while a file is moved or copied.
// Beyond the rows, nothing here fails towards its caller: a failed action becomes an "error"
// row and the next action runs in any case.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "engine/file_status.hpp"
#include "engine/transfer.hpp"
#include "model/rule.hpp"
#include "storage/db_error.hpp"
#include "storage/pool.hpp"

namespace dovrel::engine {

// The outcome of one action.
struct ActionResult {
    bool is_error = false;
    // On success the path where the file (or its copy) landed, or empty for Delete and
    // Rename; on failure the error's text. Never absent.
    std::string details;
    friend bool operator==(const ActionResult&, const ActionResult&) = default;
};

// Told the path where a Move, Copy or GroupBy has just put the file (or its copy), right after
// the file got there; called on the acting thread.
using LandingObserver = std::function<void(const std::filesystem::path&)>;

// Carries out one action on the file at `file_path`, which lies in `watched_folder`:
// - Move / Copy: to `destination` joined with the file's name, creating the missing folders
//   first (a failure there shows in the transfer that follows);
// - GroupBy: to the group folder under `watched_folder` (group_name.hpp), created likewise;
//   a refused group name fails the action and creates nothing;
// - Delete: removes the file, only while it is still the version found there when the action
//   begins (judged_removal.hpp); never a directory that stands at its name;
// - Rename: changes nothing and succeeds.
// The action alone: whether its rule may run on this file at all is execute_actions' call.
// `on_landed`, when set, is told where a Move, Copy or GroupBy put the file.
ActionResult run_action(const model::Action& action, const std::filesystem::path& file_path,
                        const std::filesystem::path& watched_folder, ConflictPolicy policy,
                        const LandingObserver& on_landed = {});

// Writes the action's row into activity_log and commits it: the rule's id, the file's
// path (its bytes as they are, UTF-8 or not), the action type, "success" or "error", the
// details and the current UTC time. When the rule's row is gone (deleted or replaced while
// the run went on), the row is written with no rule id, so that what happened stays on record.
// A write refused because the database is busy or locked (SQLITE_BUSY, SQLITE_LOCKED, with
// their extended codes) even after the connection's busy time-out is tried again four times,
// after pauses of 50, 100, 200 and 400 ms, each attempt waiting out the busy time-out again:
// with the pool's default of 5 s, a row the database keeps refusing holds the calling thread
// for about 26 s before it fails (and a stop of the event loop waits for that). Fails with the
// last failure.
[[nodiscard]] std::expected<void, storage::DbError> log_activity(
    const storage::DbPool& pool, const model::Rule& rule, const std::filesystem::path& file_path,
    const model::Action& action, const ActionResult& result);

// Runs every action of `rule` in list order on `file_path`, each with its row, under the
// conflict policy KeepBoth: a batch of this one file (file_batch.hpp), so the rows of all its
// actions are committed together before the first is carried out, and their corrections
// together after the last.
// `judged` is the status of the file that the rule's conditions judged, read once for them:
// a Delete removes the file only while it is still that version (device, inode, size,
// modification time). A file found changed, or another file found at its name, is left under
// its name (judged_removal.hpp) and the Delete's row is an "error" that says so.
// Every action works on `file_path` as given, wherever an earlier action put the file. The
// targets of all the actions are looked for first; when any Move, Copy or GroupBy would put
// the file at its own place (its own path, or another name of the same file by device and
// inode, before any numbered name is chosen), no action runs and no row is written: the file is
// already where the rule puts it, most often because it is the rule's own result come back
// as a change, and the rest of the rule (a Delete after the Copy that made it) would lose it.
// Once a Copy of the rule has failed, a later Delete is not carried out: the file stays and
// the Delete's row is an "error" with "Not deleted: an earlier copy of this rule failed".
// Moves, Renames and GroupBys after it run as ever. `on_landed` as for run_action.
// Fails with the database's error when the rows could not be written (no action is carried
// out then), when a numbered name could not be put on record (that action and the ones after
// it are not carried out), or when the corrections could not be committed.
[[nodiscard]] std::expected<void, storage::DbError> execute_actions(
    const storage::DbPool& pool, const model::Rule& rule, const std::filesystem::path& file_path,
    const FileStatus& judged, const std::filesystem::path& watched_folder,
    const LandingObserver& on_landed = {});

}  // namespace dovrel::engine
