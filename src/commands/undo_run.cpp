#include "commands/undo_run.hpp"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

#include "app/app_state.hpp"
#include "engine/undo.hpp"
#include "storage/activity_table.hpp"

namespace dovrel::commands {
namespace {

// A rule id as it is stored: 36 characters.
constexpr std::size_t kRuleIdLength = 36;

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

std::expected<std::string, std::string> undo_run(app::AppState& state, std::string_view run_id) {
    const auto id = split_run_id(run_id);
    if (!id)
        return std::unexpected(id.error());
    const std::scoped_lock one_at_a_time(state.undo_turn);
    auto entries = engine::read_run(state.db, id->rule_part, id->timestamp_part);
    if (!entries)
        return std::unexpected(entries.error().message);
    // An action of the run still being carried out (a long copy, a move in hand) is waited
    // for, and the run read again as its rows were then put right: reversing it now would
    // find nothing, and its result would land after the entry was marked undone.
    std::vector<std::int64_t> ids;
    ids.reserve(entries->size());
    for (const auto& entry : *entries)
        ids.push_back(entry.id);
    if (state.in_flight.wait_for(ids)) {
        entries = engine::read_run(state.db, id->rule_part, id->timestamp_part);
        if (!entries)
            return std::unexpected(entries.error().message);
    }

    const engine::RestoringPath restoring = [&state](const std::filesystem::path& path) {
        state.own_results.remember(path);
    };
    std::int32_t count = 0;
    std::vector<std::string> errors;
    engine::UndoneMarks marks(state.db);
    for (const auto& entry : *entries) {
        auto result = engine::undo_entry(entry, restoring);
        if (result.outcome == engine::UndoOutcome::Failed) {
            errors.push_back(std::move(result.error));
        } else if (result.outcome == engine::UndoOutcome::Undone) {
            ++count;
            marks.add(entry.id);
        }
    }
    // Entries whose files are back count as undone, marked or not; marks that could not be
    // written are one error of their own, so that the answer does not claim a clean undo.
    if (auto marked = marks.commit(); !marked)
        errors.push_back("Could not mark " + std::to_string(marked.error().count) +
                         " undone entries: " + marked.error().error.message);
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
