#include "engine/process_file.hpp"

#include "engine/action_executor.hpp"
#include "engine/condition_eval.hpp"
#include "engine/file_status.hpp"
#include "engine/path_pieces.hpp"
#include "model/date_time.hpp"
#include "model/rule_json.hpp"
#include "model/uuid.hpp"
#include "storage/statements.hpp"
#include "storage/stored_forms.hpp"
#include "util/quoted.hpp"

namespace dovrel::engine {
namespace {

// One rules row as a Rule: its columns, then its id, its two JSON texts and its dates,
// which must be in UTC already.
std::optional<model::Rule> decode_rule_row(const storage::Row& row) {
    auto stored = storage::read_rule_row(row);
    if (!stored)
        return std::nullopt;
    const auto id = model::parse_uuid(stored->id);
    if (!id)
        return std::nullopt;
    auto conditions = model::read_condition_group(stored->conditions);
    auto actions = model::read_action_list(stored->actions);
    const auto created = model::parse_date_time_lenient_utc(stored->created_at);
    const auto modified = model::parse_date_time_lenient_utc(stored->modified_at);
    if (!conditions || !actions || !created || !modified)
        return std::nullopt;
    return model::Rule{
        .id = *id,
        .folder_id = std::move(stored->folder_id),
        .name = std::move(stored->name),
        .enabled = stored->enabled,
        .priority = stored->priority,
        .conditions = std::move(*conditions),
        .actions = std::move(*actions),
        .created_at = *created,
        .modified_at = *modified,
    };
}

}  // namespace

std::optional<std::vector<std::string>> collect_folder_paths(
    const std::vector<storage::Row>& rows) {
    std::vector<std::string> paths;
    paths.reserve(rows.size());
    for (const auto& row : rows) {
        auto path = row.get<std::string>("path");
        if (!path)
            return std::nullopt;
        paths.push_back(std::move(*path));
    }
    return paths;
}

std::optional<std::filesystem::path> find_watched_folder(const std::filesystem::path& path,
                                                         const storage::DbPool& pool) {
    const auto rows = pool.fetch_all(storage::kSelectFolderPaths);
    if (!rows)
        return std::nullopt;
    const auto folders = collect_folder_paths(*rows);
    if (!folders)
        return std::nullopt;
    for (const auto& folder : *folders) {
        if (path_starts_with(path.native(), folder))
            return std::filesystem::path(folder);
    }
    return std::nullopt;
}

std::vector<model::Rule> load_rules(const storage::DbPool& pool) {
    const auto rows = pool.fetch_all(storage::kSelectAllRules);
    if (!rows)
        return {};
    std::vector<model::Rule> rules;
    rules.reserve(rows->size());
    for (const auto& row : *rows) {
        auto rule = decode_rule_row(row);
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
