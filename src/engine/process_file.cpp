#include "engine/process_file.hpp"

#include <optional>
#include <string>
#include <vector>

#include "engine/action_executor.hpp"
#include "engine/condition_eval.hpp"
#include "engine/file_status.hpp"
#include "engine/path_pieces.hpp"
#include "model/date_time.hpp"
#include "model/rule.hpp"
#include "storage/folders_table.hpp"
#include "storage/rules_table.hpp"
#include "util/quoted.hpp"

namespace dovrel::engine {
namespace {

std::optional<std::filesystem::path> find_watched_folder(const std::filesystem::path& path,
                                                         const storage::DbPool& pool) {
    const auto folders = storage::list_folder_paths(pool);
    if (!folders)
        return std::nullopt;
    for (const auto& folder : *folders) {
        if (path_starts_with(path.native(), folder))
            return std::filesystem::path(folder);
    }
    return std::nullopt;
}

std::vector<model::Rule> load_rules(const storage::DbPool& pool) {
    // The stored dates must be in UTC already: any other offset makes the row undecodable.
    auto rows = storage::load_rules(pool, model::parse_date_time_lenient_utc);
    if (!rows)
        return {};
    std::vector<model::Rule> rules;
    rules.reserve(rows->size());
    for (auto& rule : *rows) {
        if (!rule)
            return {};  // one broken row stops every rule until it is mended
        rules.push_back(std::move(*rule));
    }
    return rules;
}

std::vector<const model::Rule*> select_folder_rules(const std::vector<model::Rule>& rules,
                                                    const std::filesystem::path& watched_folder) {
    std::vector<const model::Rule*> kept;
    for (const auto& rule : rules) {
        if (rule.enabled && same_path(rule.folder_id, watched_folder.native()))
            kept.push_back(&rule);
    }
    return kept;
}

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

void process_file(const std::filesystem::path& path, const storage::DbPool& pool,
                  const util::Log& log, const LandingObserver& on_landed) {
    const auto status = read_status(path);
    if (!status || !status->is_regular)
        return;
    const auto folder = find_watched_folder(path, pool);
    if (!folder)
        return;
    const auto rules = load_rules(pool);
    for (const model::Rule* rule : select_folder_rules(rules, *folder)) {
        if (evaluate_group(rule->conditions, path)) {
            emit_rule_matched(log, rule->name, path);
            execute_actions(pool, *rule, path, *folder, ConflictPolicy::KeepBoth, on_landed);
            return;
        }
    }
}

}  // namespace dovrel::engine
