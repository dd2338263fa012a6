/*
 * Evaluates a rule's condition tree against one file: evaluate_group walks And, Or and Not groups
 * and hands each leaf to evaluate_condition, which dispatches on the condition's type through
 * ConditionVisitor. The path overloads wrap the path in a new FileFacts, while the FileFacts
 * overloads share one, so its lazily filled name, extension and size are worked out once for the
 * whole tree.
 */
#include "engine/condition_eval.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "engine/file_status.hpp"
#include "engine/path_pieces.hpp"
#include "engine/text_case.hpp"

namespace dovrel::engine {
namespace {

// `subject` is lower-cased already.
bool compare_text(model::StringOperator op, const std::string& lowered_subject,
                  std::string_view text) {
    // The condition's text is lowered on every call, so matching ignores case on both sides: a
    // name "Report.PDF" with EndsWith ".PDF" compares "report.pdf" with ".pdf" and matches.
    const std::string lowered_text = lower_case(text);
    switch (op) {
        case model::StringOperator::Is:
            return lowered_subject == lowered_text;
        case model::StringOperator::IsNot:
            return lowered_subject != lowered_text;
        case model::StringOperator::Contains:
            return lowered_subject.find(lowered_text) != std::string::npos;
        case model::StringOperator::StartsWith:
            return lowered_subject.starts_with(lowered_text);
        case model::StringOperator::EndsWith:
            return lowered_subject.ends_with(lowered_text);
    }
    // Only an operator value outside the five listed ones reaches here, and it never matches.
    return false;
}

struct ConditionVisitor {
    const FileFacts& file;

    bool operator()(const model::FileExtension& c) const {
        return compare_text(c.op, file.lowered_extension(), c.value);
    }
    bool operator()(const model::FileName& c) const {
        return compare_text(c.op, file.lowered_name(), c.pattern);
    }
    bool operator()(const model::FileSize& c) const {
        // Read first, whatever the operator: the file's presence is checked in every case.
        const std::uint64_t size = file.size();
        return std::visit(
            [&](const auto& op) {
                using Op = std::decay_t<decltype(op)>;
                if constexpr (std::is_same_v<Op, model::Equals>)
                    return size == c.bytes;
                else if constexpr (std::is_same_v<Op, model::GreaterThan>)
                    return size > c.bytes;
                else if constexpr (std::is_same_v<Op, model::LessThan>)
                    return size < c.bytes;
                else
                    return false;  // Between has no agreed meaning yet
            },
            c.op);
    }
    bool operator()(const model::DateModified&) const {
        return false;  // date conditions have no agreed meaning yet
    }
};

}  // namespace

const std::string& FileFacts::lowered_name() const {
    if (!name_)
        name_ = lower_case(file_name(path_.native()).value_or(""));
    return *name_;
}

const std::string& FileFacts::lowered_extension() const {
    if (!extension_)
        extension_ = lower_case(extension(path_.native()).value_or(""));
    return *extension_;
}

std::uint64_t FileFacts::size() const {
    if (!size_) {
        const auto status = read_status(path_);
        // An unreadable status caches 0, so a missing file is not looked up again through this
        // FileFacts and compares as an empty file.
        size_ = status ? status->size : 0;
    }
    return *size_;
}

bool evaluate_condition(const model::Condition& condition, const std::filesystem::path& path) {
    // The FileFacts made here lasts only for this call, so nothing it reads is kept for the next
    // condition.
    return evaluate_condition(condition, FileFacts(path));
}

bool evaluate_condition(const model::Condition& condition, const FileFacts& file) {
    return std::visit(ConditionVisitor{file}, condition);
}

bool evaluate_group(const model::ConditionGroup& group, const std::filesystem::path& path) {
    return evaluate_group(group, FileFacts(path));
}

bool evaluate_group(const model::ConditionGroup& group, const FileFacts& file) {
    switch (group.op) {
        case model::LogicalOperator::And:
            // Plain conditions are tried before nested groups, so a failing name test can spare a
            // nested group's metadata read.
            for (const auto& condition : group.conditions)
                if (!evaluate_condition(condition, file))
                    return false;
            for (const auto& nested : group.nested_groups)
                if (!evaluate_group(nested, file))
                    return false;
            return true;
        case model::LogicalOperator::Or:
            for (const auto& condition : group.conditions)
                if (evaluate_condition(condition, file))
                    return true;
            for (const auto& nested : group.nested_groups)
                if (evaluate_group(nested, file))
                    return true;
            return false;
        // nested_groups is never read here, so a Not group that holds only nested groups matches
        // every file.
        case model::LogicalOperator::Not:
            for (const auto& condition : group.conditions)
                if (evaluate_condition(condition, file))
                    return false;
            return true;
    }
    // Only an operator value outside the three listed ones reaches here, and it matches nothing.
    return false;
}

}  // namespace dovrel::engine
