#include "app/app_state.hpp"

#include "engine/process_file.hpp"

namespace dovrel::app {

std::expected<void, storage::DbError> process_file_guarded(AppState& state,
                                                           const std::filesystem::path& path,
                                                           storage::RuleRowMemo* memo) {
    return engine::process_file(
        path, state.db, state.log,
        [&](const std::filesystem::path& landed) { state.own_results.remember(landed); }, memo);
}

}  // namespace dovrel::app
