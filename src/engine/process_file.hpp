#pragma once
// The engine's entry point: one file, the rules of its watched folder, the first that
// matches carried out.
//
// Blocking: database statements and file operations run on the calling thread (the event
// loop's or a command's worker, never the window's thread). The folders and rules come from
// a RuleCache (rule_cache.hpp), which looks in one read snapshot, ending before the first
// action, whether they changed and reads them again only then; so a change to them is seen
// by the next call. Nothing is locked beyond that; two calls may work on the same file at
// once.

#include <expected>
#include <filesystem>
#include <string_view>

#include "engine/action_executor.hpp"
#include "engine/rule_cache.hpp"
#include "storage/pool.hpp"
#include "util/log.hpp"

namespace dovrel::engine {

inline constexpr std::string_view kEngineTarget = "dovrel_lib::engine";

// Tests the file at `path` against the enabled rules of its watched folder and carries out
// the actions of the first rule that matches (action_executor.hpp), with the conflict policy
// KeepBoth:
// - the watched folder is the first of the folder table, in its scan order (ascending byte
//   order of the path text, paused folders included), that holds `path`, compared as paths;
// - the rules are every stored rule in table order (the order of their last save) that is
//   enabled and whose folder_id is that folder in any spelling; a row that cannot be decoded
//   (its columns, its id, its two JSON texts, or its dates, which must carry a zero offset)
//   is passed over and named once on `log` (rule_cache.hpp).
// Passes over a path that is not a readable regular file (links are followed), and a file
// under the private name that a Delete gives a file while it takes it away
// (judged_removal.hpp). The file's status is read once: the conditions judge that version,
// and a Delete removes only that version. A failed
// action is an "error" row of the activity log. Fails with the database's error when the tables
// cannot be read (a database held by another connection past the busy time-out) or an action's row
// cannot be written (execute_actions: no further action is carried out then): the file was not
// handled as it should be, and the caller may try it again once the database answers. Raises "Rule
// matched: NAME for file \"PATH\"" (INFO, target dovrel_lib::engine) on `log`. `on_landed`, when
// set, is told each path where an action put the file or a copy of it (action_executor.hpp), so
// that a caller can tell the program's own results from new files. `cache`, when set, keeps the
// folders and rules between calls (one cache for one pool); without it both tables are read for
// this call alone.
[[nodiscard]] std::expected<void, storage::DbError> process_file(
    const std::filesystem::path& path, const storage::DbPool& pool, const util::Log& log,
    const LandingObserver& on_landed = {}, RuleCache* cache = nullptr);

}  // namespace dovrel::engine
