#pragma once
// Rules for the tests that store and run them: a rule of one folder, and the condition on
// one extension.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "model/rule.hpp"

namespace dovrel::testing {

// A rule of `folder` whose root group is `conditions` (an empty And matches every file),
// with a fresh id and fixed dates.
inline model::Rule make_rule(std::string name, const std::filesystem::path& folder,
                             std::vector<model::Action> actions,
                             model::ConditionGroup conditions = {}) {
    model::Rule rule;
    rule.id = model::new_uuid_v4();
    rule.folder_id = folder.native();
    rule.name = std::move(name);
    rule.conditions = std::move(conditions);
    rule.actions = std::move(actions);
    rule.created_at = model::DateTime{1'700'000'000, 0};
    rule.modified_at = rule.created_at;
    return rule;
}

// A group that matches the files whose extension is `extension`, compared without case.
inline model::ConditionGroup extension_is(std::string extension) {
    model::ConditionGroup group;
    group.conditions.push_back(
        model::FileExtension{model::StringOperator::Is, std::move(extension)});
    return group;
}

}  // namespace dovrel::testing
