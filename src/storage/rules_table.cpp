#include "storage/rules_table.hpp"

#include <optional>

#include "model/rule_json.hpp"
#include "model/uuid.hpp"
#include "storage/statements_internal.hpp"
#include "storage/stored_forms.hpp"

namespace dovrel::storage {

namespace {

std::unexpected<DbError> stored_value_error(std::string message) {
    return std::unexpected(plain_error(std::move(message), DbErrorKind::StoredValue));
}

// The texts of a row as read in steps 1 to 6, before any of them is parsed.
struct RuleTexts {
    std::string conditions;
    std::string actions;
    std::string id;
    std::string created_at;
    std::string modified_at;
};

}  // namespace

std::expected<model::Rule, DbError> decode_rule_row(const Row& row, StoredDateReader read_date) {
    RuleTexts texts;
    model::Rule rule;
    std::optional<DbError> failure;
    read_column(row, "conditions", texts.conditions, failure);
    read_column(row, "actions", texts.actions, failure);
    read_column(row, "id", texts.id, failure);
    read_column(row, "created_at", texts.created_at, failure);
    read_column(row, "modified_at", texts.modified_at, failure);
    read_column(row, "enabled", rule.enabled, failure);
    if (failure)
        return std::unexpected(std::move(*failure));

    auto id = model::parse_uuid(texts.id);
    if (!id)
        return stored_value_error(std::move(id.error()));
    rule.id = *id;

    read_column(row, "folder_id", rule.folder_id, failure);
    read_column(row, "name", rule.name, failure);
    read_column(row, "priority", rule.priority, failure);
    if (failure)
        return std::unexpected(std::move(*failure));

    auto conditions = model::read_condition_group(texts.conditions);
    if (!conditions)
        return stored_value_error(std::move(conditions.error()));
    rule.conditions = std::move(*conditions);
    auto actions = model::read_action_list(texts.actions);
    if (!actions)
        return stored_value_error(std::move(actions.error()));
    rule.actions = std::move(*actions);

    auto created = read_date(texts.created_at);
    if (!created)
        return stored_value_error(std::move(created.error()));
    rule.created_at = *created;
    auto modified = read_date(texts.modified_at);
    if (!modified)
        return stored_value_error(std::move(modified.error()));
    rule.modified_at = *modified;
    return rule;
}

std::expected<std::vector<std::expected<model::Rule, DbError>>, DbError> load_rules(
    const DbPool& pool, StoredDateReader read_date) {
    auto rows = pool.fetch_all(kSelectAllRules);
    if (!rows)
        return std::unexpected(std::move(rows.error()));
    std::vector<std::expected<model::Rule, DbError>> rules;
    rules.reserve(rows->size());
    for (const Row& row : *rows)
        rules.push_back(decode_rule_row(row, read_date));
    return rules;
}

std::expected<void, DbError> save_rule(const DbPool& pool, const model::Rule& rule) {
    std::string conditions;
    model::write_condition_group(rule.conditions, conditions);
    std::string actions;
    if (auto written = model::write_action_list(rule.actions, actions); !written)
        return stored_value_error(std::move(written.error()));
    return done_or_error(pool.execute(kInsertOrReplaceRule, stored_id(rule.id), rule.folder_id,
                                      rule.name, rule.enabled, rule.priority, conditions, actions,
                                      stored_date_time(rule.created_at),
                                      stored_date_time(rule.modified_at)));
}

std::expected<std::int64_t, DbError> delete_rule(const DbPool& pool, std::string_view id) {
    return rows_affected(pool.execute(kDeleteRule, id));
}

}  // namespace dovrel::storage
