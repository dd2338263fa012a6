#include "engine/process_file.hpp"

#include <string>

#include "engine/action_executor.hpp"
#include "engine/condition_eval.hpp"
#include "engine/file_status.hpp"
#include "engine/judged_removal.hpp"
#include "engine/path_pieces.hpp"
#include "model/rule.hpp"
#include "util/quoted.hpp"

namespace dovrel::engine {
namespace {

void emit_rule_matched(const util::Log& log, std::string_view rule_name,
                       const std::filesystem::path& path) {
    log.emit(util::LogLevel::Info, kEngineTarget, [&] {
        std::string message = "Rule matched: ";
        message += rule_name;
        message += " for file ";
        message += util::quoted(path.native());
        return message;
    });
}

}  // namespace

std::expected<void, storage::DbError> process_file(const std::filesystem::path& path,
                                                   const storage::DbPool& pool,
                                                   const util::Log& log,
                                                   const LandingObserver& on_landed,
                                                   RuleCache* cache) {
    // A file that the engine itself is taking away to delete it is no one's new file.
    if (is_removal_name(file_name(path.native()).value_or(std::string_view{})))
        return {};
    // The one look at the file: the conditions judge this version, and a Delete removes only it.
    const auto status = read_status(path);
    if (!status || !status->is_regular)
        return {};
    // Without a cache of the caller's, both tables are read afresh.
    RuleCache fresh;
    const auto tables = (cache != nullptr ? *cache : fresh).current(pool, log);
    if (!tables)
        return std::unexpected(tables.error());
    const FolderRules* folder = (*tables)->folder_of(path.native());
    if (folder == nullptr)
        return {};
    const FileFacts file(path, *status);
    for (const model::Rule* rule : folder->rules) {
        if (evaluate_group(rule->conditions, file)) {
            emit_rule_matched(log, rule->name, path);
            return execute_actions(pool, *rule, path, *status, folder->folder,
                                   ConflictPolicy::KeepBoth, on_landed);
        }
    }
    return {};
}

}  // namespace dovrel::engine
