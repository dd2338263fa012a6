/*
 * Binds the shared AppState to the engine. process_batch_guarded fills an engine::BatchSetting
 * from the state's members, and process_file_guarded wraps one path as a one-item batch and goes
 * through it. Both routes therefore share the pool, the log, the rule cache, the in-flight rows
 * and the remembering of own results.
 */
#include "app/app_state.hpp"

#include "engine/process_file.hpp"

namespace dovrel::app {

std::expected<void, storage::DbError> process_batch_guarded(AppState& state,
                                                            std::span<engine::FileWork> works,
                                                            BatchSource source,
                                                            engine::BatchPace* pace) {
    return engine::process_batch(
        works,
        engine::BatchSetting{
            .pool = state.db,
            .log = state.log,
            .on_landed =
                [&](const std::filesystem::path& landed) { state.own_results.remember(landed); },
            .cache = &state.rule_cache,
            .gate = source == BatchSource::Watched ? &state.pauses : nullptr,
            .in_flight = &state.in_flight,
            .pace = pace,
            .removal_mark = state.removal_mark,
            .lookers = &state.lookers,
        });
}

std::expected<void, storage::DbError> process_file_guarded(AppState& state,
                                                           const std::filesystem::path& path) {
    // The work lives on this frame, and the one-item span over it is valid because the call blocks
    // until the batch is done.
    engine::FileWork work(path);
    return process_batch_guarded(state, std::span<engine::FileWork>(&work, 1),
                                 BatchSource::ManualRun);
}

}  // namespace dovrel::app
