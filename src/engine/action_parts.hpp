#pragma once
// The small steps that carrying out one action and carrying out a batch share: the text of a
// failure, where a Move or Copy puts the file, the folders made for it, what a transfer's
// outcome comes to, and an action's row. Not for use outside the engine.
//
// Blocking calls on the calling thread; safe from any thread. Nothing is locked.

#include <filesystem>
#include <string>

#include "engine/action_executor.hpp"
#include "engine/transfer.hpp"
#include "model/date_time.hpp"
#include "model/rule.hpp"
#include "storage/activity_table.hpp"

namespace dovrel::engine {

// An action's failure with `text` as its row's details.
ActionResult failure(std::string text);

// The destination joined with the file's name, as the user wrote the destination.
std::filesystem::path target_in(const std::filesystem::path& folder,
                                const std::filesystem::path& file_path);

// Creates the folder with its missing parents. The outcome is not looked at: a folder that
// cannot be made shows in the transfer into it, with the system's own error.
void create_folders(const std::filesystem::path& folder);

// What a transfer's outcome comes to: where the file landed, or the error's text.
ActionResult landed(const TransferResult& transfer);

// The stored result of an action's outcome.
storage::ActivityResult outcome_of(const ActionResult& result);

// The row of `action` of `rule` on the file with its outcome, at `at`. The path's own bytes,
// UTF-8 or not: undo finds the file by them; what shows the row to the page makes it valid
// text there. The row's texts are views into its arguments, which must outlive it.
storage::NewActivity row_of(const model::Rule& rule, const std::filesystem::path& file_path,
                            const model::Action& action, const ActionResult& result,
                            const model::DateTime& at);

}  // namespace dovrel::engine
