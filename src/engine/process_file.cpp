/*
 * Runs one file through the batch path: the path becomes a single FileWork, and process_batch
 * handles it with the caller's pool, log, observer and cache, so one file and a batch take the
 * same steps.
 */
#include "engine/process_file.hpp"

#include <span>

#include "engine/file_batch.hpp"

namespace dovrel::engine {

std::expected<void, storage::DbError> process_file(const std::filesystem::path& path,
                                                   const storage::DbPool& pool,
                                                   const util::Log& log,
                                                   const LandingObserver& on_landed,
                                                   RuleCache* cache) {
    FileWork work(path);
    return process_batch(
        std::span<FileWork>(&work, 1),
        BatchSetting{.pool = pool, .log = log, .on_landed = on_landed, .cache = cache});
}

}  // namespace dovrel::engine
