#include "commands/undo_run.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <system_error>
#include <utility>
#include <vector>

#include "commands/run_chain.hpp"
#include "commands/undo_steps.hpp"
#include "engine/file_status.hpp"
#include "engine/transfer_steps.hpp"
#include "storage/activity_table.hpp"
#include "storage/stored_forms.hpp"
#include "util/os_error.hpp"

namespace dovrel::commands {
namespace {

namespace fs = std::filesystem;

// A rule id as it is stored: 36 characters.
constexpr std::size_t kRuleIdLength = 36;

// What handling one entry came to.
enum class Outcome { PassedOver, Undone, Failed };

struct EntryResult {
    Outcome outcome = Outcome::PassedOver;
    std::string error;
};

EntryResult undone() {
    return {Outcome::Undone, {}};
}
EntryResult failed(std::string error) {
    return {Outcome::Failed, std::move(error)};
}

bool exists(const std::string& path) {
    return engine::metadata_readable(fs::path(path));
}

// Puts the file at `from` back at `to` with a rename that never replaces what is there.
// `to` is announced first, so that the change the rename causes is known as the program's
// own however soon the watcher reports it.
std::expected<void, std::error_code> put_back(const std::string& from, const std::string& to,
                                              const RestoringPath& restoring) {
    if (restoring)
        restoring(fs::path(to));
    return engine::move_without_replacing(fs::path(from), fs::path(to));
}

EntryResult undo_move(const storage::RunEntry& entry, const RestoringPath& restoring) {
    const std::string& landing = *entry.details;
    if (!exists(landing) || exists(entry.file_path))
        return failed("Cannot undo move: files not in expected state for " + entry.file_path);
    if (const auto folder = fs::path(entry.file_path).parent_path(); !folder.empty()) {
        std::error_code ignored;
        fs::create_directories(folder, ignored);
    }
    if (auto moved = put_back(landing, entry.file_path, restoring); !moved)
        return failed("Failed to undo move " + entry.file_path + ": " +
                      util::os_error_text(moved.error()));
    return undone();
}

EntryResult undo_copy(const storage::RunEntry& entry) {
    const std::string& copy = *entry.details;
    const auto removed = remove_copy(fs::path(copy), fs::path(entry.file_path));
    if (!removed)
        return failed("Failed to undo copy " + copy + ": " + util::os_error_text(removed.error()));
    if (*removed == CopyRemoval::Kept)
        return {};
    if (*removed == CopyRemoval::Alone || *removed == CopyRemoval::Changed)
        return failed("Cannot undo copy: files not in expected state for " + entry.file_path);
    return undone();
}

EntryResult undo_rename(const storage::RunEntry& entry, const RestoringPath& restoring) {
    const std::string& renamed = *entry.details;
    if (!exists(renamed) || exists(entry.file_path))
        return failed("Cannot undo rename: files not in expected state for " + entry.file_path);
    if (auto moved = put_back(renamed, entry.file_path, restoring); !moved)
        return failed("Failed to undo rename " + entry.file_path + ": " +
                      util::os_error_text(moved.error()));
    return undone();
}

EntryResult undo_entry(const storage::RunEntry& entry, const RestoringPath& restoring) {
    if (entry.result != storage::kResultSuccess)
        return {};
    const bool has_details = entry.details && !entry.details->empty();
    using storage::stored_action_type_of;
    const std::string_view type = entry.action_type;
    if (type == stored_action_type_of<model::Move>() ||
        type == stored_action_type_of<model::GroupBy>())
        return has_details ? undo_move(entry, restoring) : EntryResult{};
    if (type == stored_action_type_of<model::Copy>())
        return has_details ? undo_copy(entry) : EntryResult{};
    if (type == stored_action_type_of<model::Rename>())
        return has_details ? undo_rename(entry, restoring) : EntryResult{};
    if (type == stored_action_type_of<model::Delete>())
        return failed("Cannot undo delete: " + entry.file_path);
    return {};
}

// The rows of the run not yet undone, highest id first: the run's chain over the rule's whole
// log, then the full rows of just those ids.
std::expected<std::vector<storage::RunEntry>, storage::DbError> select_run(
    const storage::DbPool& pool, const RunId& id) {
    const auto times = storage::list_entry_times(pool, id.rule_part);
    if (!times)
        return std::unexpected(times.error());
    const std::vector<std::int64_t> chain = run_chain(*times, id.timestamp_part);
    if (chain.empty())
        return std::vector<storage::RunEntry>{};
    auto rows = storage::select_entries_between(pool, id.rule_part, chain.back(), chain.front());
    if (!rows)
        return rows;
    // Between the run's first and last ids there may be rows of the same rule from other runs
    // (written out of time order); only the chain's own are the run's.
    std::erase_if(*rows, [&](const storage::RunEntry& entry) {
        return !std::binary_search(chain.begin(), chain.end(), entry.id, std::greater<>());
    });
    return rows;
}

}  // namespace

std::expected<RunId, std::string> split_run_id(std::string_view run_id) {
    const std::size_t first_hyphen = run_id.find('-');
    if (first_hyphen == std::string_view::npos)
        return std::unexpected(std::string(kInvalidRunId));
    std::size_t rule_end = first_hyphen;
    if (run_id.substr(0, first_hyphen) != storage::kManualRulePart &&
        run_id.size() > kRuleIdLength && run_id[kRuleIdLength] == '-')
        rule_end = kRuleIdLength;
    return RunId{std::string(run_id.substr(0, rule_end)), std::string(run_id.substr(rule_end + 1))};
}

std::expected<std::string, std::string> undo_run(const storage::DbPool& pool,
                                                 std::string_view run_id,
                                                 const RestoringPath& restoring) {
    const auto id = split_run_id(run_id);
    if (!id)
        return std::unexpected(id.error());
    const auto entries = select_run(pool, *id);
    if (!entries)
        return std::unexpected(entries.error().message);

    std::int32_t count = 0;
    std::vector<std::string> errors;
    for (const auto& entry : *entries) {
        auto result = undo_entry(entry, restoring);
        if (result.outcome == Outcome::Failed) {
            errors.push_back(std::move(result.error));
        } else if (result.outcome == Outcome::Undone) {
            ++count;
            (void)storage::mark_undone(pool, entry.id);  // a failed mark leaves it counted
        }
    }
    if (errors.empty())
        return "Successfully undid " + std::to_string(count) + " operations";
    std::string summary = "Undid " + std::to_string(count) + " operations with " +
                          std::to_string(errors.size()) + " errors. Errors: ";
    for (std::size_t i = 0; i < errors.size(); ++i) {
        if (i > 0)
            summary += "; ";
        summary += errors[i];
    }
    return summary;
}

}  // namespace dovrel::commands
