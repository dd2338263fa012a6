#pragma once
// The engine's entry point: one file, the rules of its watched folder, the first that
// matches carried out.
//
// Blocking: database statements and file operations run on the calling thread (the event
// loop's or a command's worker, never the window's thread). Nothing is kept between calls:
// both tables are read again for every file, so a change to them is seen by the next call.
// Nothing is locked; two calls may work on the same file at once.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/action_executor.hpp"
#include "model/rule.hpp"
#include "storage/pool.hpp"
#include "storage/row.hpp"
#include "util/log.hpp"

namespace dovrel::engine {

inline constexpr std::string_view kEngineTarget = "dovrel_lib::engine";

// Tests the file at `path` against the enabled rules of the first watched folder that holds
// it and carries out the actions of the first rule that matches (action_executor.hpp), with
// the conflict policy KeepBoth. Passes over a path that is not a readable regular file (links
// are followed). Never fails: a failed action is an "error" row of the activity log, and
// every other failure (a query, a rule row that cannot be decoded) ends the call silently.
// Raises "Rule matched: NAME for file \"PATH\"" (INFO, target dovrel_lib::engine) on `log`.
// `on_landed`, when set, is told each path where an action put the file or a copy of it
// (action_executor.hpp), so that a caller can tell the program's own results from new files.
void process_file(const std::filesystem::path& path, const storage::DbPool& pool,
                  const util::Log& log, const LandingObserver& on_landed = {});

// The first folder of the folder table, in its scan order (ascending byte order of the
// path text, paused folders included), that holds `path`, compared as paths; none when no
// folder does or the query fails.
std::optional<std::filesystem::path> find_watched_folder(const std::filesystem::path& path,
                                                         const storage::DbPool& pool);

// The `path` column of each row as text, in row order; none when any row's cannot be read.
std::optional<std::vector<std::string>> collect_folder_paths(const std::vector<storage::Row>& rows);

// Every stored rule in table order (the order of their last save); empty when the query
// fails or any row cannot be decoded: its columns, its id, its two JSON texts, or its dates,
// which must carry a zero offset.
std::vector<model::Rule> load_rules(const storage::DbPool& pool);

// The rules of `rules` that are enabled and whose folder_id equals `watched_folder` as a
// path, in order.
std::vector<const model::Rule*> select_folder_rules(const std::vector<model::Rule>& rules,
                                                    const std::filesystem::path& watched_folder);

// "Rule matched: " + name + " for file " + the quoted path, as an INFO event.
void emit_rule_matched(const util::Log& log, std::string_view rule_name,
                       const std::filesystem::path& path);

}  // namespace dovrel::engine
