#pragma once
// A batch of files taken through the engine together: each judged against its folder's rules,
// the rows of every action of the batch committed in one transaction before any of them is
// carried out, the actions carried out file by file, and the corrections of the rows (errors,
// a row of an action that was not begun) committed in one transaction after.
//
// No action without its row, even at a hard kill or a power cut: an action is begun only once
// the transaction holding its row has committed, and a name that the row does not give (a
// numbered name after the row's name was taken meanwhile) is put on record, committed on its
// own, before it is tried. A kill may leave rows of actions not yet carried out, which undo
// refuses harmlessly; never an action without its row.
//
// A batch that fails (its rows, a correction of a name, or its corrections refused by the
// database) keeps in its FileWork records what was done: given the same records again, it
// carries out only what is still to do for each file (never an action twice) and commits
// what is still to commit.
//
// Blocking: the statements and file operations run on the calling thread (the event loop's or
// a command's worker), strictly one after another; only the looks at a large batch's files
// before its rows (their status, and whether the names to be given are taken) may be shared
// with the setting's lookers, all of them done before anything is written. No database lock is
// held while a file is moved or copied.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/action_executor.hpp"
#include "engine/actions_in_flight.hpp"
#include "engine/batch_pace.hpp"
#include "engine/file_status.hpp"
#include "engine/folder_gate.hpp"
#include "engine/rule_cache.hpp"
#include "engine/transfer.hpp"
#include "model/rule.hpp"
#include "storage/db_error.hpp"
#include "storage/pool.hpp"
#include "util/log.hpp"
#include "util/thread_pool.hpp"

namespace dovrel::engine {

// One action of the rule that matched a file, and how far it went.
struct ActionStep {
    enum class Kind : std::uint8_t { Move, Copy, Delete, Other };
    Kind kind = Kind::Other;
    std::filesystem::path destination;  // Move, Copy: the destination with the file's name
    KeepBothLook look;                  // Move, Copy: the name the row gives, once looked for
    std::optional<ActionResult> known;  // an outcome known before any action (Rename, refusals)
    std::optional<std::int64_t> row;    // its committed row
    std::optional<ActionResult> correction;  // the row's correction, not yet committed
    bool carried_out = false;                // done (or decided against) for good
};

// One file of a batch. Made with its path alone, or with the status its caller has just read
// (links followed), which is then the one look at the file; the batch fills in the rest.
struct FileWork {
    explicit FileWork(std::filesystem::path file) : path(std::move(file)) {}
    FileWork(std::filesystem::path file, const FileStatus& status)
        : path(std::move(file)), seen(status) {}

    std::filesystem::path path;
    // The caller's look, or the batch's own read ahead with the others'; used by the first
    // judging only.
    std::optional<FileStatus> seen;
    bool judged = false;                       // its rule is chosen (`rule` set) or it needs none
    bool finished = false;                     // nothing more to do or to commit for it
    std::shared_ptr<const KeptTables> tables;  // keeps `rule` alive
    const model::Rule* rule = nullptr;
    std::string folder;  // its watched folder as stored
    FileStatus status;   // the version its rule's conditions judged
    std::vector<ActionStep> steps;
    bool copy_failed = false;
    bool withdrawn = false;  // its folder was paused before its actions were begun
    ActionsInFlight::Hold in_flight;
};

// How many lookers a batch is worth: its looks are system calls that wait mostly on the
// kernel's locks and lookups, and beyond a few threads they wait on each other.
inline constexpr std::size_t kLookers = 3;

// What a batch works with.
struct BatchSetting {
    const storage::DbPool& pool;
    const util::Log& log;
    // Told each path where an action put the file or a copy of it, right after it got there.
    LandingObserver on_landed = {};
    // The folders and rules kept between batches; without it both tables are read for this
    // batch alone.
    RuleCache* cache = nullptr;
    // The event loop's: files of a folder paused here are left alone (and rows already
    // written for them removed); none for a manual run, which runs in a paused folder too.
    FolderGate* gate = nullptr;
    // Where the rows of actions in hand are noted for undo.
    ActionsInFlight* in_flight = nullptr;
    // Told what each batch that got through took, to size the caller's next batch.
    BatchPace* pace = nullptr;
    // The back end's mark in the private names its Deletes give files (judged_removal.hpp).
    std::string_view removal_mark = {};
    // Threads that read, beside the calling one, the status of a large batch's files and of
    // the names its moves and copies are to give, all at once before the rows are written:
    // each is a system call, and one after another they would be much of the batch's time.
    // Without them the calling thread reads each in its turn.
    util::ThreadPool* lookers = nullptr;
};

// Takes every unfinished file of `works` through the engine as process_file.hpp says for one
// file, the rows as above. Fails with the database's error of the first statement that could
// not be done (its tables unreadable, the rows or a correction refused); what was done stays
// recorded in `works`, and a file is `finished` once all of it is done and committed.
[[nodiscard]] std::expected<void, storage::DbError> process_batch(std::span<FileWork> works,
                                                                  const BatchSetting& setting);

// Builds the steps of `rule` for the file that `work` names, its status and folder given,
// marking it judged. For execute_actions, which needs no rule cache.
void plan_work(FileWork& work, const model::Rule& rule, const FileStatus& status,
               const std::filesystem::path& watched_folder);

}  // namespace dovrel::engine
