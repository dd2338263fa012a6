#pragma once
// Whether one file matches the condition tree of a rule.
//
// Extension and name conditions look at the path's text alone; only a size condition reads
// the file's metadata (links followed), with an ordinary blocking call on the calling thread,
// once per FileFacts, and not at all when the FileFacts was given the status. Nothing is shared:
// safe from any number of threads at once, each with its own FileFacts. No function fails: a size
// that cannot be read counts as 0.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/file_status.hpp"
#include "model/rule.hpp"

namespace dovrel::engine {

// One file as the conditions look at it: what they need of it is worked out once, when a
// condition first asks, and then kept for every other condition and rule tried on the same
// file: its name and extension lower-cased, and its size (one metadata read). Borrows the
// path; one thread at a time.
class FileFacts {
  public:
    explicit FileFacts(const std::filesystem::path& path) : path_(path) {}
    // With the file's status read already by the caller: no condition reads it again.
    FileFacts(const std::filesystem::path& path, const FileStatus& status)
        : path_(path), size_(status.size) {}

    const std::filesystem::path& path() const { return path_; }
    // The name and the extension (missing pieces empty), lower-cased (text_case.hpp).
    const std::string& lowered_name() const;
    const std::string& lowered_extension() const;
    // The size, or 0 when the metadata cannot be read.
    std::uint64_t size() const;

  private:
    const std::filesystem::path& path_;
    mutable std::optional<std::string> name_;
    mutable std::optional<std::string> extension_;
    mutable std::optional<std::uint64_t> size_;
};

// And: every condition, then every nested group, true (the first false one stops).
// Or: some condition, else some nested group, true (the first true one stops).
// Not: no condition true; its nested groups are never looked at.
// An empty And or Not group matches every file, an empty Or group none.
bool evaluate_group(const model::ConditionGroup& group, const std::filesystem::path& path);
// The same on the facts of one file, for trying several groups on it.
bool evaluate_group(const model::ConditionGroup& group, const FileFacts& file);

// FileExtension and FileName: the file's extension (without the dot) or its whole name,
// missing pieces taken as empty, both sides lower-cased (text_case.hpp), then compared by
// bytes with the operator. FileSize: the size compared with `bytes`; Between never matches.
// DateModified never matches and reads nothing.
bool evaluate_condition(const model::Condition& condition, const std::filesystem::path& path);
bool evaluate_condition(const model::Condition& condition, const FileFacts& file);

}  // namespace dovrel::engine
