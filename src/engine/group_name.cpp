/*
 * Works out the name of a GroupBy folder from a file's extension, from the first character of its
 * name, or from a date, and then joins that name below a base folder, refusing names that lead out
 * of it. The date comes through a time source that is called lazily. group_name_for reads the
 * creation time, falling back to now, and does so only for the Date strategy. group_name_at hands
 * in a fixed time instead. Every failure comes back as a text.
 */
#include "engine/group_name.hpp"

#include <algorithm>
#include <variant>

#include "engine/file_status.hpp"
#include "engine/local_time.hpp"
#include "engine/path_pieces.hpp"
#include "engine/text_case.hpp"
#include "util/quoted.hpp"
#include "util/utf8.hpp"

namespace dovrel::engine {
namespace {

// The failure texts, made from the errors at this edge.
std::string date_pattern_error_text(std::string_view pattern, const DatePatternError& error) {
    std::string text = "Invalid date pattern " + util::quoted(pattern);
    if (error.kind == DatePatternError::Kind::PercentAtEnd)
        return text + ": unfinished item " + util::quoted(error.item) + " at the end";
    return text + ": unknown item " + util::quoted(error.item);
}

std::string outside_group_name_text(std::string_view name) {
    return "Group folder name " + util::quoted(name) + " leads out of the watched folder";
}

std::string extension_group(const std::filesystem::path& file_path) {
    const auto ext = extension(file_path.native());
    // A name with no extension, or one whose bytes are not valid UTF-8, goes to the fixed group
    // "Unknown" instead of having broken text case-changed.
    if (!ext || !util::is_valid_utf8(*ext))
        return "Unknown";
    return upper_case(*ext);
}

std::string alphabetical_group(const std::filesystem::path& file_path) {
    const auto name = file_name(file_path.native());
    if (!name)
        return "#";
    // Only the first UTF-8 character is kept: for "éclair.txt" the length is two bytes, and that
    // two-byte substring is what gets upper-cased.
    const auto first = util::read_utf8(*name);
    if (!first)
        return "#";
    return upper_case(name->substr(0, first->length));
}

template <typename TimeSource>
[[nodiscard]] std::expected<std::string, std::string> name_for(
    const model::GroupStrategy& strategy, const std::filesystem::path& file_path,
    TimeSource time_source) {
    // Any strategy that is neither Extension nor Alphabetical is read as Date.
    if (std::holds_alternative<model::Extension>(strategy))
        return extension_group(file_path);
    if (std::holds_alternative<model::Alphabetical>(strategy))
        return alphabetical_group(file_path);
    const std::string& pattern = std::get<model::Date>(strategy).format;
    // time_source is called only here, so the other strategies read no clock and no file.
    auto name = format_date_pattern(pattern, time_source());
    if (!name)
        return std::unexpected(date_pattern_error_text(pattern, name.error()));
    return std::move(*name);
}

}  // namespace

std::expected<std::string, std::string> group_name_for(const model::GroupStrategy& strategy,
                                                       const std::filesystem::path& file_path) {
    return name_for(strategy, file_path,
                    [&] { return local_time_at(creation_time(file_path).value_or(unix_now())); });
}

std::expected<std::string, std::string> group_name_at(const model::GroupStrategy& strategy,
                                                      const std::filesystem::path& file_path,
                                                      const BrokenDownTime& time) {
    return name_for(strategy, file_path, [&] { return time; });
}

std::expected<std::filesystem::path, std::string> join_group_name(
    const std::filesystem::path& base_folder, std::string_view name) {
    const auto components = path_components(name);
    // A leading slash, or any ".." component as in "a/../..", is refused before anything is
    // joined.
    const bool leaves_base = (!name.empty() && name.front() == '/') ||
                             std::any_of(components.begin(), components.end(), [](const auto& c) {
                                 return c.kind == ComponentKind::ParentDir;
                             });
    if (leaves_base)
        return std::unexpected(outside_group_name_text(name));
    // all_of holds for an empty range, so an empty name, like a name made only of "." components,
    // gives the base folder itself.
    const bool names_base = std::all_of(components.begin(), components.end(), [](const auto& c) {
        return c.kind == ComponentKind::CurrentDir;
    });
    if (names_base)
        return base_folder;
    // Otherwise the name is appended as text, so a name such as "x/y" makes nested folders.
    return std::filesystem::path(join_name(base_folder.native(), name));
}

std::expected<std::filesystem::path, std::string> group_folder_name(
    const model::GroupStrategy& strategy, const std::filesystem::path& file_path,
    const std::filesystem::path& base_folder) {
    const auto name = group_name_for(strategy, file_path);
    if (!name)
        return std::unexpected(name.error());
    return join_group_name(base_folder, *name);
}

}  // namespace dovrel::engine
