#pragma once
// Whether one file matches the condition tree of a rule.
//
// Extension and name conditions look at the path's text alone; only a size condition reads
// the file's metadata (links followed), with an ordinary blocking call on the calling thread.
// Nothing is shared or cached: safe from any number of threads at once. Neither function
// fails: a size that cannot be read counts as 0.

#include <filesystem>

#include "model/rule.hpp"

namespace dovrel::engine {

// And: every condition, then every nested group, true (the first false one stops).
// Or: some condition, else some nested group, true (the first true one stops).
// Not: no condition true; its nested groups are never looked at.
// An empty And or Not group matches every file, an empty Or group none.
bool evaluate_group(const model::ConditionGroup& group, const std::filesystem::path& path);

// FileExtension and FileName: the file's extension (without the dot) or its whole name,
// missing pieces taken as empty, both sides lower-cased (text_case.hpp), then compared by
// bytes with the operator. FileSize: the size compared with `bytes`; Between never matches.
// DateModified never matches and reads nothing.
bool evaluate_condition(const model::Condition& condition, const std::filesystem::path& path);

}  // namespace dovrel::engine
