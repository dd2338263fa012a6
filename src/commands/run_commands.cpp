/*
 * Lists a folder's top-level regular files, with the paths that download companions point at, and
 * feeds them to the engine. test_rule matches a rule's conditions against that listing without
 * acting. run_rules_on_folder wraps a per-file callback as a batch callback.
 * run_rules_on_folder_in_batches draws the quiet files from QuietFiles and gathers them into
 * batches, each closed by the pace's size or a short gather time. It hands each batch on and keeps
 * a running count that every answer and stop message reports.
 */
#include "commands/run_commands.hpp"

#include <cstdint>
#include <system_error>
#include <utility>

#include "commands/command_surface.hpp"
#include "commands/quiet_files.hpp"
#include "engine/condition_eval.hpp"
#include "engine/file_status.hpp"
#include "model/rule_json.hpp"
#include "util/os_error.hpp"
#include "util/quoted.hpp"
#include "util/utf8.hpp"
#include "watcher/download_companion.hpp"

namespace dovrel::commands {

std::expected<FolderListing, std::error_code> list_folder_files(
    const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return std::unexpected(error);
    FolderListing listing;
    std::vector<std::string> companions;  // the names that download companions are for
    // An entry that fails to advance ends the listing silently: the files gathered so far are
    // answered, not an error.
    for (const std::filesystem::directory_iterator end; entries != end; entries.increment(error)) {
        if (error)
            break;
        const std::string& path = entries->path().native();
        // The name is the text after the last '/'; with no '/', rfind gives npos and the +1 wraps
        // to 0, so the whole path is used.
        if (const auto of = watcher::companion_for(path.substr(path.rfind('/') + 1)))
            companions.emplace_back(*of);
        // The entry's own type where the listing gave it; a link is followed.
        std::error_code unreadable;
        // An entry whose type cannot be read is skipped rather than failing the listing.
        if (entries->is_regular_file(unreadable))
            listing.files.push_back(entries->path());
    }
    // Companion targets are joined to the folder as given, whether or not such a file was listed.
    for (const auto& name : companions)
        listing.downloads.insert((folder / name).native());
    return listing;
}

std::expected<std::vector<std::filesystem::path>, std::error_code> list_regular_files(
    const std::filesystem::path& folder) {
    auto listing = list_folder_files(folder);
    if (!listing)
        return std::unexpected(listing.error());
    return std::move(listing->files);
}

std::expected<std::vector<std::string>, std::string> test_rule(std::string_view rule_json) {
    auto rule = model::read_rule(rule_json);
    if (!rule)
        return std::unexpected(std::move(rule.error()));
    // folder_id is taken as the folder's path just as it stands.
    const std::filesystem::path folder(rule->folder_id);
    if (!engine::metadata_readable(folder))
        return std::unexpected("Folder not found: " + util::quoted(rule->folder_id));
    const auto files = list_regular_files(folder);
    if (!files)
        return std::unexpected(util::os_error_text(files.error()));
    std::vector<std::string> names;
    for (const auto& file : *files) {
        if (engine::evaluate_group(rule->conditions, file))
            names.push_back(util::lossy_utf8(file.filename().native()));
    }
    return names;
}

std::expected<std::string, std::string> run_rules_on_folder(const std::string& folder,
                                                            const ProcessFile& process,
                                                            std::stop_token stop,
                                                            const LeftToWatcher& left_to_watcher) {
    return run_rules_on_folder_in_batches(
        folder,
        [&](std::span<engine::FileWork> files,
            engine::BatchPace&) -> std::expected<void, BatchStop> {
            for (std::size_t i = 0; i < files.size(); ++i) {
                // The first file of a handed-on batch is always begun. i counts the files already
                // handled, so a failure at files[2] reports 2.
                if (i > 0 && stop.stop_requested())  // one file at a time: stop between two
                    return std::unexpected(BatchStop{i, std::string(kShuttingDown)});
                if (auto done = process(files[i].path); !done)
                    return std::unexpected(BatchStop{i, std::move(done.error())});
            }
            return {};
        },
        stop, left_to_watcher);
}

std::expected<std::string, std::string> run_rules_on_folder_in_batches(
    const std::string& folder, const ProcessFiles& process, std::stop_token stop,
    const LeftToWatcher& left_to_watcher) {
    if (!engine::metadata_readable(folder))
        return std::unexpected(std::string(kFolderDoesNotExist));
    auto listing = list_folder_files(folder);
    if (!listing)
        return std::unexpected(util::os_error_text(listing.error()));
    std::int32_t count = 0;
    // A file still being written that the watcher holds is the watcher's: it reports the file
    // once whole, so handling it here too would handle it twice. Any other is handed on once
    // it is quiet, after the others; one still changing at the end of the wait is left for
    // the next run. A stop ends the wait as well.
    const auto shutting_down = [&] {
        return std::unexpected("Stopped after " + std::to_string(count) +
                               " files: " + std::string(kShuttingDown));
    };
    QuietWait wait;
    // waits_for is set only when left_to_watcher is given: a file still being written is waited
    // for unless the watcher holds it.
    if (left_to_watcher)
        wait.waits_for = [&](const std::filesystem::path& file) { return !left_to_watcher(file); };
    QuietFiles in_turn(std::move(listing->files), std::move(wait), &std::chrono::system_clock::now,
                       std::move(listing->downloads));
    engine::BatchPace pace;
    std::vector<engine::FileWork> batch;
    const auto hand_on = [&]() -> std::expected<void, std::string> {
        if (batch.empty())
            return {};
        if (auto done = process(batch, pace); !done) {
            // With 40 counted and a batch failing after 3 handled, the answer reads "Stopped after
            // 43 files: ". The batch is not cleared, as the run ends here.
            count += static_cast<std::int32_t>(done.error().handled);
            return std::unexpected("Stopped after " + std::to_string(count) +
                                   " files: " + done.error().text);
        }
        count += static_cast<std::int32_t>(batch.size());
        batch.clear();
        return {};
    };
    std::chrono::steady_clock::time_point first{};
    while (auto file = in_turn.next(stop)) {
        // A stop seen after next() returned a file drops that file as well.
        if (stop.stop_requested())
            return shutting_down();  // the files gathered are not begun either
        if (batch.empty())
            first = std::chrono::steady_clock::now();
        if (file->status)
            batch.emplace_back(std::move(file->path), *file->status);
        else
            batch.emplace_back(std::move(file->path));
        // The gather time is checked only as a file arrives. A batch left waiting while next()
        // waits for quiet files goes on with the next file or at the end.
        if (batch.size() >= pace.most_files() ||
            std::chrono::steady_clock::now() - first >= kRunBatchGather) {
            if (auto done = hand_on(); !done)
                return std::unexpected(std::move(done.error()));
        }
    }
    // A stop that ended the loop with files still gathered fails without handing them on.
    if (stop.stop_requested() && !batch.empty())
        return shutting_down();
    // The leftover batch goes on; an empty one answers success at once.
    if (auto done = hand_on(); !done)
        return std::unexpected(std::move(done.error()));
    if (stop.stop_requested() && in_turn.passed_over() > 0)
        return shutting_down();  // it ended the wait for files still being written
    return "Processed " + std::to_string(count) + " files in " + folder;
}

}  // namespace dovrel::commands
