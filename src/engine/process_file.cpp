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
#include "storage/read_snapshot.hpp"
#include "storage/rules_table.hpp"
#include "util/quoted.hpp"

namespace dovrel::engine {
namespace {

// The stored dates of rules must be in UTC already: any other offset makes the row
// undecodable.
constexpr storage::StoredDateReader kRuleDateReader = model::parse_date_time_lenient_utc;

// The watched folder that holds `path`, none when no folder does; or the query's failure.
std::expected<std::optional<std::filesystem::path>, storage::DbError> find_watched_folder(
    const std::filesystem::path& path, storage::Connection& connection) {
    const auto folders = storage::list_folder_paths(connection);
    if (!folders)
        return std::unexpected(folders.error());
    for (const auto& folder : *folders) {
        if (path_starts_with(path.native(), folder))
            return std::filesystem::path(folder);
    }
    return std::nullopt;
}

// The stored rules, none when one row cannot be decoded; or the query's failure.
std::expected<std::vector<model::Rule>, storage::DbError> load_rules(
    storage::Connection& connection) {
    auto rows = storage::load_rules(connection, kRuleDateReader);
    if (!rows)
        return std::unexpected(std::move(rows.error()));
    std::vector<model::Rule> rules;
    rules.reserve(rows->size());
    for (auto& rule : *rows) {
        if (!rule)
            return std::vector<model::Rule>{};  // one broken row stops every rule until mended
        rules.push_back(std::move(*rule));
    }
    return rules;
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

std::expected<void, storage::DbError> process_file(const std::filesystem::path& path,
                                                   const storage::DbPool& pool,
                                                   const util::Log& log,
                                                   const LandingObserver& on_landed,
                                                   storage::RuleRowMemo* memo) {
    const auto status = read_status(path);
    if (!status || !status->is_regular)
        return {};
    // Both tables are read afresh, in one snapshot: the folders, then the rules.
    auto snapshot = storage::ReadSnapshot::begin(pool);
    if (!snapshot)
        return std::unexpected(std::move(snapshot.error()));
    const auto found = find_watched_folder(path, snapshot->connection());
    if (!found)
        return std::unexpected(found.error());
    if (!*found)
        return {};
    const auto& folder = *found;
    // Every rule, owned here or kept by the memo until its next load.
    std::vector<model::Rule> owned;
    std::vector<const model::Rule*> rules;
    if (memo) {
        const auto loaded = storage::load_rules(snapshot->connection(), kRuleDateReader, *memo);
        if (!loaded)
            return std::unexpected(loaded.error());
        for (const auto& rule : **loaded) {
            if (!rule)
                return {};  // one broken row stops every rule, as in load_rules
            rules.push_back(&*rule);
        }
    } else {
        auto loaded = load_rules(snapshot->connection());
        if (!loaded)
            return std::unexpected(std::move(loaded.error()));
        owned = std::move(*loaded);
        for (const auto& rule : owned)
            rules.push_back(&rule);
    }
    snapshot->end();  // before any action writes

    for (const model::Rule* rule : rules) {
        if (!rule->enabled || !same_path(rule->folder_id, folder->native()))
            continue;
        if (evaluate_group(rule->conditions, path)) {
            emit_rule_matched(log, rule->name, path);
            return execute_actions(pool, *rule, path, *folder, ConflictPolicy::KeepBoth, on_landed);
        }
    }
    return {};
}

}  // namespace dovrel::engine
