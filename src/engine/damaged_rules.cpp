/*
 * Picks out the rule rows whose decoding failed by pairing each row with its decode outcome by
 * index, and keeps each one's stored id, error text and a copy of its column values.
 * DamagedRuleNotes then warns once per damaged row, keyed by those values in a set shared under a
 * mutex, so an unchanged row read again is not warned about again.
 */
#include "engine/damaged_rules.hpp"

#include <cstdint>
#include <variant>

#include "util/quoted.hpp"

namespace dovrel::engine {

namespace {

// Copies the values in column order; this vector is the key that DamagedRuleNotes remembers a row
// by.
std::vector<storage::Value> row_values(const storage::Row& row) {
    std::vector<storage::Value> values;
    values.reserve(row.size());
    for (std::size_t i = 0; i < row.size(); ++i)
        values.push_back(row.value_at(i));
    return values;
}

}  // namespace

// Only the first column named "id" counts; a value there that is neither text nor integer, or no
// such column at all, gives "(none)".
std::string stored_rule_id(const storage::Row& row) {
    const auto& names = row.column_names();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] != "id")
            continue;
        const storage::Value& value = row.value_at(i);
        if (const auto* text = std::get_if<std::string>(&value))
            return *text;
        if (const auto* number = std::get_if<std::int64_t>(&value))
            return std::to_string(*number);
        break;
    }
    return "(none)";
}

std::vector<DamagedRule> damaged_rules(
    const std::vector<storage::Row>& rows,
    const std::vector<std::expected<model::Rule, storage::DbError>>& outcomes) {
    std::vector<DamagedRule> damaged;
    // Stops at the shorter of the two lists, so entries beyond it in either are ignored.
    for (std::size_t i = 0; i < outcomes.size() && i < rows.size(); ++i) {
        if (!outcomes[i])
            damaged.push_back(DamagedRule{stored_rule_id(rows[i]), outcomes[i].error().message,
                                          row_values(rows[i])});
    }
    return damaged;
}

std::string damaged_rule_text(const DamagedRule& rule) {
    return "Rule " + util::quoted(rule.id) + " cannot be read and is passed over: " + rule.reason;
}

void DamagedRuleNotes::name_new(const util::Log& log, const std::vector<DamagedRule>& rules) {
    if (rules.empty())
        return;
    std::vector<const DamagedRule*> fresh;
    {
        // The lock covers only the set update; the warnings are written after it is released, so
        // logging never holds the mutex. A row repeated within one call fails its second insert
        // and is named once.
        const std::lock_guard lock(mutex_);
        for (const auto& rule : rules) {
            if (named_.insert(rule.values).second)
                fresh.push_back(&rule);
        }
    }
    for (const DamagedRule* rule : fresh)
        log.warn(kRulesTarget, damaged_rule_text(*rule));
}

}  // namespace dovrel::engine
