#include "commands/undo_run.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "app/app_state.hpp"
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

// Told each path that the undo is about to put a file back at, just before it does.
using RestoringPath = std::function<void(const fs::path&)>;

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

// The rows of the run not yet undone, highest id first: the walk back through the log from
// the run's newest row, which reads no row past the one that ends the run.
std::expected<std::vector<storage::RunEntry>, storage::DbError> read_run(
    const storage::DbPool& pool, const RunId& id) {
    std::vector<storage::RunEntry> rows;
    RunChain chain(id.rule_part, id.timestamp_part);
    if (!chain.open())
        return rows;
    auto walked = storage::walk_log_back(pool, id.timestamp_part, [&](storage::WalkedRow&& row) {
        const auto verdict = chain.next(row.rule_id, row.timestamp);
        if (verdict == RunChain::Verdict::Joins && !row.is_undone)
            rows.push_back(std::move(row.entry));
        return verdict != RunChain::Verdict::Ends;
    });
    if (!walked)
        return std::unexpected(std::move(walked.error()));
    std::sort(rows.begin(), rows.end(),
              [](const storage::RunEntry& a, const storage::RunEntry& b) { return a.id > b.id; });
    return rows;
}

// The marks of entries whose files are back, committed together: kMarkBatch at a time, or
// once the first has waited kMarkWait. A batch that cannot be committed stays to go with the
// next one.
class UndoneMarks {
  public:
    explicit UndoneMarks(const storage::DbPool& pool) : pool_(pool) {}
    UndoneMarks(const UndoneMarks&) = delete;
    UndoneMarks& operator=(const UndoneMarks&) = delete;

    // Called once the entry's file is back.
    void add(std::int64_t id) {
        if (ids_.empty())
            first_added_ = std::chrono::steady_clock::now();
        ids_.push_back(id);
        if (ids_.size() >= kMarkBatch ||
            std::chrono::steady_clock::now() - first_added_ >= kMarkWait)
            commit();
    }

    void commit() {
        if (!ids_.empty() && storage::mark_all_undone(pool_, ids_))
            ids_.clear();
    }

  private:
    const storage::DbPool& pool_;
    std::vector<std::int64_t> ids_;
    std::chrono::steady_clock::time_point first_added_;
};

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
    const auto entries = read_run(state.db, *id);
    if (!entries)
        return std::unexpected(entries.error().message);

    const RestoringPath restoring = [&state](const fs::path& path) {
        state.own_results.remember(path);
    };
    std::int32_t count = 0;
    std::vector<std::string> errors;
    UndoneMarks marks(state.db);
    for (const auto& entry : *entries) {
        auto result = undo_entry(entry, restoring);
        if (result.outcome == Outcome::Failed) {
            errors.push_back(std::move(result.error));
        } else if (result.outcome == Outcome::Undone) {
            ++count;
            marks.add(entry.id);
        }
    }
    marks.commit();  // a batch that cannot be committed leaves its entries counted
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
