#pragma once
// Carrying out the actions of the rule that matched a file, one activity-log row each.
//
// Blocking: the file operations and the inserts run on the calling thread (a worker, never
// the window's thread), strictly one after another. Nothing is locked: two callers may act on
// the same file at once and each writes its own rows. Nothing here fails towards its caller:
// a failed action becomes an "error" row and the next action runs in any case.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/transfer.hpp"
#include "model/rule.hpp"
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
// the file got there and before the action's row is written; called on the acting thread.
using LandingObserver = std::function<void(const std::filesystem::path&)>;

// Carries out one action on the file at `file_path`, which lies in `watched_folder`:
// - Move / Copy: to `destination` joined with the file's name, creating the missing folders
//   first (a failure there shows in the transfer that follows);
// - GroupBy: to the group folder under `watched_folder` (group_name.hpp), created likewise;
//   a refused group name fails the action and creates nothing;
// - Delete: removes the file; never a directory that stands at its name;
// - Rename: changes nothing and succeeds.
// Gives nothing at all, and leaves the file alone, when the target of a Move, Copy or
// GroupBy (before any numbered name is chosen) is the file's own place, by path or by device
// and inode: such an action has nothing to do, and doing it would only rename the file to a
// numbered name each time its own result came back as a change.
// `on_landed`, when set, is told where a Move, Copy or GroupBy put the file.
std::optional<ActionResult> run_action(const model::Action& action,
                                       const std::filesystem::path& file_path,
                                       const std::filesystem::path& watched_folder,
                                       ConflictPolicy policy,
                                       const LandingObserver& on_landed = {});

// Writes the action's row into activity_log: the rule's id, the file's path, the action
// type, "success" or "error", the details and the current UTC time. When the insert is
// refused because the rule's row is gone (deleted or replaced while the run went on), the
// row is written with no rule id, so that what happened stays on record. Any other failure
// is dropped.
void log_activity(const storage::DbPool& pool, const model::Rule& rule,
                  const std::filesystem::path& file_path, const model::Action& action,
                  const ActionResult& result);

// Runs every action of `rule` in list order on `file_path`, each followed by its row. Every
// action works on `file_path` as given, wherever an earlier action put the file.
// `on_landed` as for run_action.
void execute_actions(const storage::DbPool& pool, const model::Rule& rule,
                     const std::filesystem::path& file_path,
                     const std::filesystem::path& watched_folder, ConflictPolicy policy,
                     const LandingObserver& on_landed = {});

}  // namespace dovrel::engine
