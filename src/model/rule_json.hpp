#pragma once
// The JSON text form of rules, condition groups and action lists.
//
// Writers append compact, deterministic JSON (no whitespace, keys in declaration order).
// Readers are schema-directed: they take one whole text and give the value or exactly one
// message, a core text followed by " at line L column C". They never throw, never recurse
// without bound (the nesting budget is 128 arrays and objects per text) and never yield a
// partial value. Pure functions, callable from any thread.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "model/rule.hpp"

namespace dovrel::model {

// Each writer fails only for a destination that is not valid UTF-8, with the message
// "path contains invalid UTF-8 characters"; `out` is then not to be used.
[[nodiscard]] std::expected<void, std::string> write_rule(const Rule& rule, std::string& out);
[[nodiscard]] std::expected<void, std::string> write_rule_list(const std::vector<Rule>& rules,
                                                               std::string& out);
[[nodiscard]] std::expected<void, std::string> write_action_list(const std::vector<Action>& actions,
                                                                 std::string& out);
[[nodiscard]] std::expected<void, std::string> write_action(const Action& action, std::string& out);
// These cannot fail.
void write_condition_group(const ConditionGroup& group, std::string& out);
void write_condition(const Condition& condition, std::string& out);
void write_string_operator(StringOperator op, std::string& out);
void write_numeric_operator(const NumericOperator& op, std::string& out);
void write_date_operator(DateOperator op, std::string& out);
void write_date_reference(const DateReference& reference, std::string& out);
void write_group_strategy(const GroupStrategy& strategy, std::string& out);
void write_logical_operator(LogicalOperator op, std::string& out);

// Whole-text readers. read_rule also refuses a `created_at` or `modified_at` whose year in
// UTC lies outside 0..9999 with "input is out of range" (such a date could be stored but
// never read back from the database).
[[nodiscard]] std::expected<Rule, std::string> read_rule(std::string_view text);
[[nodiscard]] std::expected<ConditionGroup, std::string> read_condition_group(
    std::string_view text);
[[nodiscard]] std::expected<std::vector<Action>, std::string> read_action_list(
    std::string_view text);

}  // namespace dovrel::model
