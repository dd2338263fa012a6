#include "engine/action_executor.hpp"

#include <algorithm>
#include <chrono>
#include <expected>
#include <optional>
#include <system_error>
#include <variant>
#include <vector>

#include "engine/busy_retry.hpp"
#include "engine/destination_check.hpp"
#include "engine/file_status.hpp"
#include "engine/group_name.hpp"
#include "engine/judged_removal.hpp"
#include "engine/path_pieces.hpp"
#include "storage/activity_write.hpp"
#include "storage/stored_forms.hpp"
#include "util/os_error.hpp"

namespace dovrel::engine {
namespace {

// The row of a Delete that was not carried out because a Copy before it in the rule failed.
constexpr std::string_view kDeleteHeldBack = "Not deleted: an earlier copy of this rule failed";

ActionResult failure(std::string text) {
    return ActionResult{true, std::move(text)};
}

// The destination joined with the file's name, as the user wrote the destination.
std::filesystem::path target_in(const std::filesystem::path& folder,
                                const std::filesystem::path& file_path) {
    const auto name = file_name(file_path.native()).value_or(std::string_view{});
    return std::filesystem::path(join_name(folder.native(), name));
}

// True when putting the file at `target` would put it where it already is.
bool is_own_place(const std::filesystem::path& file_path, const std::filesystem::path& target) {
    if (same_path(file_path.native(), target.native()))
        return true;
    // The target first: it is most often free, and then the file need not be looked at.
    const auto there = read_status(target);
    if (!there)
        return false;
    const auto file = read_status(file_path);
    return file && same_file(*file, *there);
}

// Creates the folder with its missing parents. The outcome is not looked at: a folder that
// cannot be made shows in the transfer into it, with the system's own error.
void create_folders(const std::filesystem::path& folder) {
    if (folder.empty() || has_nul(folder))
        return;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
}

ActionResult landed(const TransferResult& transfer) {
    if (!transfer)
        return failure(transfer_error_text(transfer.error()));
    if (const auto* done = std::get_if<Done>(&*transfer))
        return ActionResult{false, done->target.native()};
    // KeepBoth, the engine's policy, always ends in Done. Under Skip or Report the file stayed
    // where it was, which must not be logged as a success.
    return failure("the file was not transferred");
}

enum class TransferKind { Move, Copy };

// What one action is to do, worked out before any action of its rule runs.
struct Placement {  // Move, Copy, GroupBy: where the file goes, before any numbered name
    TransferKind kind = TransferKind::Move;
    std::filesystem::path target;
};
// A Move or Copy whose destination is not an absolute path, or a GroupBy whose folder
// cannot be worked out: the action's error text.
struct Refused {
    std::string text;
};
struct InPlace {};  // Delete, Rename: the file is put nowhere
using Plan = std::variant<InPlace, Placement, Refused>;

Plan plan_action(const model::Action& action, const std::filesystem::path& file_path,
                 const std::filesystem::path& watched_folder) {
    // Never resolved against the working folder: the file stays where it is.
    if (auto refused = destination_refusal(action))
        return Refused{std::move(*refused)};
    if (const auto* move = std::get_if<model::Move>(&action))
        return Placement{TransferKind::Move, target_in(move->destination, file_path)};
    if (const auto* copy = std::get_if<model::Copy>(&action))
        return Placement{TransferKind::Copy, target_in(copy->destination, file_path)};
    if (const auto* group = std::get_if<model::GroupBy>(&action)) {
        auto folder = group_folder_name(group->strategy, file_path, watched_folder);
        if (!folder)
            return Refused{std::move(folder.error())};
        return Placement{TransferKind::Move, target_in(*folder, file_path)};
    }
    return InPlace{};
}

// Removes the file while it is still the version that was judged (judged_removal.hpp); without
// a judged version, the one there now.
ActionResult delete_file(const std::filesystem::path& file_path,
                         const std::optional<FileStatus>& judged) {
    std::optional<FileStatus> now;
    if (!judged) {
        auto status = read_status(file_path);
        if (!status)
            return failure(util::os_error_text(status.error()));
        now = *status;
    }
    const auto removed = remove_judged_file(file_path, judged ? *judged : *now);
    if (!removed)
        return failure(removal_refused_text(removed.error(), file_path));
    return ActionResult{};
}

ActionResult carry_out(const model::Action& action, const Plan& plan,
                       const std::filesystem::path& file_path, ConflictPolicy policy,
                       const LandingObserver& on_landed) {
    if (const auto* refused = std::get_if<Refused>(&plan))
        return failure(refused->text);
    if (const auto* placement = std::get_if<Placement>(&plan)) {
        create_folders(placement->target.parent_path());
        const auto transfer = placement->kind == TransferKind::Move
                                  ? transfer_file(file_path, placement->target, policy, false)
                                  : copy_file(file_path, placement->target, policy, false);
        if (on_landed && transfer) {
            if (const auto* done = std::get_if<Done>(&*transfer))
                on_landed(done->target);
        }
        return landed(transfer);
    }
    if (std::holds_alternative<model::Delete>(action))
        return delete_file(file_path, std::nullopt);
    return ActionResult{};  // Rename: renaming by pattern changes nothing yet
}

// True when a plan would put the file where it already is.
bool lands_on_own_place(const std::vector<Plan>& plans, const std::filesystem::path& file_path) {
    return std::any_of(plans.begin(), plans.end(), [&](const Plan& plan) {
        const auto* placement = std::get_if<Placement>(&plan);
        return placement && is_own_place(file_path, placement->target);
    });
}

// The row of an action with its outcome, at the current time. The path's own bytes, UTF-8 or
// not: undo finds the file by them. What shows the row to the page makes it valid text there.
storage::NewActivity row_of(const model::Rule& rule, const std::filesystem::path& file_path,
                            const model::Action& action, const ActionResult& result) {
    return storage::NewActivity{
        .rule_id = rule.id,
        .file_path = file_path.native(),
        .action_type = storage::stored_action_type(action),
        .result =
            result.is_error ? storage::ActivityResult::Error : storage::ActivityResult::Success,
        .details = result.details,
        .timestamp = model::now_utc(),
    };
}

// Writes and commits the row, tried again while the database is busy; its id.
std::expected<std::int64_t, storage::DbError> write_row(const storage::DbPool& pool,
                                                        const model::Rule& rule,
                                                        const std::filesystem::path& file_path,
                                                        const model::Action& action,
                                                        const ActionResult& result) {
    return retry_while_busy(
        [&] { return storage::write_activity(pool, row_of(rule, file_path, action, result)); });
}

// Puts the committed row `id` right, tried again while the database is busy.
std::expected<void, storage::DbError> correct_row(const storage::DbPool& pool, std::int64_t id,
                                                  const ActionResult& result) {
    const auto outcome =
        result.is_error ? storage::ActivityResult::Error : storage::ActivityResult::Success;
    return retry_while_busy(
        [&] { return storage::correct_activity(pool, id, outcome, result.details); });
}

// Whether the action succeeded, once it and its row are done; or why its row failed.
using Logged = std::expected<bool, storage::DbError>;

// An action that puts nothing anywhere (Rename, or a GroupBy whose folder is refused), with
// its row after it.
Logged log_row(const storage::DbPool& pool, const model::Rule& rule,
               const std::filesystem::path& file_path, const model::Action& action,
               const ActionResult& result) {
    if (auto written = write_row(pool, rule, file_path, action, result); !written)
        return std::unexpected(std::move(written.error()));
    return !result.is_error;
}

// A move or copy (Move, Copy, GroupBy), whose row is committed, as a success naming the path
// the file is about to get, before the file is touched; when that name is found taken and the
// next numbered one is tried, the row names that one first. So whenever the process ends, a
// file that was put somewhere has its row naming the place. A failure then puts the row
// right; a failure found before any attempt (the source gone, no free name) writes it. When
// the row cannot be written, the file stays where it is.
Logged transfer_with_row(const storage::DbPool& pool, const model::Rule& rule,
                         const std::filesystem::path& file_path, const model::Action& action,
                         const Placement& placement, ConflictPolicy policy,
                         const LandingObserver& on_landed) {
    std::optional<std::int64_t> row;
    std::optional<storage::DbError> row_failure;
    const BeforeStep announce = [&](const std::filesystem::path& target) {
        const ActionResult about_to = ActionResult{false, target.native()};
        if (row) {
            if (auto corrected = correct_row(pool, *row, about_to); !corrected) {
                row_failure = std::move(corrected.error());
                return false;
            }
            return true;
        }
        auto written = write_row(pool, rule, file_path, action, about_to);
        if (!written) {
            row_failure = std::move(written.error());
            return false;
        }
        row = *written;
        return true;
    };
    create_folders(placement.target.parent_path());
    const auto transfer = placement.kind == TransferKind::Move
                              ? transfer_file(file_path, placement.target, policy, false, announce)
                              : copy_file(file_path, placement.target, policy, false, announce);
    if (row_failure)
        return std::unexpected(std::move(*row_failure));  // no row, so not carried out
    if (transfer) {
        if (const auto* done = std::get_if<Done>(&*transfer); done && on_landed)
            on_landed(done->target);
    }
    const ActionResult result = landed(transfer);
    if (!result.is_error && row)
        return true;  // the row names where the file is
    if (row) {
        if (auto corrected = correct_row(pool, *row, result); !corrected)
            return std::unexpected(std::move(corrected.error()));
        return false;
    }
    return log_row(pool, rule, file_path, action, result);
}

// A removal cannot be taken back once done, so its row is committed first, as done, and the
// file removed only then; should the removal fail (or find another file at the name), the
// row is put right. A row that fails leaves the file where it is. (A hard kill between the
// two leaves a row of a removal that did not happen: the file itself stays.)
Logged delete_with_row(const storage::DbPool& pool, const model::Rule& rule,
                       const std::filesystem::path& file_path, const FileStatus& judged,
                       const model::Action& action) {
    const auto row = write_row(pool, rule, file_path, action, ActionResult{});
    if (!row)
        return std::unexpected(std::move(row.error()));
    const ActionResult result = delete_file(file_path, judged);
    if (!result.is_error)
        return true;
    if (auto corrected = correct_row(pool, *row, result); !corrected)
        return std::unexpected(std::move(corrected.error()));
    return false;
}

}  // namespace

ActionResult run_action(const model::Action& action, const std::filesystem::path& file_path,
                        const std::filesystem::path& watched_folder, ConflictPolicy policy,
                        const LandingObserver& on_landed) {
    return carry_out(action, plan_action(action, file_path, watched_folder), file_path, policy,
                     on_landed);
}

std::expected<void, storage::DbError> log_activity(const storage::DbPool& pool,
                                                   const model::Rule& rule,
                                                   const std::filesystem::path& file_path,
                                                   const model::Action& action,
                                                   const ActionResult& result) {
    if (auto written = write_row(pool, rule, file_path, action, result); !written)
        return std::unexpected(std::move(written.error()));
    return {};
}

std::expected<void, storage::DbError> execute_actions(
    const storage::DbPool& pool, const model::Rule& rule, const std::filesystem::path& file_path,
    const FileStatus& judged, const std::filesystem::path& watched_folder, ConflictPolicy policy,
    const LandingObserver& on_landed) {
    std::vector<Plan> plans;
    plans.reserve(rule.actions.size());
    for (const auto& action : rule.actions)
        plans.push_back(plan_action(action, file_path, watched_folder));
    // The file is already where this rule puts it: most often it is the rule's own result
    // come back as a change. Running the rest (a Delete after the Copy that made this very
    // file) would lose it, and the move or copy itself would only make numbered names.
    if (lands_on_own_place(plans, file_path))
        return {};
    // A Delete after a Copy that failed would destroy what may be the file's only copy.
    bool copy_failed = false;
    for (std::size_t i = 0; i < rule.actions.size(); ++i) {
        const auto& action = rule.actions[i];
        Logged done;
        if (copy_failed && std::holds_alternative<model::Delete>(action)) {
            done = log_row(pool, rule, file_path, action, failure(std::string(kDeleteHeldBack)));
        } else if (std::holds_alternative<model::Delete>(action)) {
            done = delete_with_row(pool, rule, file_path, judged, action);
        } else if (const auto* placement = std::get_if<Placement>(&plans[i])) {
            done = transfer_with_row(pool, rule, file_path, action, *placement, policy, on_landed);
        } else {
            done = log_row(pool, rule, file_path, action,
                           carry_out(action, plans[i], file_path, policy, on_landed));
        }
        if (!done)
            return std::unexpected(std::move(done.error()));  // no action without its row
        if (!*done && std::holds_alternative<model::Copy>(action))
            copy_failed = true;
    }
    return {};
}

}  // namespace dovrel::engine
