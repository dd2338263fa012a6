#pragma once
// The rule model: a tree of conditions on a file and an ordered list of actions.
// Plain values without behaviour; the JSON form lives in model/rule_json.hpp.
//
// Tagged unions are std::variant with the alternatives in declaration order (the order
// that the JSON reader lists in its "unknown variant" messages); unions whose variants
// carry no fields are enums in the same order.

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "model/date_time.hpp"
#include "model/uuid.hpp"

namespace dovrel::model {

enum class StringOperator { Is, IsNot, Contains, StartsWith, EndsWith };

// NumericOperator: Equals, GreaterThan and LessThan compare with the condition's `bytes`.
struct Equals {
    friend bool operator==(const Equals&, const Equals&) = default;
};
struct GreaterThan {
    friend bool operator==(const GreaterThan&, const GreaterThan&) = default;
};
struct LessThan {
    friend bool operator==(const LessThan&, const LessThan&) = default;
};
struct Between {
    std::uint64_t min = 0;
    std::uint64_t max = 0;
    friend bool operator==(const Between&, const Between&) = default;
};
using NumericOperator = std::variant<Equals, GreaterThan, LessThan, Between>;

enum class DateOperator { Before, After, Within };

struct Absolute {
    DateTime at;
    friend bool operator==(const Absolute&, const Absolute&) = default;
};
struct Relative {
    std::int32_t days = 0;
    friend bool operator==(const Relative&, const Relative&) = default;
};
using DateReference = std::variant<Absolute, Relative>;

enum class LogicalOperator { And, Or, Not };

// Condition variants. `op` is the JSON key "operator".
struct FileExtension {
    StringOperator op = StringOperator::Is;
    std::string value;
    friend bool operator==(const FileExtension&, const FileExtension&) = default;
};
struct FileName {
    StringOperator op = StringOperator::Is;
    std::string pattern;
    friend bool operator==(const FileName&, const FileName&) = default;
};
struct FileSize {
    NumericOperator op = Equals{};
    std::uint64_t bytes = 0;
    friend bool operator==(const FileSize&, const FileSize&) = default;
};
struct DateModified {
    DateOperator op = DateOperator::Before;
    DateReference reference = Relative{};
    friend bool operator==(const DateModified&, const DateModified&) = default;
};
using Condition = std::variant<FileExtension, FileName, FileSize, DateModified>;

struct ConditionGroup {
    LogicalOperator op = LogicalOperator::And;  // JSON key "operator"
    std::vector<Condition> conditions;
    std::vector<ConditionGroup> nested_groups;
    friend bool operator==(const ConditionGroup&, const ConditionGroup&) = default;
};

// GroupStrategy variants.
struct Date {
    std::string format;  // a date pattern for the group folder name
    friend bool operator==(const Date&, const Date&) = default;
};
struct Extension {
    friend bool operator==(const Extension&, const Extension&) = default;
};
struct Alphabetical {
    friend bool operator==(const Alphabetical&, const Alphabetical&) = default;
};
using GroupStrategy = std::variant<Date, Extension, Alphabetical>;

// Action variants. A destination is a path of the platform: bytes, not always UTF-8.
struct Move {
    std::filesystem::path destination;
    friend bool operator==(const Move&, const Move&) = default;
};
struct Copy {
    std::filesystem::path destination;
    friend bool operator==(const Copy&, const Copy&) = default;
};
struct Rename {
    std::string pattern;
    friend bool operator==(const Rename&, const Rename&) = default;
};
struct Delete {
    friend bool operator==(const Delete&, const Delete&) = default;
};
struct GroupBy {
    GroupStrategy strategy = Extension{};
    friend bool operator==(const GroupBy&, const GroupBy&) = default;
};
using Action = std::variant<Move, Copy, Rename, Delete, GroupBy>;

struct Rule {
    Uuid id;
    std::string folder_id;  // the watched folder's path text
    std::string name;
    bool enabled = true;
    std::int32_t priority = 0;  // stored and returned; orders nothing
    ConditionGroup conditions;
    std::vector<Action> actions;
    DateTime created_at;
    DateTime modified_at;
    friend bool operator==(const Rule&, const Rule&) = default;
};

}  // namespace dovrel::model
