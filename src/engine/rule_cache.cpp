/*
 * Keeps the folders and rules the engine matches against. RuleCache::current reads the database's
 * change mark in a read snapshot. When the mark matches, it answers with the kept tables;
 * otherwise it rereads both tables in that snapshot, rebuilds them with build_kept_tables and
 * stores the new mark.
 */
#include "engine/rule_cache.hpp"

#include <utility>

#include "model/date_time.hpp"
#include "storage/folders_table.hpp"
#include "util/folder_path.hpp"

namespace dovrel::engine {
namespace {

// The stored dates of rules must be in UTC already: any other offset makes the row
// undecodable.
constexpr storage::StoredDateReader kRuleDateReader = model::parse_date_time_lenient_utc;

}  // namespace

// The first match in `folders` order wins, so of two nested folders the one listed first takes the
// path.
const FolderRules* KeptTables::folder_of(std::string_view path) const {
    for (const auto& folder : folders) {
        if (util::path_inside(path, folder.folder.native()))
            return &folder;
    }
    return nullptr;
}

std::shared_ptr<const KeptTables> build_kept_tables(
    std::vector<std::string> folder_paths,
    const std::vector<std::expected<model::Rule, storage::DbError>>& rules) {
    auto tables = std::make_shared<KeptTables>();
    tables->rules.reserve(rules.size());
    // Rows that failed to decode are left out here; current names them on the log.
    for (const auto& rule : rules) {
        if (rule)
            tables->rules.push_back(*rule);
    }
    // Each rule's folder in its one spelling, made once, then compared with every folder.
    std::vector<std::string> rule_folders;
    rule_folders.reserve(tables->rules.size());
    for (const auto& rule : tables->rules)
        rule_folders.push_back(util::folder_form(rule.folder_id));

    tables->folders.resize(folder_paths.size());
    for (std::size_t i = 0; i < folder_paths.size(); ++i) {
        FolderRules& folder = tables->folders[i];
        const std::string form = util::folder_form(folder_paths[i]);
        folder.folder = std::filesystem::path(std::move(folder_paths[i]));
        // The pointers into tables->rules stay valid because that vector no longer grows; the
        // shared_ptr keeps the rules alive along with the folders.
        for (std::size_t r = 0; r < tables->rules.size(); ++r) {
            if (tables->rules[r].enabled && rule_folders[r] == form)
                folder.rules.push_back(&tables->rules[r]);
        }
    }
    return tables;
}

std::expected<std::shared_ptr<const KeptTables>, storage::DbError> RuleCache::current(
    const storage::DbPool& pool, const util::Log& log) {
    auto snapshot = storage::ReadSnapshot::begin(pool);
    if (!snapshot)
        return std::unexpected(std::move(snapshot.error()));
    auto mark = snapshot->change_mark();
    if (!mark)
        return std::unexpected(std::move(mark.error()));
    // The mark is read before locking; the comparison, any reread and the rebuild run under the
    // lock, so two callers never rebuild at once.
    const std::lock_guard lock(mutex_);
    if (tables_ && mark_ == *mark)
        return tables_;
    // Read in the same snapshot as the mark, so the mark tells of exactly these rows.
    auto folders = storage::list_folder_paths(snapshot->connection());
    if (!folders)
        return std::unexpected(std::move(folders.error()));
    const auto rules = storage::load_rules(snapshot->connection(), kRuleDateReader, memo_);
    if (!rules)
        return std::unexpected(rules.error());
    // The snapshot ends before the tables are built, so the read is not held open during the
    // build.
    snapshot->end();
    tables_ = build_kept_tables(std::move(*folders), **rules);
    mark_ = *mark;
    damaged_.name_new(log, damaged_rules(memo_.rows(), **rules));
    return tables_;
}

}  // namespace dovrel::engine
