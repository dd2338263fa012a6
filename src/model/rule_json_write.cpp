/*
 * Serializes a rule and its parts into compact JSON text, appending to the caller's string with no
 * whitespace. Each writer handles one type and calls the writers of the types it contains, so
 * write_rule_list runs down through rules, condition groups, conditions, operators and actions.
 * Union alternatives and enum values are written under the names in the tables of union_names.hpp,
 * so the reader and the writer agree on them. Only actions can fail: a Move or Copy destination
 * that is not well-formed UTF-8. That error is passed up through write_action_list, write_rule and
 * write_rule_list, and the text already appended stays in `out`.
 */
#include <array>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "model/date_time.hpp"
#include "model/json_text.hpp"
#include "model/rule_json.hpp"
#include "model/union_names.hpp"
#include "model/uuid.hpp"
#include "util/utf8.hpp"

namespace dovrel::model {
namespace {

// Gathers several lambdas into one visitor for std::visit, so each alternative of a variant gets
// its own branch.
template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};

// Writes only the quoted key and its colon. The caller adds the comma that separates members.
void write_key(std::string_view key, std::string& out) {
    write_json_string(key, out);
    out.push_back(':');
}

// Opens {"Name": for the alternative T of Union, a variant with fields or a value; the
// caller closes it with '}'.
template <class Union, class T>
void open_variant(std::string& out) {
    // Fails to compile if a unit alternative is opened as an object, which would write an object
    // for a name that should be a bare string.
    static_assert(variant_name<Union, T>().carries != Carries::Nothing);
    out.push_back('{');
    write_key(variant_name<Union, T>().name, out);
}

// The bare name of the alternative T of Union, a variant that carries nothing.
template <class Union, class T>
void write_unit_variant(std::string& out) {
    // The reverse guard: an alternative that carries data cannot be written as a bare name.
    static_assert(variant_name<Union, T>().carries == Carries::Nothing);
    write_json_string(variant_name<Union, T>().name, out);
}

// Date-times are written as a JSON string in the format of format_date_time_z, not as a number.
void write_date_time(DateTime t, std::string& out) {
    write_json_string(format_date_time_z(t), out);
}

// Shared by Move and Copy, whose only field is the destination. Example: a Move to "/a" becomes
// {"Move":{"destination":"/a"}}.
template <class T>
[[nodiscard]] std::expected<void, std::string> write_destination_variant(
    const std::filesystem::path& destination, std::string& out) {
    // The path's native byte string, checked and then written as it is, with no conversion.
    const std::string& text = destination.native();
    // The check runs before anything is appended, so a failing action adds no bytes of its own.
    if (!util::is_valid_utf8(text))
        return std::unexpected(std::string("path contains invalid UTF-8 characters"));
    open_variant<Action, T>(out);
    out.push_back('{');
    write_key("destination", out);
    write_json_string(text, out);
    out += "}}";
    return {};
}

}  // namespace

void write_string_operator(StringOperator op, std::string& out) {
    write_json_string(enum_name(op), out);
}

void write_date_operator(DateOperator op, std::string& out) {
    write_json_string(enum_name(op), out);
}

void write_logical_operator(LogicalOperator op, std::string& out) {
    write_json_string(enum_name(op), out);
}

// Unit operators are written as bare names, for example "Equals". Between becomes an object, for
// example {"Between":{"min":1,"max":5}}.
void write_numeric_operator(const NumericOperator& op, std::string& out) {
    std::visit(
        Overloaded{
            [&](const Equals&) { write_unit_variant<NumericOperator, Equals>(out); },
            [&](const GreaterThan&) { write_unit_variant<NumericOperator, GreaterThan>(out); },
            [&](const LessThan&) { write_unit_variant<NumericOperator, LessThan>(out); },
            [&](const Between& b) {
                open_variant<NumericOperator, Between>(out);
                out.push_back('{');
                write_key("min", out);
                out += std::to_string(b.min);
                out.push_back(',');
                write_key("max", out);
                out += std::to_string(b.max);
                out += "}}";
            },
        },
        op);
}

// Absolute carries a single value, so its date string goes straight under the name, as
// {"Absolute":"..."}, and only one brace closes it. Relative carries fields:
// {"Relative":{"days":N}}.
void write_date_reference(const DateReference& reference, std::string& out) {
    std::visit(Overloaded{
                   [&](const Absolute& a) {
                       open_variant<DateReference, Absolute>(out);
                       write_date_time(a.at, out);
                       out.push_back('}');
                   },
                   [&](const Relative& r) {
                       open_variant<DateReference, Relative>(out);
                       out.push_back('{');
                       write_key("days", out);
                       out += std::to_string(r.days);
                       out += "}}";
                   },
               },
               reference);
}

// Only Date carries a field, its format string. Extension and Alphabetical are bare names.
void write_group_strategy(const GroupStrategy& strategy, std::string& out) {
    std::visit(
        Overloaded{
            [&](const Date& d) {
                open_variant<GroupStrategy, Date>(out);
                out.push_back('{');
                write_key("format", out);
                write_json_string(d.format, out);
                out += "}}";
            },
            [&](const Extension&) { write_unit_variant<GroupStrategy, Extension>(out); },
            [&](const Alphabetical&) { write_unit_variant<GroupStrategy, Alphabetical>(out); },
        },
        strategy);
}

