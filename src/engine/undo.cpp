/*
 * Reverses logged actions: read_run walks the activity log back from a run's newest entry with a
 * RunChain, undo_entry sends each entry by its stored action type to a handler, and UndoneMarks
 * writes the marks of entries whose files are back. Move, groupby and rename all end in put_back,
 * which announces the path and then moves without replacing, while copies go to remove_copy. Marks
 * build up in UndoneMarks and are committed through commit_pending, with busy retries; once a
 * batch fails, later marks wait for commit().
 */
#include "engine/undo.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "engine/busy_retry.hpp"
#include "engine/file_status.hpp"
#include "engine/run_chain.hpp"
#include "engine/transfer_steps.hpp"
#include "engine/undo_steps.hpp"
#include "storage/stored_forms.hpp"
#include "util/folder_path.hpp"
#include "util/os_error.hpp"

namespace dovrel::engine {
namespace {

namespace fs = std::filesystem;

EntryUndo undone() {
    return {UndoOutcome::Undone, {}};
}
EntryUndo failed(std::string error) {
    return {UndoOutcome::Failed, std::move(error)};
}

bool exists(const std::string& path) {
    return metadata_readable(fs::path(path));
}

// Puts the file at `from` back at `to` with a rename that never replaces what is there.
// `to` is announced first, so that the change the rename causes is known as the program's
// own however soon the watcher reports it.
std::expected<void, std::error_code> put_back(const std::string& from, const std::string& to,
                                              const RestoringPath& restoring) {
    if (restoring)
        restoring(fs::path(to));
    return move_without_replacing(fs::path(from), fs::path(to));
}

EntryUndo undo_move(const storage::RunEntry& entry, const RestoringPath& restoring) {
    const std::string& landing = *entry.details;
    // This is only a check in advance; the rename in put_back still refuses a name that gets taken
    // in between.
    if (!exists(landing) || exists(entry.file_path))
        return failed("Cannot undo move: files not in expected state for " + entry.file_path);
    // Errors are ignored here because a folder that could not be made makes the rename fail, and
    // that failure is reported.
    if (const auto folder = fs::path(entry.file_path).parent_path(); !folder.empty()) {
        std::error_code ignored;
        fs::create_directories(folder, ignored);
    }
    if (auto moved = put_back(landing, entry.file_path, restoring); !moved)
        return failed("Failed to undo move " + entry.file_path + ": " +
                      util::os_error_text(moved.error()));
    return undone();
}

EntryUndo undo_copy(const storage::RunEntry& entry) {
    const std::string& copy = *entry.details;
    const auto removed = remove_copy(fs::path(copy), fs::path(entry.file_path));
    if (!removed)
        return failed("Failed to undo copy " + copy + ": " + util::os_error_text(removed.error()));
    // Kept returns a default EntryUndo, so the entry counts as PassedOver, neither undone nor
    // failed.
    if (*removed == CopyRemoval::Kept)
        return {};
    if (*removed == CopyRemoval::Alone || *removed == CopyRemoval::Changed)
        return failed("Cannot undo copy: files not in expected state for " + entry.file_path);
    // Every other removal outcome counts as undone.
    return undone();
}

EntryUndo undo_rename(const storage::RunEntry& entry, const RestoringPath& restoring) {
    const std::string& renamed = *entry.details;
    if (!exists(renamed) || exists(entry.file_path))
        return failed("Cannot undo rename: files not in expected state for " + entry.file_path);
    if (auto moved = put_back(renamed, entry.file_path, restoring); !moved)
        return failed("Failed to undo rename " + entry.file_path + ": " +
                      util::os_error_text(moved.error()));
    return undone();
}

}  // namespace

std::expected<std::vector<storage::RunEntry>, storage::DbError> read_run(
    const storage::DbPool& pool, std::string_view rule_part, std::string_view newest) {
    std::vector<storage::RunEntry> rows;
    RunChain chain(rule_part, newest);
    // A run id the chain cannot open yields an empty run, not an error, and no row is read.
    if (!chain.open())
        return rows;
    auto walked = storage::walk_log_back(pool, newest, [&](storage::WalkedRow&& row) {
        const auto verdict = chain.next(row.rule_id, row.timestamp);
        if (verdict == RunChain::Verdict::Joins && !row.is_undone)
            rows.push_back(std::move(row.entry));
        // Returning false stops the walk at the first row that ends the run; undone rows that join
        // are skipped without stopping it.
        return verdict != RunChain::Verdict::Ends;
    });
    if (!walked)
        return std::unexpected(std::move(walked.error()));
    // The walk follows timestamps, so the rows are sorted again to put the highest id first.
    std::sort(rows.begin(), rows.end(),
              [](const storage::RunEntry& a, const storage::RunEntry& b) { return a.id > b.id; });
    return rows;
}

EntryUndo undo_entry(const storage::RunEntry& entry, const RestoringPath& restoring) {
    // Failed entries changed nothing, so there is nothing to reverse.
    if (entry.result != storage::kResultSuccess)
        return {};
    const bool has_details = entry.details && !entry.details->empty();
    using storage::stored_action_type_of;
    const std::string_view type = entry.action_type;
    // A relative path would be resolved against whatever folder the program runs in now,
    // which need not be the one the action was carried out from: an unrelated file found
    // there must not be moved or removed.
    const bool puts_back = type == stored_action_type_of<model::Move>() ||
                           type == stored_action_type_of<model::GroupBy>() ||
                           type == stored_action_type_of<model::Copy>() ||
                           type == stored_action_type_of<model::Rename>();
    // Entries without details skip this check and are passed over below.
    if (puts_back && has_details &&
        (!util::is_absolute_path(entry.file_path) || !util::is_absolute_path(*entry.details)))
        return failed("Cannot undo " + std::string(type) +
                      ": the recorded paths are not absolute for " + entry.file_path);
    if (type == stored_action_type_of<model::Move>() ||
        type == stored_action_type_of<model::GroupBy>())
        return has_details ? undo_move(entry, restoring) : EntryUndo{};
    if (type == stored_action_type_of<model::Copy>())
        return has_details ? undo_copy(entry) : EntryUndo{};
    if (type == stored_action_type_of<model::Rename>())
        return has_details ? undo_rename(entry, restoring) : EntryUndo{};
    // A delete fails whether or not it has details.
    if (type == stored_action_type_of<model::Delete>())
        return failed("Cannot undo delete: " + entry.file_path);
    return {};
}

void UndoneMarks::add(std::int64_t id) {
    // The wait is timed from the oldest pending mark; a successful commit empties ids_, so the
    // next add starts a new timer.
    if (ids_.empty())
        first_added_ = std::chrono::steady_clock::now();
    ids_.push_back(id);
    // After one failed commit no further batch is tried, and ids pile up for commit(); for
    // example, if the commit at the 100th id fails, ids 101 and on wait for the end.
    if (held_to_the_end_)
        return;
    // The wait is only checked when a mark is added, so a lone mark older than kMarkWait waits for
    // the next add or commit().
    if (ids_.size() >= kMarkBatch || std::chrono::steady_clock::now() - first_added_ >= kMarkWait)
        held_to_the_end_ = !commit_pending();
}

std::expected<void, UnmarkedEntries> UndoneMarks::commit() {
    auto committed = commit_pending();
    // The count covers every pending id, including the batch that failed earlier.
    if (!committed)
        return std::unexpected(UnmarkedEntries{ids_.size(), std::move(committed.error())});
    return {};
}

std::expected<void, storage::DbError> UndoneMarks::commit_pending() {
    if (ids_.empty())
        return {};
    auto marked = retry_while_busy([&] { return storage::mark_all_undone(pool_, ids_); });
    // ids_ is cleared only on success, so a failed batch is retried with the marks after it.
    if (marked)
        ids_.clear();
    return marked;
}

}  // namespace dovrel::engine
