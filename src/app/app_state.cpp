#include "app/app_state.hpp"

#include "engine/process_file.hpp"

namespace dovrel::app {

std::expected<void, storage::DbError> process_file_guarded(AppState& state,
                                                           const std::filesystem::path& path) {
    return engine::process_file(
        path, state.db, state.log,
        [&](const std::filesystem::path& landed) { state.own_results.remember(landed); },
        &state.rule_cache);
}

}  // namespace dovrel::app
