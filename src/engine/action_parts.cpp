/*
 * Helpers that turn an action's pieces into results and rows: failure builds an error
 * ActionResult, landed maps a transfer's outcome to one, and outcome_of with row_of turn a result
 * into the activity row stored for it.
 */
#include "engine/action_parts.hpp"

#include <system_error>
#include <utility>
#include <variant>

#include "engine/path_pieces.hpp"
#include "storage/stored_forms.hpp"

namespace dovrel::engine {

ActionResult failure(std::string text) {
    // The first field is is_error, which outcome_of reads, so this result is always stored as an
    // Error row.
    return ActionResult{true, std::move(text)};
}

std::filesystem::path target_in(const std::filesystem::path& folder,
                                const std::filesystem::path& file_path) {
    // A path with no file name part is joined to the folder with an empty name rather than failing
    // here.
    const auto name = file_name(file_path.native()).value_or(std::string_view{});
    return std::filesystem::path(join_name(folder.native(), name));
}

void create_folders(const std::filesystem::path& folder) {
    if (folder.empty() || has_nul(folder))
        return;
    std::error_code ignored;
    // The error_code overload reports failure instead of throwing, so a folder that cannot be made
    // never stops the action at this point.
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

storage::ActivityResult outcome_of(const ActionResult& result) {
    return result.is_error ? storage::ActivityResult::Error : storage::ActivityResult::Success;
}

storage::NewActivity row_of(const model::Rule& rule, const std::filesystem::path& file_path,
                            const model::Action& action, const ActionResult& result,
                            const model::DateTime& at) {
    return storage::NewActivity{
        .rule_id = rule.id,
        .file_path = file_path.native(),
        .action_type = storage::stored_action_type(action),
        .result = outcome_of(result),
        .details = result.details,
        .timestamp = at,
    };
}

}  // namespace dovrel::engine
