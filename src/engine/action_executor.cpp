#include "engine/action_executor.hpp"

#include <algorithm>
#include <chrono>
#include <expected>
#include <optional>
#include <system_error>
#include <variant>
#include <vector>

#include "engine/action_parts.hpp"
#include "engine/busy_retry.hpp"
#include "engine/destination_check.hpp"
#include "engine/file_batch.hpp"
#include "engine/file_status.hpp"
#include "engine/group_name.hpp"
#include "engine/judged_removal.hpp"
#include "engine/path_pieces.hpp"
#include "storage/activity_write.hpp"
#include "util/os_error.hpp"

namespace dovrel::engine {
namespace {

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

// Writes and commits the row, tried again while the database is busy; its id.
std::expected<std::int64_t, storage::DbError> write_row(const storage::DbPool& pool,
                                                        const model::Rule& rule,
                                                        const std::filesystem::path& file_path,
                                                        const model::Action& action,
                                                        const ActionResult& result) {
    return retry_while_busy([&] {
        return storage::write_activity(pool,
                                       row_of(rule, file_path, action, result, model::now_utc()));
    });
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

std::expected<void, storage::DbError> execute_actions(const storage::DbPool& pool,
                                                      const model::Rule& rule,
                                                      const std::filesystem::path& file_path,
                                                      const FileStatus& judged,
                                                      const std::filesystem::path& watched_folder,
                                                      const LandingObserver& on_landed) {
    FileWork work(file_path);
    plan_work(work, rule, judged, watched_folder);
    const util::Log no_log;
    return process_batch(std::span<FileWork>(&work, 1),
                         BatchSetting{.pool = pool, .log = no_log, .on_landed = on_landed});
}

}  // namespace dovrel::engine
