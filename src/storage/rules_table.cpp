/*
 * Maps rows of the rules table to model::Rule and back, and keeps a memo that avoids decoding
 * unchanged rows again between loads. decode_rule_row reads the column texts through read_column,
 * parses them with the rule JSON readers and the caller's date reader, and stops at the first
 * failure. Every load_rules overload fetches the whole table with kSelectAllRules before it
 * decodes anything. The memo overloads go through RuleRowMemo::decode_all, which matches each new
 * row against the previous load's rows through find and moves over the matching outcome instead of
 * decoding. save_rule serialises conditions and actions before it binds the insert-or-replace
 * statement, and delete_rule gives back the statement's count of changed rows.
 */
#include "storage/rules_table.hpp"

#include <optional>

#include "model/rule_json.hpp"
#include "model/uuid.hpp"
#include "storage/statements_internal.hpp"
#include "storage/stored_forms.hpp"

namespace dovrel::storage {

namespace {

// Failures after the column reads are stored texts that would not parse, so they take kind
// StoredValue instead of the Column kind that the row reader gives.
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
    // Shared by every read_column call; once it is set, later reads are skipped, so the first
    // failing column is the one reported.
    std::optional<DbError> failure;
    read_column(row, "conditions", texts.conditions, failure);
    read_column(row, "actions", texts.actions, failure);
    read_column(row, "id", texts.id, failure);
    read_column(row, "created_at", texts.created_at, failure);
    read_column(row, "modified_at", texts.modified_at, failure);
    read_column(row, "enabled", rule.enabled, failure);
    if (failure)
        return std::unexpected(std::move(*failure));

    // The id is parsed before folder_id, name and priority are read, so a bad id is reported even
    // when one of those columns would also fail.
    auto id = model::parse_uuid(texts.id);
    if (!id)
        return stored_value_error(std::move(id.error()));
    rule.id = *id;

    read_column(row, "folder_id", rule.folder_id, failure);
    read_column(row, "name", rule.name, failure);
    read_column(row, "priority", rule.priority, failure);
    if (failure)
        return std::unexpected(std::move(*failure));

    // Conditions are parsed before actions, and both before the dates; changing this order would
    // change which error a row with several damaged columns reports.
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

namespace {

using RuleOutcomes = std::vector<std::expected<model::Rule, DbError>>;

// Fails as a whole only when the fetch failed; a row that will not decode becomes an error entry
// in the list, and the other rows still decode.
std::expected<RuleOutcomes, DbError> decode_rows(std::expected<std::vector<Row>, DbError> rows,
                                                 StoredDateReader read_date) {
    if (!rows)
        return std::unexpected(std::move(rows.error()));
    RuleOutcomes rules;
    rules.reserve(rows->size());
    for (const Row& row : *rows)
        rules.push_back(decode_rule_row(row, read_date));
    return rules;
}

std::expected<const RuleOutcomes*, DbError> decode_rows(
    std::expected<std::vector<Row>, DbError> rows, StoredDateReader read_date, RuleRowMemo& memo) {
    if (!rows)
        return std::unexpected(std::move(rows.error()));
    // The pointer refers into memo, so it stays valid only until the memo's next decode_all.
    return &memo.decode_all(std::move(*rows), read_date);
}

}  // namespace

std::expected<std::vector<std::expected<model::Rule, DbError>>, DbError> load_rules(
    const DbPool& pool, StoredDateReader read_date) {
    return decode_rows(pool.fetch_all(kSelectAllRules), read_date);
}

std::expected<std::vector<std::expected<model::Rule, DbError>>, DbError> load_rules(
    Connection& connection, StoredDateReader read_date) {
    return decode_rows(connection.fetch_all(kSelectAllRules), read_date);
}

std::expected<const std::vector<std::expected<model::Rule, DbError>>*, DbError> load_rules(
    const DbPool& pool, StoredDateReader read_date, RuleRowMemo& memo) {
    return decode_rows(pool.fetch_all(kSelectAllRules), read_date, memo);
}

std::expected<const std::vector<std::expected<model::Rule, DbError>>*, DbError> load_rules(
    Connection& connection, StoredDateReader read_date, RuleRowMemo& memo) {
    return decode_rows(connection.fetch_all(kSelectAllRules), read_date, memo);
}

const std::vector<std::expected<model::Rule, DbError>>& RuleRowMemo::decode_all(
    std::vector<Row> rows, StoredDateReader read_date) {
    // Outcomes decoded with another date reader could differ, so a change of reader drops the
    // whole memo and every row is decoded afresh.
    if (read_date != read_date_) {
        rows_.clear();
        outcomes_.clear();
        read_date_ = read_date;
    }
    std::vector<std::expected<model::Rule, DbError>> outcomes;
    outcomes.reserve(rows.size());
    // One flag per previous row, cleared on each load, so that no previous outcome is matched
    // twice; two identical new rows need two identical previous rows, otherwise the second one is
    // decoded.
    taken_.assign(rows_.size(), false);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (const auto known = find(rows[i], i)) {
            taken_[*known] = true;
            // Moved rather than copied; taken_ keeps the emptied entry from being matched again
            // before outcomes_ is replaced below.
            outcomes.push_back(std::move(outcomes_[*known]));
        } else {
            outcomes.push_back(decode_rule_row(rows[i], read_date));
        }
    }
    // Replaced only after the loop, because find reads rows_ and outcomes_ of the previous load
    // throughout it.
    rows_ = std::move(rows);
    outcomes_ = std::move(outcomes);
    return outcomes_;
}

std::optional<std::size_t> RuleRowMemo::find(const Row& row, std::size_t place) const {
    // Rows match only with the same column count, the same names in the same order and equal
    // Values; variant equality also needs the same storage class, so INTEGER 1 never matches TEXT
    // "1".
    const auto same = [&](std::size_t at) {
        if (taken_[at])
            return false;
        const Row& known = rows_[at];
        if (known.size() != row.size() || known.column_names() != row.column_names())
            return false;
        for (std::size_t i = 0; i < row.size(); ++i)
            if (known.value_at(i) != row.value_at(i))
                return false;
        return true;
    };
    // A table read again usually holds its rows in the same places.
    if (place < rows_.size() && same(place))
        return place;
    // Otherwise the other places are scanned in order; e.g. a row that was at place 2 and now
    // arrives at place 0 fails the check above and is found here at index 2.
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (i != place && same(i))
            return i;
    return std::nullopt;
}

std::expected<void, DbError> save_rule(const DbPool& pool, const model::Rule& rule) {
    std::string conditions;
    // Only the action writer can report a failure; when it does, nothing is bound or run.
    model::write_condition_group(rule.conditions, conditions);
    std::string actions;
    if (auto written = model::write_action_list(rule.actions, actions); !written)
        return stored_value_error(std::move(written.error()));
    // The bind order follows kInsertOrReplaceRule: id text, folder_id, name, enabled, priority,
    // the two JSON texts, then the two stored date-times.
    return done_or_error(pool.execute(kInsertOrReplaceRule, stored_id(rule.id), rule.folder_id,
                                      rule.name, rule.enabled, rule.priority, conditions, actions,
                                      stored_date_time(rule.created_at),
                                      stored_date_time(rule.modified_at)));
}

std::expected<std::int64_t, DbError> delete_rule(const DbPool& pool, std::string_view id) {
    // The id is bound as the text given, and rows_affected turns the statement's outcome into its
    // change count.
    return rows_affected(pool.execute(kDeleteRule, id));
}

}  // namespace dovrel::storage
