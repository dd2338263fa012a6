#pragma once
// The command that undoes one run of the activity log: it takes the run id apart, keeps
// undos one at a time and answers a summary text. Moved and grouped files go back where they
// were, copies are removed, renames reversed; deletions are beyond undo (engine/undo.hpp
// does the work, and never destroys a file). What fails for one entry is listed in the
// summary and never stops the others.
//
// Blocking: statements on the pool and file operations on the calling thread (a command's
// worker). Undos are carried out one at a time (AppState::undo_turn): a second undo waits for
// the one under way and then reads the log as it left it. It does not pause the watcher.

#include <expected>
#include <string>
#include <string_view>

namespace dovrel::app {
struct AppState;
}

namespace dovrel::commands {

inline constexpr std::string_view kInvalidRunId = "Invalid run ID format";

// The two parts of a run id: the rule part ("manual" or a rule id) and the timestamp text.
struct RunId {
    std::string rule_part;
    std::string timestamp_part;
    friend bool operator==(const RunId&, const RunId&) = default;
};

// Takes a run id apart: no hyphen fails with "Invalid run ID format". The rule part is
// "manual" when the text before the first hyphen is "manual"; else the first 36 characters
// when the text is longer than 36 and its 37th character is a hyphen; else the text before
// the first hyphen. The timestamp part is everything after the hyphen that ends the rule
// part, and may be empty.
[[nodiscard]] std::expected<RunId, std::string> split_run_id(std::string_view run_id);

// Undoes the entries of the run `run_id` that are not yet undone, highest id first: exactly
// the run the Activity Log view groups under that id, however long it went on
// (engine::read_run), each entry as engine::undo_entry says, and marks each one undone that
// it reversed, in batches (engine::UndoneMarks, tried again while the database is busy).
// An entry whose action is still being carried out (state.in_flight) is waited for first, and
// the run read again then, so that what it reverses is the action's result.
// Each path a file is put back at is remembered in `state.own_results` just before. Answers
// "Successfully undid N operations" without errors, else "Undid N operations with E errors.
// Errors: " and the errors in order, joined by "; ". An entry whose file is back counts as
// undone even when its mark cannot be written; marks that still cannot be written at the end
// add one last error, "Could not mark M undone entries: " and the SQL layer's text. Fails with
// "Invalid run ID format" or the SQL layer's text of the reading of the run (nothing changed then).
[[nodiscard]] std::expected<std::string, std::string> undo_run(app::AppState& state,
                                                               std::string_view run_id);

}  // namespace dovrel::commands
