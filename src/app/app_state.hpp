#pragma once
// AppState: the one record of state that the commands and the event loop share.
//
// Built once at start-up (app/setup.hpp) and kept until the program ends; never copied or
// replaced. What it offers:
//   - `db`: the connection pool; thread-safe, no lock of the program's own;
//   - `watcher`: the folder watcher behind the program's one mutex. Hold the lock only around
//     one watch_folder, unwatch_folder or holds_until_quiet call, never across a database statement
//     and never while waiting for another lock:
//         const auto watcher = state.watcher.lock();
//         auto watched = watcher::watch_folder(*watcher, path);
//   - `log`: where diagnostic events go (dropped unless a collector was installed);
//   - `own_results`: the paths the program has just produced. Whatever puts files in place
//     must tell it: run the engine through process_file_guarded below, and call
//     `state.own_results.remember(path)` for each file that undo puts back;
//   - `rule_cache`: the folders and rules that the engine keeps from one file to the next
//     until they change (engine/rule_cache.hpp); thread-safe, and fed by
//     process_file_guarded, which every file of the event loop and of a manual run goes
//     through. Whoever changes the tables need not tell it;
//   - `pauses`: the folders whose watched work is paused (engine/folder_gate.hpp): the event
//     loop's files go through it, and pausing a folder waits there for its action in hand;
//   - `in_flight`: the rows of actions being carried out (engine/actions_in_flight.hpp), which
//     an undo waits for before it reverses them;
//   - `removal_mark`: this back end's mark in the private names of its Deletes, read only;
//   - `lookers`: threads that read the status of a large batch's files, and of the names its
//     moves and copies are to give, beside the thread that runs the batch (process_batch_guarded
//     gives them to the engine); they hold nothing between batches;
//   - `undo_turn`: held by an undo of a run for the whole of its work, so that undos are
//     carried out one at a time and each reads the log as the one before left it. Take no
//     other lock while holding it.
//
// Threading contract: AppState is shared by reference between threads; each member states
// its own rules (the pool, OwnResults, the RuleCache and the lookers are thread-safe, the watcher
// is reached only through its lock, the log may be used from any thread, `undo_turn` is a mutex).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>

#include "app/own_results.hpp"
#include "engine/actions_in_flight.hpp"
#include "engine/file_batch.hpp"
#include "engine/folder_gate.hpp"
#include "engine/judged_removal.hpp"
#include "engine/rule_cache.hpp"
#include "storage/db_error.hpp"
#include "storage/pool.hpp"
#include "util/guarded.hpp"
#include "util/log.hpp"
#include "watcher/folder_watcher.hpp"

namespace dovrel::app {

struct AppState {
    AppState(storage::DbPool pool, watcher::FolderWatcher folder_watcher, util::Log app_log)
        : db(std::move(pool)), watcher(std::move(folder_watcher)), log(std::move(app_log)) {}
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    storage::DbPool db;
    util::Guarded<watcher::FolderWatcher> watcher;
    util::Log log;
    OwnResults own_results;
    engine::RuleCache rule_cache;
    engine::FolderGate pauses;
    engine::ActionsInFlight in_flight;
    util::ThreadPool lookers{engine::kLookers};
    std::mutex undo_turn;
    // This back end's mark in the private names its Deletes give files, so that it never puts
    // back a file that it is deleting itself (engine/judged_removal.hpp); set once, read only.
    const std::string removal_mark = engine::new_removal_mark();
};

// Who hands a batch on: the watcher's changes pass through `pauses`, a manual run does not.
enum class BatchSource : std::uint8_t { Watched, ManualRun };

// engine::process_batch on `works` with the state's pool, log, rule cache and in-flight rows,
// remembering in `state.own_results` every path where an action put a file, as soon as it is
// there; `pace`, when given, is told what the batch took (the caller's, used by its thread
// alone). Blocking, on the calling thread; any thread. Fails as engine::process_batch does;
// given the same works again, it does only what is still to do.
[[nodiscard]] std::expected<void, storage::DbError> process_batch_guarded(
    AppState& state, std::span<engine::FileWork> works, BatchSource source,
    engine::BatchPace* pace = nullptr);

// engine::process_file on `path` with the state's pool and log, remembering in
// `state.own_results` every path where an action put the file or a copy of it, as soon as it
// is there, with the folders and rules of `state.rule_cache`. Blocking, on the calling thread;
// any thread. Fails as engine::process_file does: the database could not be read, or an
// action's row could not be written; the file is then not handled and may be tried again.
[[nodiscard]] std::expected<void, storage::DbError> process_file_guarded(
    AppState& state, const std::filesystem::path& path);

}  // namespace dovrel::app
