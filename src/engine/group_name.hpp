#pragma once
// The folder into which a GroupBy action puts a file.
//
// Creates and changes nothing. The Date strategy reads the file's creation time (links
// followed) with a blocking call on the calling thread; safe from any thread.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/date_pattern.hpp"
#include "model/rule.hpp"

namespace dovrel::engine {

// The name of the group folder for the file at `file_path`:
// - Extension: the extension upper-cased (text_case.hpp); "Unknown" when the name has no
//   extension or the extension is not valid UTF-8; empty for a name ending in a dot.
// - Alphabetical: the first character of the file name upper-cased ("ß" gives "SS"); "#"
//   when there is no name or it does not start with a well-formed UTF-8 character.
// - Date: the file's creation time (the current time when it cannot be read) in local time,
//   written with the strategy's pattern; fails for a pattern that date_pattern.hpp refuses.
[[nodiscard]] std::expected<std::string, std::string> group_name_for(
    const model::GroupStrategy& strategy, const std::filesystem::path& file_path);

// As group_name_for, with the time for the Date strategy given, so that no clock or zone
// is read. A seam for tests, which cannot set a file's creation time.
[[nodiscard]] std::expected<std::string, std::string> group_name_at(
    const model::GroupStrategy& strategy, const std::filesystem::path& file_path,
    const BrokenDownTime& time);

// The group folder: `base_folder` (the watched folder that holds the file, wherever below it
// the file sits) joined with the name; an empty name, or ".", gives the base folder itself,
// and a "/" inside a name makes nested folders ("%Y/%m").
// Fails, so that nothing is created, for a refused date pattern and for a name that would
// lead out of the base folder: one that starts with "/" or has a ".." component.
[[nodiscard]] std::expected<std::filesystem::path, std::string> group_folder_name(
    const model::GroupStrategy& strategy, const std::filesystem::path& file_path,
    const std::filesystem::path& base_folder);

// The same with the name already worked out (group_name_for or group_name_at). A seam for
// tests of the joining rules.
[[nodiscard]] std::expected<std::filesystem::path, std::string> join_group_name(
    const std::filesystem::path& base_folder, std::string_view name);

}  // namespace dovrel::engine
