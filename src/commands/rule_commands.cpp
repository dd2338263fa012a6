/*
 * Implements the rule commands over the database pool. get_rules loads every row, lets the
 * damaged-rule notes name newly damaged ones on the log, and keeps only the rows that decoded.
 * save_rule reads the JSON, checks destinations, then stores it, and delete_rule passes the id
 * straight to storage. Each turns a storage failure into its message text.
 */
#include "commands/rule_commands.hpp"

#include <utility>

#include "engine/destination_check.hpp"
#include "model/date_time.hpp"
#include "model/rule_json.hpp"
#include "storage/rules_table.hpp"

namespace dovrel::commands {

std::expected<std::vector<model::Rule>, std::string> get_rules(const storage::DbPool& pool,
                                                               const util::Log& log,
                                                               engine::DamagedRuleNotes& notes) {
    // load_rules fills the memo, and damaged_rules matches its rows against the outcomes.
    storage::RuleRowMemo memo;  // for the rows beside their outcomes, to name a damaged one
    auto loaded = storage::load_rules(pool, &model::parse_date_time_strict, memo);
    if (!loaded)
        return std::unexpected(std::move(loaded.error().message));
    const auto& outcomes = **loaded;
    notes.name_new(log, engine::damaged_rules(memo.rows(), outcomes));
    std::vector<model::Rule> rules;
    rules.reserve(outcomes.size());
    for (const auto& rule : outcomes) {
        if (rule)
            rules.push_back(*rule);
    }
    return rules;
}

std::expected<std::string, std::string> save_rule(const storage::DbPool& pool,
                                                  std::string_view rule_json) {
    auto rule = model::read_rule(rule_json);
    if (!rule)
        return std::unexpected(std::move(rule.error()));
    // The destination check runs before the save, so a refused rule stores nothing.
    if (auto refused = engine::destination_refusal(*rule))
        return std::unexpected(std::move(*refused));
    if (auto saved = storage::save_rule(pool, *rule); !saved)
        return std::unexpected(std::move(saved.error().message));
    return std::string(kRuleSaved);
}

std::expected<void, std::string> delete_rule(const storage::DbPool& pool, const std::string& id) {
    if (auto deleted = storage::delete_rule(pool, id); !deleted)
        return std::unexpected(std::move(deleted.error().message));
    return {};
}

}  // namespace dovrel::commands
