#include "engine/action_executor.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <expected>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "engine/file_status.hpp"
#include "engine/group_name.hpp"
#include "engine/path_pieces.hpp"
#include "storage/activity_table.hpp"
#include "storage/stored_forms.hpp"
#include "util/os_error.hpp"
#include "util/utf8.hpp"

namespace dovrel::engine {
namespace {

// The pauses before the further attempts at a row that a busy database refused.
constexpr std::chrono::milliseconds kBusyPauses[] = {
    std::chrono::milliseconds(50), std::chrono::milliseconds(100), std::chrono::milliseconds(200),
    std::chrono::milliseconds(400)};

// One insert of a log row. A row refused because another connection held the database
// past the busy time-out is tried again, after a short pause growing each time, a few
// times: without its row an action cannot be undone.
[[nodiscard]] std::expected<std::int64_t, storage::DbError> append_row(
    const storage::DbPool& pool, const storage::NewActivity& entry) {
    auto inserted = storage::append_activity(pool, entry);
    for (const auto pause : kBusyPauses) {
        if (inserted || !inserted.error().is_busy())
            break;
        std::this_thread::sleep_for(pause);
        inserted = storage::append_activity(pool, entry);
    }
    return inserted;
}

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
        return ActionResult{false, util::lossy_utf8(done->target.native())};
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
struct Refused {  // a GroupBy whose folder cannot be worked out: the action's error text
    std::string text;
};
struct InPlace {};  // Delete, Rename: the file is put nowhere
using Plan = std::variant<InPlace, Placement, Refused>;

Plan plan_action(const model::Action& action, const std::filesystem::path& file_path,
                 const std::filesystem::path& watched_folder) {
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

ActionResult delete_file(const std::filesystem::path& file_path) {
    if (has_nul(file_path))
        return failure(util::os_error_text(EINVAL));
    // unlink, never rmdir: a folder that has taken the file's name is not the user's file.
    if (::unlink(file_path.c_str()) != 0)
        return failure(util::os_error_text(errno));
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
        return delete_file(file_path);
    return ActionResult{};  // Rename: renaming by pattern changes nothing yet
}

// True when a plan would put the file where it already is.
bool lands_on_own_place(const std::vector<Plan>& plans, const std::filesystem::path& file_path) {
    return std::any_of(plans.begin(), plans.end(), [&](const Plan& plan) {
        const auto* placement = std::get_if<Placement>(&plan);
        return placement && is_own_place(file_path, placement->target);
    });
}

}  // namespace

ActionResult run_action(const model::Action& action, const std::filesystem::path& file_path,
                        const std::filesystem::path& watched_folder, ConflictPolicy policy,
                        const LandingObserver& on_landed) {
    return carry_out(action, plan_action(action, file_path, watched_folder), file_path, policy,
                     on_landed);
}

void log_activity(const storage::DbPool& pool, const model::Rule& rule,
                  const std::filesystem::path& file_path, const model::Action& action,
                  const ActionResult& result) {
    const std::string file = util::lossy_utf8(file_path.native());
    storage::NewActivity entry{
        .rule_id = rule.id,
        .file_path = file,
        .action_type = storage::stored_action_type(action),
        .result =
            result.is_error ? storage::ActivityResult::Error : storage::ActivityResult::Success,
        .details = result.details,
        .timestamp = model::now_utc(),
    };
    const auto inserted = append_row(pool, entry);
    if (!inserted && inserted.error().is_foreign_key_failure()) {
        // The rule's row went away during the run; the action still happened and must stay
        // on record (and undoable), so it is kept without its rule.
        entry.rule_id = std::nullopt;
        (void)append_row(pool, entry);
    }
}

void execute_actions(const storage::DbPool& pool, const model::Rule& rule,
                     const std::filesystem::path& file_path,
                     const std::filesystem::path& watched_folder, ConflictPolicy policy,
                     const LandingObserver& on_landed) {
    std::vector<Plan> plans;
    plans.reserve(rule.actions.size());
    for (const auto& action : rule.actions)
        plans.push_back(plan_action(action, file_path, watched_folder));
    // The file is already where this rule puts it: most often it is the rule's own result
    // come back as a change. Running the rest (a Delete after the Copy that made this very
    // file) would lose it, and the move or copy itself would only make numbered names.
    if (lands_on_own_place(plans, file_path))
        return;
    // A Delete after a Copy that failed would destroy what may be the file's only copy.
    bool copy_failed = false;
    for (std::size_t i = 0; i < rule.actions.size(); ++i) {
        const auto& action = rule.actions[i];
        const bool held_back = copy_failed && std::holds_alternative<model::Delete>(action);
        const auto result = held_back ? failure(std::string(kDeleteHeldBack))
                                      : carry_out(action, plans[i], file_path, policy, on_landed);
        if (result.is_error && std::holds_alternative<model::Copy>(action))
            copy_failed = true;
        log_activity(pool, rule, file_path, action, result);
    }
}

}  // namespace dovrel::engine