// Each condition is an object under its alternative's name. The operator member is written first,
// using the operator writer that matches the condition's kind, and its operand follows under
// "value", "pattern", "bytes" or "reference".
void write_condition(const Condition& condition, std::string& out) {
    std::visit(Overloaded{
                   [&](const FileExtension& c) {
                       open_variant<Condition, FileExtension>(out);
                       out.push_back('{');
                       write_key("operator", out);
                       write_string_operator(c.op, out);
                       out.push_back(',');
                       write_key("value", out);
                       write_json_string(c.value, out);
                       out += "}}";
                   },
                   [&](const FileName& c) {
                       open_variant<Condition, FileName>(out);
                       out.push_back('{');
                       write_key("operator", out);
                       write_string_operator(c.op, out);
                       out.push_back(',');
                       write_key("pattern", out);
                       write_json_string(c.pattern, out);
                       out += "}}";
                   },
                   [&](const FileSize& c) {
                       open_variant<Condition, FileSize>(out);
                       out.push_back('{');
                       write_key("operator", out);
                       write_numeric_operator(c.op, out);
                       out.push_back(',');
                       write_key("bytes", out);
                       out += std::to_string(c.bytes);
                       out += "}}";
                   },
                   [&](const DateModified& c) {
                       open_variant<Condition, DateModified>(out);
                       out.push_back('{');
                       write_key("operator", out);
                       write_date_operator(c.op, out);
                       out.push_back(',');
                       write_key("reference", out);
                       write_date_reference(c.reference, out);
                       out += "}}";
                   },
               },
               condition);
}

// Both arrays are always written, even when empty, for example
// {"operator":"And","conditions":[],"nested_groups":[]}. Nested groups are written by recursion,
// so the depth of the call stack follows the depth of nesting.
void write_condition_group(const ConditionGroup& group, std::string& out) {
    out.push_back('{');
    write_key("operator", out);
    write_logical_operator(group.op, out);
    out.push_back(',');
    write_key("conditions", out);
    out.push_back('[');
    // A comma goes before every element except the first, so no array ends with a trailing comma.
    for (std::size_t i = 0; i < group.conditions.size(); ++i) {
        if (i > 0)
            out.push_back(',');
        write_condition(group.conditions[i], out);
    }
    out += "],";
    write_key("nested_groups", out);
    out.push_back('[');
    for (std::size_t i = 0; i < group.nested_groups.size(); ++i) {
        if (i > 0)
            out.push_back(',');
        write_condition_group(group.nested_groups[i], out);
    }
    out += "]}";
}

// Every branch must return the same expected type for std::visit, so the branches that cannot fail
// say so explicitly. Only Move and Copy can fail.
std::expected<void, std::string> write_action(const Action& action, std::string& out) {
    return std::visit(
        Overloaded{
            [&](const Move& a) { return write_destination_variant<Move>(a.destination, out); },
            [&](const Copy& a) { return write_destination_variant<Copy>(a.destination, out); },
            [&](const Rename& a) -> std::expected<void, std::string> {
                open_variant<Action, Rename>(out);
                out.push_back('{');
                write_key("pattern", out);
                write_json_string(a.pattern, out);
                out += "}}";
                return {};
            },
            [&](const Delete&) -> std::expected<void, std::string> {
                write_unit_variant<Action, Delete>(out);
                return {};
            },
            [&](const GroupBy& a) -> std::expected<void, std::string> {
                open_variant<Action, GroupBy>(out);
                out.push_back('{');
                write_key("strategy", out);
                write_group_strategy(a.strategy, out);
                out += "}}";
                return {};
            },
        },
        action);
}

// Stops at the first action that fails. `out` is then left with the open bracket and the earlier
// actions, with no closing bracket.
std::expected<void, std::string> write_action_list(const std::vector<Action>& actions,
                                                   std::string& out) {
    out.push_back('[');
    for (std::size_t i = 0; i < actions.size(); ++i) {
        if (i > 0)
            out.push_back(',');
        if (auto written = write_action(actions[i], out); !written)
            return written;
    }
    out.push_back(']');
    return {};
}

// Members are written in a fixed order. The id uses the 36-character lower-case hyphenated form,
// and enabled is written as a JSON literal rather than a string.
std::expected<void, std::string> write_rule(const Rule& rule, std::string& out) {
    out.push_back('{');
    write_key("id", out);
    write_json_string(format_uuid(rule.id), out);
    out.push_back(',');
    write_key("folder_id", out);
    write_json_string(rule.folder_id, out);
    out.push_back(',');
    write_key("name", out);
    write_json_string(rule.name, out);
    out.push_back(',');
    write_key("enabled", out);
    out += rule.enabled ? "true" : "false";
    out.push_back(',');
    write_key("priority", out);
    out += std::to_string(rule.priority);
    out.push_back(',');
    write_key("conditions", out);
    write_condition_group(rule.conditions, out);
    out.push_back(',');
    write_key("actions", out);
    // On failure the rule's object stays unclosed in `out`, ending inside its actions array.
    if (auto written = write_action_list(rule.actions, out); !written)
        return written;
    out.push_back(',');
    write_key("created_at", out);
    write_date_time(rule.created_at, out);
    out.push_back(',');
    write_key("modified_at", out);
    write_date_time(rule.modified_at, out);
    out.push_back('}');
    return {};
}

// Like write_action_list, but over whole rules. The first failing rule ends the list unclosed.
std::expected<void, std::string> write_rule_list(const std::vector<Rule>& rules, std::string& out) {
    out.push_back('[');
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (i > 0)
            out.push_back(',');
        if (auto written = write_rule(rules[i], out); !written)
            return written;
    }
    out.push_back(']');
    return {};
}

}  // namespace dovrel::model
