#pragma once
// The rule commands: list every stored rule, save one rule sent as JSON text, delete one by
// its id. Each runs one statement on the pool, on the calling thread (a command's worker),
// and fails with one plain text: the SQL layer's display text, or the reader's or writer's
// message. None touches the watcher or the file system.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "engine/damaged_rules.hpp"
#include "model/rule.hpp"
#include "storage/pool.hpp"
#include "util/log.hpp"

namespace dovrel::commands {

inline constexpr std::string_view kRuleSaved = "Rule saved";

// Every rule of every folder, in table order (the order of their last save), its dates read
// by the strict RFC 3339 reader. A row that does not decode (storage::decode_rule_row gives
// the order of its steps) is passed over and named on `log` unless `notes` named it before
// (engine/damaged_rules.hpp); every other rule is listed. Fails only when the table cannot
// be read.
[[nodiscard]] std::expected<std::vector<model::Rule>, std::string> get_rules(
    const storage::DbPool& pool, const util::Log& log, engine::DamagedRuleNotes& notes);

// Reads `rule_json` as one Rule and stores it whole under its id in the stored forms
// (id lower-case hyphenated, dates with +00:00, the canonical JSON of its conditions and
// actions). An existing row of that id is replaced: the rule moves to the end of table order
// and the activity rows that named it lose their rule_id. Answers "Rule saved". A rule with
// a Move or Copy whose destination is not an absolute path is refused with
// engine::destination_refusal's text, and nothing is stored.
[[nodiscard]] std::expected<std::string, std::string> save_rule(const storage::DbPool& pool,
                                                                std::string_view rule_json);

// Deletes the row whose id is exactly `id` (no parsing, no case folding); nothing to delete
// is no failure. The activity rows that named it lose their rule_id.
[[nodiscard]] std::expected<void, std::string> delete_rule(const storage::DbPool& pool,
                                                           const std::string& id);

}  // namespace dovrel::commands
