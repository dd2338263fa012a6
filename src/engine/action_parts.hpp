#pragma once
// The small steps that carrying out one action and carrying out a batch share: the text of a
// failure, where a Move or Copy puts the file, the folders made for it, and what a transfer's
// outcome comes to as a row. Not for use outside the engine.
//
// Blocking calls on the calling thread; safe from any thread. Nothing is locked.

#include <filesystem>
#include <string>

#include "engine/action_executor.hpp"
#include "engine/transfer.hpp"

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

}  // namespace dovrel::engine
