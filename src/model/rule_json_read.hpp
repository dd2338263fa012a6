#pragma once
// The schema-directed readers of the rule types, one per type, each reading one value at
// the cursor of a JsonReader (the whole-text readers of model/rule_json.hpp stand on
// them). Each returns false with the reader's fault recorded; the output is then not to
// be used. Not thread-safe as to the reader; any thread.

#include <vector>

#include "model/json_reader.hpp"
#include "model/rule.hpp"

namespace dovrel::model::json {

bool read_rule(JsonReader& reader, Rule& out);
bool read_condition_group(JsonReader& reader, ConditionGroup& out);
bool read_condition(JsonReader& reader, Condition& out);
bool read_action(JsonReader& reader, Action& out);
bool read_action_list(JsonReader& reader, std::vector<Action>& out);
bool read_string_operator(JsonReader& reader, StringOperator& out);
bool read_numeric_operator(JsonReader& reader, NumericOperator& out);
bool read_date_operator(JsonReader& reader, DateOperator& out);
bool read_date_reference(JsonReader& reader, DateReference& out);
bool read_group_strategy(JsonReader& reader, GroupStrategy& out);
bool read_logical_operator(JsonReader& reader, LogicalOperator& out);

}  // namespace dovrel::model::json
