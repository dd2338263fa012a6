#include "engine/action_executor.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <type_traits>

#include "engine/file_status.hpp"
#include "engine/group_name.hpp"
#include "engine/path_pieces.hpp"
#include "storage/statements.hpp"
#include "storage/stored_forms.hpp"
#include "util/os_error.hpp"
#include "util/utf8.hpp"

namespace dovrel::engine {
namespace {

// SQLite's extended result code for a failed FOREIGN KEY constraint.
constexpr int kForeignKeyConstraint = 787;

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
    const auto file = read_status(file_path);
    if (!file)
        return false;
    const auto there = read_status(target);
    return there && same_file(*file, *there);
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
        return failure(transfer.error());
    if (const auto* done = std::get_if<Done>(&*transfer))
        return ActionResult{false, util::lossy_utf8(done->target.native())};
    // KeepBoth, the engine's policy, always ends in Done. Under Skip or Report the file stayed
    // where it was, which must not be logged as a success.
    return failure("the file was not transferred");
}

enum class TransferKind { Move, Copy };

std::optional<ActionResult> put_into(TransferKind kind, const std::filesystem::path& folder,
                                     const std::filesystem::path& file_path, ConflictPolicy policy,
                                     const LandingObserver& on_landed) {
    const auto target = target_in(folder, file_path);
    if (is_own_place(file_path, target))
        return std::nullopt;
    create_folders(target.parent_path());
    const auto transfer = kind == TransferKind::Move
                              ? transfer_file(file_path, target, policy, false)
                              : copy_file(file_path, target, policy, false);
    if (on_landed && transfer) {
        if (const auto* done = std::get_if<Done>(&*transfer))
            on_landed(done->target);
    }
    return landed(transfer);
}

ActionResult delete_file(const std::filesystem::path& file_path) {
    if (has_nul(file_path))
        return failure(util::os_error_text(EINVAL));
    // unlink, never rmdir: a folder that has taken the file's name is not the user's file.
    if (::unlink(file_path.c_str()) != 0)
        return failure(util::os_error_text(errno));
    return ActionResult{};
}

}  // namespace

std::optional<ActionResult> run_action(const model::Action& action,
                                       const std::filesystem::path& file_path,
                                       const std::filesystem::path& watched_folder,
                                       ConflictPolicy policy, const LandingObserver& on_landed) {
    return std::visit(
        [&](const auto& a) -> std::optional<ActionResult> {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, model::Move>) {
                return put_into(TransferKind::Move, a.destination, file_path, policy, on_landed);
            } else if constexpr (std::is_same_v<A, model::Copy>) {
                return put_into(TransferKind::Copy, a.destination, file_path, policy, on_landed);
            } else if constexpr (std::is_same_v<A, model::Rename>) {
                return ActionResult{};  // renaming by pattern changes nothing yet
            } else if constexpr (std::is_same_v<A, model::Delete>) {
                return delete_file(file_path);
            } else {
                auto folder = group_folder_name(a.strategy, file_path, watched_folder);
                if (!folder)
                    return failure(std::move(folder.error()));
                return put_into(TransferKind::Move, *folder, file_path, policy, on_landed);
            }
        },
        action);
}

void log_activity(const storage::DbPool& pool, const model::Rule& rule,
                  const std::filesystem::path& file_path, const model::Action& action,
                  const ActionResult& result) {
    const std::string file = util::lossy_utf8(file_path.native());
    const std::string_view type = storage::stored_action_type(action);
    const std::string_view outcome =
        result.is_error ? storage::kResultError : storage::kResultSuccess;
    const std::string timestamp = storage::stored_now();
    const auto inserted = pool.execute(storage::kInsertActivity, storage::stored_id(rule.id), file,
                                       type, outcome, result.details, timestamp);
    if (!inserted && inserted.error().code == kForeignKeyConstraint) {
        // The rule's row went away during the run; the action still happened and must stay
        // on record (and undoable), so it is kept without its rule.
        (void)pool.execute(storage::kInsertActivity, nullptr, file, type, outcome, result.details,
                           timestamp);
    }
}

void execute_actions(const storage::DbPool& pool, const model::Rule& rule,
                     const std::filesystem::path& file_path,
                     const std::filesystem::path& watched_folder, ConflictPolicy policy,
                     const LandingObserver& on_landed) {
    for (const auto& action : rule.actions) {
        if (const auto result = run_action(action, file_path, watched_folder, policy, on_landed))
            log_activity(pool, rule, file_path, action, *result);
    }
}

}  // namespace dovrel::engine
